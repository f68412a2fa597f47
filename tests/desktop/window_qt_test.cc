// The main window as a whole: &-letters that never collide, the keyboard's
// way to the queue (and never to the gauge), a window that grows with its
// list and keeps its layout at any scale and in both languages, its size and
// place kept in the settings, tooltips in the fitted font and the Open
// dialog's filter in the window's language.
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>
#include <QTreeView>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "desktop/queue-qt.h"
#include "report/messages.h"
#include "support/dialog_qt_fixture.h"
#include "support/qt_lsan.h"

namespace {

using namespace plat;
using qttest::Settle;

class MainWindowQt : public qttest::DialogFixture {};

// The letter after a text's lone '&', lower case; 0 for none.
QChar Mnemonic(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return text[i + 1].toLower();
  }
  return QChar();
}

TEST_F(MainWindowQt, NoTwoControlsOfATemplateShareAnAmpersandLetter) {
  for (const char* name : {kTemplateEnglish, kTemplateFrench}) {
    SCOPED_TRACE(name);
    bFrench = name == kTemplateFrench;
    // The template's own texts, the Start button's other caption and the
    // texts of the bar above the queue.
    const DialogTemplate* t = FindDialogTemplate(name);
    ASSERT_NE(t, nullptr);
    std::vector<QString> texts;
    for (size_t i = 0; i < t->count; ++i) texts.push_back(QString::fromUtf8(t->controls[i].text));
    for (int id : {kMsgShowLabel, kMsgFindLabel, kMsgExport}) texts.push_back(QString::fromUtf8(MessageText(id)));
    std::map<QChar, QString> owner;
    for (const QString& text : texts) {
      const QChar letter = Mnemonic(text);
      if (letter.isNull()) continue;
      EXPECT_TRUE(owner.emplace(letter, text).second)
          << "'" << QString(letter).toStdString() << "' of " << text.toStdString() << " and of "
          << owner[letter].toStdString();
    }
    EXPECT_TRUE(owner.count(QLatin1Char('l')));  // "&Links to check", "&Liens à vérifier"
    // Start becomes Suspend during a run: its letter is the Start button's
    // or one no other control has.
    const QChar suspend = Mnemonic(QString::fromUtf8(MessageText(kMsgSuspend)));
    const auto start = owner.find(suspend);
    if (start != owner.end()) {
      EXPECT_EQ(start->second, QString::fromUtf8(MessageText(kMsgStart)));
    }

    // The same in the window as built: every button and every label with a
    // buddy.
    Open(name);
    std::set<QChar> seen;
    for (QWidget* w : Window()->findChildren<QWidget*>()) {
      if (!w->isVisibleTo(Window())) continue;
      QString text;
      if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
      if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) text = l->text();
      const QChar letter = Mnemonic(text);
      if (!letter.isNull()) {
        EXPECT_TRUE(seen.insert(letter).second) << text.toStdString();
      }
    }
    DestroyWindow(dlg_);
    dlg_ = nullptr;
  }
}

TEST_F(MainWindowQt, TabReachesTheQueueAndItsBarButNeverTheGauge) {
  Open();
  QTreeView* view = ResultsViewOf(dlg_);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Widget(IDC_GAUGE)->focusPolicy(), Qt::NoFocus);
  // "&Links to check" takes the keyboard to the view.
  bool labelled = false;
  for (auto* l : Window()->findChildren<QLabel*>()) labelled = labelled || (l->buddy() == view && l->text().startsWith("&Links"));
  EXPECT_TRUE(labelled);

  Window()->activateWindow();
  QApplication::setActiveWindow(Window());
  Widget(IDC_WRITE_LOCAL_CACHE)->setFocus(Qt::OtherFocusReason);
  Settle();
  std::vector<QWidget*> visited;
  for (int i = 0; i < 6; ++i) {
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &tab);
    visited.push_back(QApplication::focusWidget());
  }
  QWidget* bar = view->parentWidget();
  ASSERT_EQ(visited.size(), 6u);
  EXPECT_EQ(visited[0], bar->findChild<QComboBox*>());
  EXPECT_EQ(visited[1], bar->findChild<QLineEdit*>());
  EXPECT_EQ(qobject_cast<QPushButton*>(visited[2])->text().toStdString(), "Expor&t…");
  EXPECT_EQ(visited[3], view);
  EXPECT_EQ(visited[4], Widget(IDOK));
  for (QWidget* w : visited) EXPECT_NE(w, Widget(IDC_GAUGE));
}

// Every text of the bar above the queue fits its widget, and the widgets of
// the bar, the view and the counts line lie inside the list's place without
// overlapping.
void ExpectBarHolds(QTreeView* view) {
  QWidget* box = view->parentWidget();
  std::vector<QRect> placed;
  for (QWidget* w : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!w->isVisibleTo(box)) continue;
    SCOPED_TRACE(w->metaObject()->className());
    const QRect r = w->geometry();
    EXPECT_TRUE(QRect(QPoint(0, 0), box->size()).contains(r));
    for (const QRect& other : placed) EXPECT_FALSE(r.intersects(other));
    placed.push_back(r);
    const QFontMetrics fm(w->font());
    if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) {
      EXPECT_LE(fm.size(Qt::TextShowMnemonic, l->text()).width(), r.width()) << l->text().toStdString();
    }
    if (auto* b = qobject_cast<QPushButton*>(w)) {
      EXPECT_LE(fm.size(Qt::TextShowMnemonic, b->text()).width(), r.width()) << b->text().toStdString();
    }
    if (auto* c = qobject_cast<QComboBox*>(w)) {
      EXPECT_LE(fm.horizontalAdvance(c->currentText()), r.width());
    }
  }
}

TEST_F(MainWindowQt, TheWindowGrowsWithItsListAndKeepsItsLayoutAtAnyScaleInBothLanguages) {
  const struct {
    const char* what;
    QRect area;
  } cases[] = {
      {"1920 x 1080 at scale 1", QRect(0, 0, 1920, 1080)},
      {"1280 x 800 at scale 2", QRect(0, 0, 640, 400)},
  };
  for (const auto& c : cases) {
    for (const char* name : {kTemplateEnglish, kTemplateFrench}) {
      SCOPED_TRACE(testing::Message() << c.what << " " << name);
      QtBackend::SetScreenArea(c.area);
      bFrench = name == kTemplateFrench;
      Open(name);
      QWidget* window = Window();
      EXPECT_TRUE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
      EXPECT_EQ(window->minimumSize(), window->size());  // today's size is the least
      EXPECT_GT(window->maximumHeight(), window->height());
      QTreeView* view = ResultsViewOf(dlg_);
      ExpectBarHolds(view);

      std::map<int, QRect> before;
      for (int id : {IDC_ADDRESS, IDC_LOCAL_LINKS, IDC_BASE, IDOK, IDCANCEL, IDC_GAUGE, IDC_AUTHOR, IDC_LINKS}) {
        before[id] = Widget(id)->geometry();
      }
      const int viewHeight = view->height();
      window->resize(window->size() + QSize(300, 200));
      Settle();
      EXPECT_EQ(view->height(), viewHeight + 200);  // the queue takes the extra room
      EXPECT_EQ(Widget(IDC_LINKS)->geometry(), before[IDC_LINKS].adjusted(0, 0, 300, 200));
      for (int id : {IDC_ADDRESS, IDC_LOCAL_LINKS, IDC_BASE}) EXPECT_EQ(Widget(id)->geometry(), before[id]) << id;
      for (int id : {IDOK, IDCANCEL, IDC_GAUGE}) EXPECT_EQ(Widget(id)->geometry(), before[id].translated(300, 200)) << id;
      EXPECT_EQ(Widget(IDC_AUTHOR)->geometry(), before[IDC_AUTHOR].translated(0, 200));
      ExpectBarHolds(view);

      // Back to the least size: everything where it was.
      window->resize(window->minimumSize());
      Settle();
      for (const auto& [id, r] : before) EXPECT_EQ(Widget(id)->geometry(), r) << id;
      DestroyWindow(dlg_);
      dlg_ = nullptr;
    }
  }
}

TEST_F(MainWindowQt, TheSizeAndPlaceAreKeptAndComeBackOnAScreenTheyFit) {
  Open();
  const QSize least = Window()->minimumSize();
  EXPECT_EQ(GetPrivateProfileInt("Init", "WindowWidth", 0, szIni), 0u);  // nothing kept while untouched
  Window()->resize(least + QSize(40, 30));
  Window()->move(20, 30);
  Settle();
  DestroyWindow(dlg_);
  dlg_ = nullptr;
  EXPECT_EQ(GetPrivateProfileInt("Init", "WindowWidth", 0, szIni), static_cast<unsigned>(least.width() + 40));
  EXPECT_EQ(GetPrivateProfileInt("Init", "WindowHeight", 0, szIni), static_cast<unsigned>(least.height() + 30));

  Open();
  EXPECT_EQ(Window()->size(), least + QSize(40, 30));
  EXPECT_EQ(Window()->pos(), QPoint(20, 30));
  DestroyWindow(dlg_);
  dlg_ = nullptr;

  // Maximized when it was closed: maximized again, its normal size kept.
  Setting("Init", "WindowMaximized", "1");
  Open();
  EXPECT_TRUE(Window()->windowState() & Qt::WindowMaximized);
  DestroyWindow(dlg_);
  dlg_ = nullptr;
  EXPECT_EQ(GetPrivateProfileInt("Init", "WindowWidth", 0, szIni), static_cast<unsigned>(least.width() + 40));
  Setting("Init", "WindowMaximized", "0");

  // A place on no screen there is now: the window comes at its usual place
  // and size.
  Setting("Init", "WindowX", "20000");
  Open();
  EXPECT_EQ(Window()->size(), least);
  EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(Window()->geometry()));
  // Settings that are not numbers are no place either.
  DestroyWindow(dlg_);
  dlg_ = nullptr;
  Setting("Init", "WindowWidth", "wide");
  Setting("Init", "WindowX", "20");
  Open();
  EXPECT_EQ(Window()->size(), least);
}

TEST_F(MainWindowQt, TooltipsUseTheFittedFontAndTheOpenFilterTheWindowsLanguage) {
  QtBackend::SetScreenArea(QRect(0, 0, 640, 400));  // scale 2: a smaller font
  bFrench = 1;
  std::string filterName;
  Open(kTemplateFrench);
  EXPECT_LT(Window()->font().pointSizeF(), 8);
  EXPECT_EQ(QToolTip::font().pointSizeF(), Window()->font().pointSizeF());
  static std::string* seen = nullptr;
  seen = &filterName;
  g_desktop.openFile = [](HWND, const char*, const char* name, const char*, char*, size_t, bool*) {
    *seen = name;
    return false;
  };
  PostMessage(dlg_, WM_COMMAND, IDC_OPEN_FILE, 0);
  Settle();
  EXPECT_EQ(filterName, "Document HTML");
}

}  // namespace
