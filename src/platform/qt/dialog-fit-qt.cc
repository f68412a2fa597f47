// Fitting a dialog into the screen: its font size, its place, its indicators.
#include "platform/qt/dialog-fit-qt.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "platform/qt/dialog-qt.h"

namespace plat {

namespace {

QRect g_screenArea;  // set by a test; empty: the screen's own

}  // namespace

// Passing an empty rectangle ends the override.
void QtBackend::SetScreenArea(const QRect& area) { g_screenArea = area; }

QRect ScreenArea() {
  if (!g_screenArea.isEmpty()) return g_screenArea;
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

QMargins ExpectedFrame() { return QMargins(4, 30, 4, 4); }

qreal FittingPointSize(const DialogTemplate* tmpl, const QRect& area) {
  const qreal wanted = tmpl && tmpl->pointSize > 0 ? tmpl->pointSize : 8;
  const int cx = tmpl ? tmpl->cx : 0;
  const int cy = tmpl ? tmpl->cy : 0;
  const QMargins frame = ExpectedFrame();
  // The frame takes 8 pixels of width and 34 of height, so an 800 x 600 area leaves 792 x 566.
  const QSize room = area.size().shrunkBy(frame);
  for (qreal size = wanted; size > kSmallestPointSize; size -= 0.5) {
    QFont font = QtBackend::DialogFont(tmpl);
    font.setPointSizeF(size);
    const QFontMetricsF fm(font);
    const qreal ux =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52;
    // Four horizontal units span one average letter and eight vertical units one font height: 200
    // units at 6.5 pixels a letter make 325 pixels.
    if (std::lround(cx * ux / 4) <= room.width() && std::lround(cy * fm.height() / 8) <= room.height()) {
      return size;
    }
  }
  // Returned unmeasured, so a dialog may still be larger than the area at this size.
  return kSmallestPointSize;
}

QPoint InsideArea(QPoint wanted, QSize frame, const QRect& area) {
  // The lower bound is applied last, so it wins for an oversized frame: 900 pixels in an area from
  // 0 to 800 gives at most -100, then 0.
  const int x = std::max(area.left(), std::min(wanted.x(), area.left() + area.width() - frame.width()));
  const int y = std::max(area.top(), std::min(wanted.y(), area.top() + area.height() - frame.height()));
  return QPoint(x, y);
}

int ShrunkIndicatorStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                      const QWidget* widget) const {
  const int base = QProxyStyle::pixelMetric(metric, option, widget);
  switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
      // Rounds down but stays at least one pixel, so an indicator cannot vanish: 13 at scale 0.5
      // becomes 6.
      return std::max(1, static_cast<int>(std::floor(base * scale_)));
    default:
      return base;
  }
}

}  // namespace plat
