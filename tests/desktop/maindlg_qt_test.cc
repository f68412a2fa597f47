// The main dialog on the real widgets: both templates, the dialog start from
// the settings file, the keys and clicks that reach the procedure, the gauge,
// minimize and restore, the version gate, Open File and the author button.
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "desktop/queue-qt.h"
#include "platform/gdi.h"
#include "report/messages.h"
#include "support/dialog_qt_fixture.h"
#include "support/qt_lsan.h"
#include "support/test_server.h"
#include "version.h"

namespace {

using namespace plat;
using qttest::Settle;

// Opens the main dialog from its English or French template, acts on it through Qt events and
// widget calls, and compares what the widgets show with what the platform layer reports for the
// same controls. The dialog takes its state from the settings file and from hook pointers when it
// opens, so the tests write settings and set hooks before Open. Plain globals carry data between
// those hooks and the tests and are reset before use. A test that opens the dialog again first
// destroys the old one and clears dlg_. Modal file dialogs are answered by a timer, because the
// click that opens them does not return until they close.
class MainDialogQt : public qttest::DialogFixture {};

// Both events go to the widget named by the caller, so the release reaches the old target even
// when the press has moved the focus, as Tab does.
void Key(QWidget* target, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
}

// The template texts and the French literals are UTF-8, so accents such as the one in Démarrer
// must be decoded as such before they are compared with Qt strings.
QString Q(const char* s) { return QString::fromUtf8(s); }

// ---------------------------------------------------------------------------
// Both templates.

TEST_F(MainDialogQt, BothTemplatesBuildEveryControlInTabOrder) {
  for (const char* name : {kTemplateEnglish, kTemplateFrench}) {
    SCOPED_TRACE(name);
    // This compares addresses, not characters. It holds because name was taken from the very
    // constant it is compared with.
    bFrench = name == kTemplateFrench;
    Open(name);
    const DialogTemplate* t = FindDialogTemplate(name);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Window()->windowTitle(), Q(t->title));

    // Dialog units from the dialog font, DejaVu Sans at 8 points: a quarter
    // of its average letter width across, an eighth of its height down.
    const QFont font = Window()->font();
    EXPECT_EQ(font.pointSize(), 8);
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
    const QFontMetricsF fm(font);
    // The mean is taken over the 52 letters, without rounding it to whole pixels. With a mean of 6
    // pixels, 50 units across make 50 * 6 / 4 = 75 pixels; with a height of 12, 14 units down make
    // 14 * 12 / 8 = 21.
    const double ux =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52;
    const double uy = fm.height();
    auto px = [ux](int du) { return static_cast<int>(std::lround(du * ux / 4)); };
    auto py = [uy](int du) { return static_cast<int>(std::lround(du * uy / 8)); };
    EXPECT_EQ(Window()->size(), QSize(px(t->cx), py(t->cy)));

    std::vector<int> tabStops;
    for (size_t i = 0; i < t->count; ++i) {
      const ControlTemplate& c = t->controls[i];
      SCOPED_TRACE(c.text);
      QWidget* w = QtBackend::WidgetOf(GetControlAt(dlg_, i));
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->property("controlId").toInt(), c.id);
      // Position and size are rounded separately, so a right edge worked out from x + cx in one
      // step may differ by a pixel from this rectangle's.
      const QRect want(px(c.x), py(c.y), px(c.cx), py(c.cy));
      const QRect got = w->geometry();
      if (c.kind == ControlKind::ListBox) {
        // Whole rows only: as high as fits.
        EXPECT_EQ(got.topLeft(), want.topLeft());
        EXPECT_EQ(got.width(), want.width());
        EXPECT_LE(got.height(), want.height());
      } else if (c.kind != ControlKind::ComboBox) {
        // Labels included: in this font no text needs more than its place.
        EXPECT_EQ(got, want);
      }
      // Stays empty for a control that is no button, label or group box, so the comparison below
      // also requires the template to hold no text for such a control.
      QString shown;
      if (auto* b = qobject_cast<QAbstractButton*>(w)) shown = b->text();
      if (auto* l = qobject_cast<QLabel*>(w)) shown = l->text();
      if (auto* g = qobject_cast<QGroupBox*>(w)) shown = g->title();
      // The author button is left out because its caption is put together from the contact and the
      // version rather than taken from the template; AuthorButtonOpensAMailMessage checks it.
      if (c.id != IDC_AUTHOR) {
        EXPECT_EQ(shown, Q(c.text));
      }
      if (c.style & WS_TABSTOP) tabStops.push_back(c.id);
    }
    EXPECT_TRUE(W<QPushButton>(IDOK)->isDefault());
    EXPECT_EQ(W<QPushButton>(IDOK)->text(), Q(name == kTemplateFrench ? "&Démarrer" : "&Start"));
    // The shortcut must be the one Qt derives from the ampersand in the caption, so it follows the
    // caption's language.
    EXPECT_EQ(W<QPushButton>(IDC_OPEN_FILE)->shortcut(),
              QKeySequence::mnemonic(W<QPushButton>(IDC_OPEN_FILE)->text()));
    EXPECT_EQ(W<QLineEdit>(IDC_PASSWORD)->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(W<QComboBox>(IDC_ADDRESS)->isEditable());

    DestroyWindow(dlg_);
    // Clearing the handle after the window is destroyed leaves nothing stale behind before the
    // next Open.
    dlg_ = nullptr;
  }
}

// The control a focused widget belongs to (a combo box's edit field is its
// combo box's).
int ControlIdOf(QWidget* w) {
  // Starts with the widget itself and climbs until a parent carries the controlId property. A null
  // widget, or a chain without the property, gives -1, which matches no control looked for here.
  for (; w != nullptr; w = w->parentWidget()) {
    if (w->property("controlId").isValid()) return w->property("controlId").toInt();
  }
  return -1;
}

// The expected order comes from the template's WS_TABSTOP styles, so a control added to the
// template is covered without a change here.
TEST_F(MainDialogQt, TabVisitsExactlyTheTabStopsInTemplateOrder) {
  for (const char* name : {kTemplateEnglish, kTemplateFrench}) {
    SCOPED_TRACE(name);
    bFrench = name == kTemplateFrench;
    Open(name);
    const DialogTemplate* t = FindDialogTemplate(name);
    std::vector<int> tabStops;
    for (size_t i = 0; i < t->count; ++i) {
      if (t->controls[i].style & WS_TABSTOP) tabStops.push_back(t->controls[i].id);
    }
    // Both radio buttons are stops in their own right, and so is the author button. Checking this
    // first keeps a template that lost the style from passing merely because the walk below agrees
    // with it.
    for (int id : {IDC_ONLY_ERRORS, IDC_EVERYTHING, IDC_AUTHOR}) {
      EXPECT_NE(std::find(tabStops.begin(), tabStops.end(), id), tabStops.end()) << id;
    }
    Window()->activateWindow();
    // Keyboard focus belongs to the active window, so without this focusWidget could be null and
    // the first key would have no target.
    QApplication::setActiveWindow(Window());
    Widget(tabStops[0])->setFocus(Qt::OtherFocusReason);
    Settle();
    ASSERT_EQ(ControlIdOf(QApplication::focusWidget()), tabStops[0]);

    // Tab all the way round, then Shift+Tab one back.
    // The queue's bar (filter, find, Export) and its view are all the
    // list's: one stop in the template's order.
    std::vector<int> visited;
    // The limit of 100 keys ends the loop when focus gets stuck inside the queue, where repeats
    // add nothing to visited.
    for (int n = 0; visited.size() < tabStops.size() && n < 100; ++n) {
      Key(QApplication::focusWidget(), Qt::Key_Tab);
      const int id = ControlIdOf(QApplication::focusWidget());
      EXPECT_NE(id, IDC_GAUGE);
      // Only repeats of the queue in a row are folded into one: address, links, links, export
      // button gives the links once. Another control that takes two Tabs is recorded twice and
      // fails the comparison.
      if (visited.empty() || visited.back() != id || id != IDC_LINKS) visited.push_back(id);
    }
    // The walk starts on the first stop, so the first Tab lands on the second and the last one
    // comes back round. Stops A, B, C are therefore expected as B, C, A.
    std::vector<int> expected(tabStops.begin() + 1, tabStops.end());
    expected.push_back(tabStops[0]);
    EXPECT_EQ(visited, expected);
    // Focus is back on the first stop here, so one step backwards has to wrap round to the last.
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &back);
    EXPECT_EQ(ControlIdOf(QApplication::focusWidget()), tabStops.back());
    DestroyWindow(dlg_);
    dlg_ = nullptr;
  }
}

// Compares two pictures of the same list, one with the focus elsewhere and one with it on the
// list, so the test needs no knowledge of how the style draws the mark.
TEST_F(MainDialogQt, TheListShowsItsFocus) {
  Open();
  QTreeView* view = ResultsViewOf(dlg_);
  ASSERT_NE(view, nullptr);
  Window()->activateWindow();
  QApplication::setActiveWindow(Window());
  auto grabWith = [&](bool focused) {
    if (focused) {
      view->setFocus(Qt::MouseFocusReason);
    } else {
      // The focus goes to another control of the same window, so the window stays active and its
      // activation cannot cause a difference in the pictures.
      Widget(IDC_ADDRESS)->setFocus(Qt::MouseFocusReason);
    }
    Settle();
    EXPECT_EQ(view->hasFocus(), focused);
    return view->viewport()->grab().toImage();
  };
  // The mark stands on the current row, and only there.
  for (int i = 0; i < 5; ++i) LB->AddString(("page" + std::to_string(i) + ".htm").c_str());
  Settle();
  view->setCurrentIndex(view->model()->index(2, 0));
  // Clearing the selection keeps the current index. A selected row may be painted differently with
  // and without focus, which would hide a missing focus mark.
  view->selectionModel()->clearSelection();
  const QImage without = grabWith(false);
  const QImage with = grabWith(true);
  QRect row = view->visualRect(view->model()->index(2, 0));
  // visualRect covers one cell of the row only. Widened to the whole viewport, the rectangle also
  // admits a mark drawn in the other columns or in the indent.
  row.setLeft(0);
  row.setRight(view->viewport()->width() - 1);
  // Collects the differing pixels. Something must differ, and nothing may be left once the current
  // row is subtracted, so a frame round the whole list would fail.
  QRegion differs;
  for (int y = 0; y < with.height(); ++y) {
    for (int x = 0; x < with.width(); ++x) {
      if (with.pixel(x, y) != without.pixel(x, y)) differs += QRect(x, y, 1, 1);
    }
  }
  EXPECT_FALSE(differs.isEmpty());
  EXPECT_TRUE((differs - row).isEmpty());
}

// The width a control's text needs in the control's own font: a label's text
// inside its frame; a check box's or radio button's indicator, spacing and
// text (its size hint); a push button's text inside its margins and frame.
int TextNeeds(QWidget* w) {
  // The style supplies the push button's margins, so the need is worked out for the style the test
  // runs with. A widget of another kind ends in 0 and so fits in any place that is not of negative
  // width.
  QStyle* style = w->style();
  // TextShowMnemonic leaves the ampersand out of the width: "&Start" is measured as "Start".
  auto text = [](const QFontMetrics& fm, const QString& t) { return fm.size(Qt::TextShowMnemonic, t).width(); };
  const QFontMetrics fm(w->font());
  if (auto* l = qobject_cast<QLabel*>(w)) return text(fm, l->text()) + 2 * l->frameWidth();
  if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) return w->sizeHint().width();
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    return text(fm, b->text()) + style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
  }
  // The four average letters are an allowance for the frame on both sides of the title, not a
  // value asked from the style.
  if (auto* g = qobject_cast<QGroupBox*>(w)) return text(fm, g->title()) + 4 * fm.averageCharWidth();
  return 0;
}

TEST_F(MainDialogQt, EveryTextFitsItsControlInBothLanguages) {
  for (const char* name : {kTemplateEnglish, kTemplateFrench}) {
    SCOPED_TRACE(name);
    bFrench = name == kTemplateFrench;
    Open(name);
    const DialogTemplate* t = FindDialogTemplate(name);
    for (size_t i = 0; i < t->count; ++i) {
      const ControlTemplate& c = t->controls[i];
      QWidget* w = QtBackend::WidgetOf(GetControlAt(dlg_, i));
      SCOPED_TRACE(c.id == IDC_AUTHOR ? W<QPushButton>(IDC_AUTHOR)->text().toStdString() : c.text);
      // The room is taken from the template's rectangle rather than from the widget's geometry, so
      // a widget that grew beyond its place cannot make its own text seem to fit.
      EXPECT_LE(TextNeeds(w), QtBackend::DialogRect(dlg_, c.x, c.y, c.cx, c.cy).width());
    }
    DestroyWindow(dlg_);
    dlg_ = nullptr;
  }
}

// The screens of a laptop at scale factors 1 to 3 (their available area in
// the window system's own pixels) and a desktop whose panel takes the top:
// the dialog, frame included, lies inside, with every text still fitting.
TEST_F(MainDialogQt, TheWindowLiesInsideTheScreensAvailableAreaAtAnyScale) {
  // The areas are the screen sizes divided by the scale and rounded: 1280 / 1.5 gives 853, and 800
  // / 3 gives 267. The panel case has 768 / 2 = 384 less 20 for the panel, which leaves 364.
  const struct {
    const char* what;
    QRect area;
    bool smaller;  // a smaller font than the template's
  } cases[] = {
      {"1280 x 800 at scale 1", QRect(0, 0, 1280, 800), false},
      {"1280 x 800 at scale 1.5", QRect(0, 0, 853, 533), false},
      {"1280 x 800 at scale 2", QRect(0, 0, 640, 400), true},
      {"1366 x 768 at scale 2, a panel at the bottom", QRect(0, 0, 683, 364), true},
      {"1280 x 800 at scale 3", QRect(0, 0, 427, 267), true},
      {"a panel above", QRect(0, 40, 1920, 1040), false},
  };
  for (const auto& c : cases) {
    for (const char* name : {kTemplateEnglish, kTemplateFrench}) {
      SCOPED_TRACE(testing::Message() << c.what << " " << name);
      // Has to come before Open, so that the dialog can choose its font size and place for this
      // screen.
      QtBackend::SetScreenArea(c.area);
      bFrench = name == kTemplateFrench;
      Open(name);
      // Placed for a frame of a title bar and borders at least, as a window
      // manager adds (the offscreen platform adds none).
      const QRect frame(Window()->frameGeometry().topLeft(), Window()->size().grownBy(QMargins(4, 30, 4, 4)));
      EXPECT_TRUE(c.area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                          << frame.height();
      // Checks both directions: the font shrinks where the dialog would not fit, and keeps its 8
      // points where it does.
      EXPECT_EQ(Window()->font().pointSizeF() < 8, c.smaller);
      const DialogTemplate* t = FindDialogTemplate(name);
      for (size_t i = 0; i < t->count; ++i) {
        const ControlTemplate& ct = t->controls[i];
        SCOPED_TRACE(ct.text);
        EXPECT_LE(TextNeeds(QtBackend::WidgetOf(GetControlAt(dlg_, i))),
                  QtBackend::DialogRect(dlg_, ct.x, ct.y, ct.cx, ct.cy).width());
      }
      DestroyWindow(dlg_);
      dlg_ = nullptr;
    }
  }
}

// ---------------------------------------------------------------------------
// Dialog start.

const char* gBrowserFinds = "";
// Counts the calls, so that a test can tell an address that was never asked for from one that was
// asked for and refused.
int gBrowserAsked = 0;

bool FakeBrowser(char* out, size_t cap) {
  ++gBrowserAsked;
  bstr::CopyP(out, cap, gBrowserFinds);
  return bstr::EqualNoCase(gBrowserFinds, "http", 4);
}

// One entry to be written to the settings file before the dialog opens.
struct Key3 {
  const char* section;
  const char* key;
  std::string value;
};

// One settings file and the complete state the dialog must show for it. The last three fields have
// defaults, so a case names them only where they differ from a time-out of 15 and an empty user
// and password.
struct StartCase {
  const char* what;
  std::vector<Key3> settings;
  const char* browser;
  std::string address;
  bool asked;
  std::vector<std::string> history;
  // An option missing from this set must be off, so a case also fails when a box is checked that
  // should not be.
  std::set<int> checked;  // among the check boxes and radio buttons
  std::string timeout = "15";
  std::string user = "";
  std::string password = "";
};

TEST_F(MainDialogQt, DialogStartFillsTheControlsFromTheSettingsFile) {
  // The protected form is made at run time and written as a setting, so the case tests that
  // opening the dialog turns it back into the same password.
  char protectedForm[1024];
  ASSERT_TRUE(ProtectSecret("pa ss;word", protectedForm, sizeof protectedForm));
  const StartCase cases[] = {
      {"a first start", {}, "", "http://", false, {}, {IDC_LOCAL_LINKS, IDC_ONLY_ERRORS}},
      {"the command line's address; the history newest first, gaps left out",
       {{"UrlList", "UrlNumber", "3"},
        {"UrlList", "url1", "http://one.example/"},
        {"UrlList", "url3", "http://three.example/"},
        {"Init", "URL", "http://cmdline.example/dir/"}},
       "http://browser.example/", "http://cmdline.example/dir/", false,
       {"http://three.example/", "http://one.example/"}, {IDC_LOCAL_LINKS, IDC_ONLY_ERRORS}},
      {"no address given: the browser's",
       {{"Init", "URL", ""}}, "HTTP://browser.example/page.htm", "HTTP://browser.example/page.htm", true,
       {}, {IDC_LOCAL_LINKS, IDC_ONLY_ERRORS}},
      {"no address given and none in a browser",
       {{"Init", "URL", ""}}, "ftp://files.example/", "", true, {}, {IDC_LOCAL_LINKS, IDC_ONLY_ERRORS}},
      {"Local links from the older key", {{"Init", "bRLS", "0"}}, "", "http://", false, {}, {IDC_ONLY_ERRORS}},
      {"bCLL over bRLS", {{"Init", "bRLS", "0"}, {"Init", "bCLL", "1"}}, "", "http://", false, {},
       {IDC_LOCAL_LINKS, IDC_ONLY_ERRORS}},
      {"every other option, and report everything",
       {{"Init", "bCLL", "0"}, {"Init", "bCEL", "1"}, {"Init", "bCalcSize", "1"}, {"Init", "bEx302", "1"},
        {"Init", "bBLC", "1"}, {"Init", "bBPC", "1"}, {"Init", "bWLC", "1"}, {"Init", "ReportOpt", "1"}},
       "", "http://", false, {},
       {IDC_EXTERNAL_LINKS, IDC_IMAGE_SIZE, IDC_EXCLUDE_302, IDC_BYPASS_LOCAL_CACHE,
        IDC_BYPASS_PROXY_CACHE, IDC_WRITE_LOCAL_CACHE, IDC_EVERYTHING}},
      {"a report option out of range clears both buttons", {{"Init", "ReportOpt", "5"}}, "", "http://",
       false, {}, {IDC_LOCAL_LINKS}},
      {"a report option far out of range clears both buttons", {{"Init", "ReportOpt", "99999999999"}}, "",
       "http://", false, {}, {IDC_LOCAL_LINKS}},
      {"a negative report option clears both buttons", {{"Init", "ReportOpt", "-1"}}, "", "http://", false,
       {}, {IDC_LOCAL_LINKS}},
      {"user, time-out and the protected password",
       {{"Init", "szUser", "me"}, {"Init", "Timeout", "30"}, {"Init", "szPass", protectedForm}},
       "", "http://", false, {}, {IDC_LOCAL_LINKS, IDC_ONLY_ERRORS}, "30", "me", "pa ss;word"},
      {"an older plain password", {{"Init", "szPass", "plain-old"}}, "", "http://", false, {},
       {IDC_LOCAL_LINKS, IDC_ONLY_ERRORS}, "15", "", "plain-old"},
  };
  // The full list of options to look at in each case, whether expected on or off.
  const int options[] = {IDC_LOCAL_LINKS,        IDC_EXTERNAL_LINKS,     IDC_IMAGE_SIZE,
                         IDC_EXCLUDE_302,        IDC_BYPASS_LOCAL_CACHE, IDC_BYPASS_PROXY_CACHE,
                         IDC_WRITE_LOCAL_CACHE,  IDC_ONLY_ERRORS,        IDC_EVERYTHING};
  pfnDiscoverBrowserAddress = FakeBrowser;
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptying the file first keeps one case's settings out of the next. The first start depends
    // on it too, as it stands for a file without entries.
    ASSERT_TRUE(testsupport::WriteWholeFile(ini_, ""));
    for (const Key3& k : c.settings) Setting(k.section, k.key, k.value);
    gBrowserFinds = c.browser;
    gBrowserAsked = 0;
    Open();

    auto* combo = W<QComboBox>(IDC_ADDRESS);
    EXPECT_EQ(combo->currentText().toStdString(), c.address);
    EXPECT_EQ(LayerText(IDC_ADDRESS), c.address);
    EXPECT_EQ(gBrowserAsked, c.asked ? 1 : 0);
    std::vector<std::string> history;
    for (int i = 0; i < combo->count(); ++i) history.push_back(combo->itemText(i).toStdString());
    EXPECT_EQ(history, c.history);
    for (int id : options) {
      SCOPED_TRACE(id);
      const bool on = c.checked.count(id) != 0;
      EXPECT_EQ(W<QAbstractButton>(id)->isChecked(), on);
      // The widget and the layer are checked separately, since one could change without the other.
      EXPECT_EQ(IsDlgButtonChecked(dlg_, id), on ? BST_CHECKED : BST_UNCHECKED);
    }
    EXPECT_EQ(W<QLineEdit>(IDC_TIMEOUT)->text().toStdString(), c.timeout);
    EXPECT_EQ(W<QLineEdit>(IDC_USER)->text().toStdString(), c.user);
    EXPECT_EQ(W<QLineEdit>(IDC_PASSWORD)->text().toStdString(), c.password);

    DestroyWindow(dlg_);
    dlg_ = nullptr;
  }
}

// Only the minor number decides. Version 5.0 is above 4.71 as a whole, yet it leaves the box
// disabled because 0 is not above 70.
TEST_F(MainDialogQt, ProxyCacheNeedsALibraryAboveMinorVersion70) {
  // Static, because the hook is a plain function pointer: a lambda turned into one cannot capture
  // locals, though it may use static variables.
  static int major, minor;
  pfnLibraryVersion = [](int* a, int* b) {
    *a = major;
    *b = minor;
  };
  Setting("Init", "bBPC", "1");
  const struct {
    int major, minor;
    bool enabled;
  } cases[] = {{4, 70, false}, {4, 71, true}, {5, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
    major = c.major;
    minor = c.minor;
    Open();
    EXPECT_EQ(Widget(IDC_BYPASS_PROXY_CACHE)->isEnabled(), c.enabled);
    EXPECT_TRUE(W<QCheckBox>(IDC_BYPASS_PROXY_CACHE)->isChecked());  // the loaded mark stays
    DestroyWindow(dlg_);
    dlg_ = nullptr;
  }
}

// ---------------------------------------------------------------------------
// What the user does reaches the procedure.

std::vector<WPARAM> gCommands;

// Notes the command before passing it on, so the order is kept even if the dialog's procedure
// sends further commands while it handles this one. The whole parameter is stored, including any
// notification code in its upper half.
LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) gCommands.push_back(w);
  return DlgCheck(h, m, w, l);
}

TEST_F(MainDialogQt, KeysClicksAndTypingReachTheProcedure) {
  Setting("UrlList", "UrlNumber", "2");
  Setting("UrlList", "url1", "http://older.example/");
  Setting("UrlList", "url2", "http://newer.example/");
  Setting("Init", "URL", "");
  gCommands.clear();
  Open(kTemplateEnglish, RecordingProc);

  // Typing into the address field, then picking from the history.
  QLineEdit* edit = W<QComboBox>(IDC_ADDRESS)->lineEdit();
  // The text of the event is what gets inserted; the key code A plays no part in it. "file.htm"
  // thus arrives in one event.
  Key(edit, Qt::Key_A, QStringLiteral("file.htm"));
  EXPECT_EQ(LayerText(IDC_ADDRESS), "file.htm");
  W<QComboBox>(IDC_ADDRESS)->setCurrentIndex(1);
  // setCurrentIndex alone does not emit activated, which Qt keeps for choices made by the user, so
  // the test emits it. Index 1 is the older address, because the history lists the newest first.
  emit W<QComboBox>(IDC_ADDRESS)->activated(1);
  EXPECT_EQ(LayerText(IDC_ADDRESS), "http://older.example/");
  SetDlgItemText(dlg_, IDC_ADDRESS, "");  // Enter below must not start a run
  Key(W<QLineEdit>(IDC_PASSWORD), Qt::Key_S, QStringLiteral("secret"));
  EXPECT_EQ(LayerText(IDC_PASSWORD), "secret");

  // Check boxes and the radio group.
  Click(IDC_EXTERNAL_LINKS);
  EXPECT_EQ(IsDlgButtonChecked(dlg_, IDC_EXTERNAL_LINKS), BST_CHECKED);
  Click(IDC_EVERYTHING);
  Click(IDC_EVERYTHING);  // a second click keeps it on
  EXPECT_EQ(IsDlgButtonChecked(dlg_, IDC_EVERYTHING), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg_, IDC_ONLY_ERRORS), BST_UNCHECKED);
  EXPECT_TRUE(W<QRadioButton>(IDC_EVERYTHING)->isChecked());
  EXPECT_FALSE(W<QRadioButton>(IDC_ONLY_ERRORS)->isChecked());
  // An id of 0 matches neither button of the range, so both are cleared, a state that clicks
  // cannot bring about.
  CheckRadioButton(dlg_, IDC_ONLY_ERRORS, IDC_EVERYTHING, 0);
  EXPECT_FALSE(W<QRadioButton>(IDC_EVERYTHING)->isChecked());
  EXPECT_FALSE(W<QRadioButton>(IDC_ONLY_ERRORS)->isChecked());

  // Enter in the address field is the default button; Escape and the close
  // box are Quit, and the window stays until the procedure ends the dialog.
  Key(edit, Qt::Key_Return);
  Settle();
  Key(Window(), Qt::Key_Escape);
  Settle();
  EXPECT_TRUE(DialogEnded(dlg_, nullptr));
  // The dialog has already been ended by Escape, but closing the window must still only send a
  // command, which accounts for the second IDCANCEL below.
  Window()->close();
  Settle();
  EXPECT_TRUE(Window()->isVisible());
  // The list is exact, so it also shows that typing, picking from the history and CheckRadioButton
  // sent no command.
  EXPECT_EQ(gCommands, (std::vector<WPARAM>{IDC_EXTERNAL_LINKS, IDC_EVERYTHING, IDC_EVERYTHING,
                                            IDOK, IDCANCEL, IDCANCEL}));
}

// ---------------------------------------------------------------------------
// The gauge, minimize and restore.

QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

TEST_F(MainDialogQt, GaugePaintsItsProgress) {
  // An odd width makes the rounding visible: half of 201 is 100.5, which must come out as 100.
  constexpr int kWidth = 201;
  // The size is changed in the creation hook because it has to be in force before the first paint,
  // which is checked below.
  backend_->onCreated = [](HWND dlg) {
    QWidget* gauge = QtBackend::WidgetOf(GetDlgItem(dlg, IDC_GAUGE));
    gauge->resize(kWidth, gauge->height());
  };
  Open();
  HWND gauge = GetDlgItem(dlg_, IDC_GAUGE);
  QWidget* widget = Widget(IDC_GAUGE);
  const int h = widget->height();
  const QColor red(255, 0, 0), yellow(255, 255, 224), black(0, 0, 0);

  // The first paint, when the window shows: the frame only.
  std::vector<GdiCall> first = LastDrawing(gauge);
  // Until a value is set there is no percentage and no split, so the drawing has one call instead
  // of three.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].kind, GdiCall::kRectangle);
  EXPECT_EQ(first[0].brush, RGB(255, 255, 224));
  EXPECT_EQ(first[0].rect.right, kWidth);
  EXPECT_EQ(first[0].rect.bottom, h);

  SendMessage(dlg_, WM_COMMAND, CMD_SET_GAUGE, 0);
  Settle();
  std::vector<GdiCall> zero = LastDrawing(gauge);
  ASSERT_EQ(zero.size(), 3u);
  EXPECT_EQ(zero[2].str, "0 %");
  EXPECT_EQ(zero[2].text, RGB(255, 0, 0));
  QImage image = widget->grab().toImage();
  EXPECT_EQ(At(image, 0, 0), widget->palette().color(QPalette::Window));  // left of the frame
  EXPECT_EQ(At(image, 1, 0), black);
  EXPECT_EQ(At(image, kWidth - 1, 0), black);
  EXPECT_EQ(At(image, 0, h / 2), yellow);  // the remaining part starts at the split point, 0
  // Letters may be smoothed at their edges, so a pixel counts as red within limits instead of by
  // an exact match. The yellow ground fails them on green, 255, and the black frame on red, 0.
  bool redText = false;
  for (int x = 0; x < kWidth; ++x) {
    for (int y = 3; y < h - 1; ++y) {
      const QColor c = At(image, x, y);
      redText = redText || (c.red() > 200 && c.green() < 120 && c.blue() < 120);
    }
  }
  EXPECT_TRUE(redText);

  // Half way on a width of 201: the split point is 100.
  SendMessage(dlg_, WM_COMMAND, CMD_SET_GAUGE, 50);
  Settle();
  // The right edge is exclusive: a filled part that ends at 100 colours pixel 99 red and leaves
  // pixel 100 yellow, as the pixels below show.
  EXPECT_EQ(LastDrawing(gauge)[1].rect.right, 100);
  image = widget->grab().toImage();
  EXPECT_EQ(At(image, 2, 1), red);
  EXPECT_EQ(At(image, 99, 1), red);
  EXPECT_EQ(At(image, 100, 1), yellow);
  EXPECT_EQ(At(image, kWidth - 2, 1), yellow);

  SendMessage(dlg_, WM_COMMAND, CMD_SET_GAUGE, 100);
  Settle();
  image = widget->grab().toImage();
  // At 100 the filled part runs up to the frame, and the last column stays black.
  EXPECT_EQ(At(image, kWidth - 2, 1), red);
  EXPECT_EQ(At(image, kWidth - 1, 1), black);
}

// Walks through one minimize and restore, and sends a gauge value in each state, because the same
// command changes the title only while the window is minimized.
TEST_F(MainDialogQt, MinimizedTheIconSwapsAndTheTitleShowsProgress) {
  bFrench = 1;
  Open(kTemplateFrench);
  QWidget* window = Window();
  const QImage programIcon = LintroveIcon().pixmap(32, 32).toImage();
  // Qt sets this attribute on a widget that has been given an icon of its own, so false means that
  // none is set yet.
  EXPECT_FALSE(window->testAttribute(Qt::WA_SetWindowIcon));

  window->showMinimized();
  Settle();
  EXPECT_TRUE(IsIconic(dlg_));
  EXPECT_EQ(window->windowIcon().pixmap(32, 32).toImage(), programIcon);
  SendMessage(dlg_, WM_COMMAND, CMD_SET_GAUGE, 42);
  Settle();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("42 %"));

  window->showNormal();
  Settle();
  EXPECT_FALSE(IsIconic(dlg_));
  EXPECT_FALSE(window->testAttribute(Qt::WA_SetWindowIcon));  // no icon before the minimize
  // The template's title is back, and stays while the gauge moves on.
  const QString title = Q(FindDialogTemplate(kTemplateFrench)->title);
  EXPECT_EQ(window->windowTitle(), title);
  // A value that differs from 42 is sent, so the title would change if the procedure still
  // believed the window to be minimized.
  SendMessage(dlg_, WM_COMMAND, CMD_SET_GAUGE, 43);
  Settle();
  EXPECT_EQ(window->windowTitle(), title);
}

// ---------------------------------------------------------------------------
// Open File and the author button.

TEST_F(MainDialogQt, OpenFilePutsTheChosenPathInTheAddressField) {
  const std::string page = dir_.File("my site/index.htm");
  ASSERT_EQ(::mkdir(dir_.File("my site").c_str(), 0700), 0);
  ASSERT_TRUE(testsupport::WriteWholeFile(page, "<html></html>"));
  // A path longer than the address box holds is refused, never cut.
  const std::string deep = dir_.File(std::string(240, 'd'));
  ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  const std::string tooLong = deep + "/index.htm";
  ASSERT_TRUE(testsupport::WriteWholeFile(tooLong, "<html></html>"));
  Open();
  // A known address, so that the cancelled and the refused case can show it untouched.
  SetDlgItemText(dlg_, IDC_ADDRESS, "http://before.example/");

  const struct {
    const char* what;
    std::string file;  // empty: cancelled
    std::string address;
    // The number of message boxes so far, not per case, since the list is not cleared in between:
    // the refusal adds one and the accepted path adds none.
    size_t boxes;
  } cases[] = {
      {"cancelled", "", "http://before.example/", 0},
      {"too long", tooLong, "http://before.example/", 1},
      {"chosen", page, page, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool choose = !c.file.empty();
    QString title, filter;
    // Click does not return while the file dialog is open, so the timer has to be running before
    // it and answers from inside the dialog's own event loop.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      // Until the dialog has gone: the whole path typed as the file name
      // (a path does not wait for the dialog to list its folder).
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      title = dialog->windowTitle();
      filter = dialog->nameFilters().join(QStringLiteral(";;"));
      // This is the object name that Qt's own file dialog gives its field. If the field is not
      // found the dialog is rejected, so the test fails on the address instead of hanging.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (choose && name != nullptr) {
        name->setText(QString::fromStdString(c.file));
        // QFileDialog declares accept as protected, so it is called by name through the
        // meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
      } else {
        dialog->reject();
      }
    });
    poll.start();
    Click(IDC_OPEN_FILE);
    Settle();
    EXPECT_EQ(title, QStringLiteral("Lintrove"));
    EXPECT_EQ(filter, QStringLiteral("HTML Document (*.htm*)"));
    EXPECT_EQ(LayerText(IDC_ADDRESS), c.address);
    EXPECT_EQ(W<QComboBox>(IDC_ADDRESS)->currentText().toStdString(), LayerText(IDC_ADDRESS));
    ASSERT_EQ(backend_->messageBoxes.size(), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(backend_->messageBoxes[0], "This address is longer than the 249 characters that can be checked.");
    }
  }
}

// French comes first, so the English pass also shows that Qt's French texts are taken away again
// and not just added.
TEST_F(MainDialogQt, QtsOwnTextsFollowTheWindowsLanguage) {
  for (bool french : {true, false}) {
    SCOPED_TRACE(french ? "French" : "English");
    bFrench = french;
    Open(french ? kTemplateFrench : kTemplateEnglish);
    // Both stay empty if the label or the button is not found, and the comparisons then fail.
    QString nameLabel, cancel;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      // One look at the dialog is enough here, so the timer stops before the dialog is rejected.
      poll.stop();
      if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"))) nameLabel = label->text();
      if (auto* buttons = dialog->findChild<QDialogButtonBox*>()) {
        if (QPushButton* b = buttons->button(QDialogButtonBox::Cancel)) cancel = b->text();
      }
      dialog->reject();
    });
    poll.start();
    Click(IDC_OPEN_FILE);
    Settle();
    EXPECT_EQ(nameLabel, french ? QStringLiteral("&Nom de fichier :") : QStringLiteral("File &name:"));
    EXPECT_EQ(cancel, french ? QStringLiteral("Annuler") : QStringLiteral("Cancel"));
    DestroyWindow(dlg_);
    dlg_ = nullptr;
  }
}

TEST_F(MainDialogQt, AnAddressLongerThanACheckHoldsIsRefusedWhole) {
  const std::string base = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  // 249 is the longest address accepted and 250 the shortest one refused; 991 lies far beyond the
  // limit.
  for (size_t length : {249u, 250u, 991u}) {
    SCOPED_TRACE(length);
    // The accepted case leaves an entry in the history, which would otherwise make the count wrong
    // for the refused ones.
    ASSERT_TRUE(testsupport::WriteWholeFile(ini_, ""));
    backend_->messageBoxes.clear();
    nRunsStarted = 0;
    // The padding fills up to the exact length: a base of 23 characters takes 226 letters to reach
    // 249.
    const std::string address = base + std::string(length - base.size(), 'v');
    Setting("Init", "URL", address);
    Open();
    Click(IDOK);
    Settle();
    char number[16];
    GetPrivateProfileString("UrlList", "UrlNumber", "0", number, sizeof number, szIni);
    if (length <= 249) {
      EXPECT_EQ(nRunsStarted, 1u);
      EXPECT_TRUE(backend_->messageBoxes.empty());
      EXPECT_STREQ(number, "1");  // the history keeps the address checked
    } else {
      EXPECT_EQ(nRunsStarted, 0u);
      EXPECT_EQ(backend_->messageBoxes,
                std::vector<std::string>{"This address is longer than the 249 characters that can be checked."});
      EXPECT_STREQ(number, "0");
      EXPECT_EQ(ListItemCount(GetDlgItem(dlg_, IDC_LINKS)), 0);
      // Left whole as typed, to be shortened.
      EXPECT_EQ(W<QComboBox>(IDC_ADDRESS)->currentText().toStdString(), address);
    }
    DestroyWindow(dlg_);
    dlg_ = nullptr;
  }
}

TEST_F(MainDialogQt, WhenNothingCanShowTheReportAMessageNamesItsPath) {
  ASSERT_EQ(::mkdir(dir_.File("site").c_str(), 0700), 0);
  ASSERT_TRUE(testsupport::WriteWholeFile(dir_.File("site/index.htm"), "<p>nothing to follow</p>"));
  Setting("Init", "URL", dir_.File("site/index.htm"));
  // By the Win32 convention a result above 32 means success, so 2 makes the shell's attempt fail,
  // and the same value makes the fallback through exec fail as well.
  backend_->shellResult = 2;
  backend_->execResult = 2;
  Open();
  Click(IDOK);
  Settle();
  // The fallback is tried once, and the message appears only after that has failed too.
  ASSERT_EQ(backend_->execCalls.size(), 1u);
  char cwd[4096];
  // The report's name is relative, so the message is expected to put the working directory in
  // front and give a path that can be opened from anywhere.
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(backend_->messageBoxes, std::vector<std::string>{
                                        "No program could be started to show the report. It is here:\n" +
                                        std::string(cwd) + "/" + szLog});
}

TEST_F(MainDialogQt, AuthorButtonOpensAMailMessage) {
  for (const char* name : {kTemplateEnglish, kTemplateFrench}) {
    SCOPED_TRACE(name);
    bFrench = name == kTemplateFrench;
    backend_->shellCalls.clear();
    backend_->messageBoxes.clear();
    // Has to be set again in each pass, because the pass before ended with 2, a failure.
    backend_->shellResult = 42;
    Open(name);
    const std::string by = std::string(bFrench ? "Par " : "By ") + LINTROVE_AUTHOR_CONTACT +
                           ", version " + LINTROVE_VERSION;
    EXPECT_EQ(W<QPushButton>(IDC_AUTHOR)->text().toStdString(), by);
    Click(IDC_AUTHOR);
    Settle();
    ASSERT_EQ(backend_->shellCalls.size(), 1u);
    EXPECT_EQ(backend_->shellCalls[0].verb, "open");
    EXPECT_EQ(backend_->shellCalls[0].file, std::string("mailto:") + LINTROVE_AUTHOR_CONTACT);
    EXPECT_TRUE(backend_->messageBoxes.empty());

    // No mail program: a message names the address.
    backend_->shellResult = 2;
    // The same dialog is clicked again with the shell now failing. The list of boxes was empty
    // until here, so the single message belongs to this click.
    Click(IDC_AUTHOR);
    Settle();
    const std::string text = bFrench ? "Aucun programme de messagerie n'a pu être lancé pour écrire à "
                                     : "No mail program could be started to write to ";
    EXPECT_EQ(backend_->messageBoxes, std::vector<std::string>{text + LINTROVE_AUTHOR_CONTACT + "."});
    DestroyWindow(dlg_);
    dlg_ = nullptr;
  }
}

}  // namespace
