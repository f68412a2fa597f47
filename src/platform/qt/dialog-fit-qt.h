// Private to the Qt backend: fitting a dialog into the screen's available
// area, with a smaller font when the template's does not fit.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QProxyStyle>
#include <QRect>
#include <QSize>

#include "platform/dialog.h"

namespace plat {

// The font sizes a dialog may shrink to, in points: never below the smallest.
constexpr qreal kSmallestPointSize = 4;

// The area dialogs are placed in: the primary screen's available geometry,
// unless a test set another with QtBackend::SetScreenArea.
QRect ScreenArea();

// The frame a window manager is expected to add around a window before it
// has shown one (a title bar and thin borders); generous rather than short.
QMargins ExpectedFrame();

// The largest size, from the template's point size down in half points to
// kSmallestPointSize, at which a dialog of the template's size in dialog
// units, with the expected frame, fits `area`.
qreal FittingPointSize(const DialogTemplate* tmpl, const QRect& area);

// Where a frame of `frame` pixels wanted at `wanted` goes so that it lies
// inside `area`, moved as little as can be; a frame larger than the area
// keeps its top left corner (title bar and close box) inside it.
QPoint InsideArea(QPoint wanted, QSize frame, const QRect& area);

/// A style whose check box and radio button indicators, and their spacing,
/// shrink with the dialog font when it is smaller than the template's, as
/// everything else measured in dialog units does.
class ShrunkIndicatorStyle : public QProxyStyle {
 public:
  explicit ShrunkIndicatorStyle(qreal scale) : scale_(scale) {}
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;

 private:
  qreal scale_;
};

}  // namespace plat
