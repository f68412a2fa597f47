// The Qt backend with a small dialog of our own on the offscreen platform:
// the list box as a view over tens of thousands of items, the mirroring of
// the program's changes, the message queue driving the modal loop from
// another thread, Qt's events let through while the program is busy, and
// the shell calls started without a shell.
#include "platform/qt/dialog-qt.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "state/globals.h"
#include "support/engine_fixture.h"
#include "support/qt_app.h"
#include "support/qt_lsan.h"
#include "support/tempdir.h"

namespace {

using namespace plat;
using Clock = std::chrono::steady_clock;

using qttest::App;
using qttest::Settle;

// CheckRadioButton takes its buttons as a first and a last id, so kRadio1 to kRadio3 must stay
// consecutive, with no other control's id between them.
enum : int {
  kLabel = 100,
  kEdit = 101,
  kCombo = 102,
  kCheck = 103,
  kRadio1 = 110,
  kRadio2 = 111,
  kRadio3 = 112,
  kRadioOther = 113,
  kList = 120,
  kDrawn = 130,
  kButton = 140,
};

// The order of the entries counts: WS_GROUP opens a group that runs until the next WS_GROUP, so
// kRadio1 to kRadio3 exclude one another while kRadioOther stands in a group of its own.
const ControlTemplate kControls[] = {
    {kLabel, ControlKind::Static, SS_LEFT | WS_BORDER, "label", 5, 5, 100, 10},
    {kEdit, ControlKind::Edit, WS_TABSTOP | WS_BORDER, "", 110, 5, 60, 12},
    {kCombo, ControlKind::ComboBox, WS_TABSTOP | CBS_DROPDOWN, "", 175, 5, 60, 60},
    {kCheck, ControlKind::CheckBox, WS_TABSTOP, "&Check", 5, 20, 60, 10},
    {kRadio1, ControlKind::RadioButton, WS_GROUP, "One", 5, 35, 40, 10},
    {kRadio2, ControlKind::RadioButton, 0, "Two", 50, 35, 40, 10},
    {kRadio3, ControlKind::RadioButton, 0, "Three", 95, 35, 40, 10},
    {kRadioOther, ControlKind::RadioButton, WS_GROUP, "Other", 140, 35, 40, 10},
    {kList, ControlKind::ListBox, WS_BORDER | WS_VSCROLL | LBS_USETABSTOPS, "", 5, 50, 230, 80},
    {kDrawn, ControlKind::OwnerDrawButton, WS_TABSTOP, "", 5, 135, 60, 12},
    {kButton, ControlKind::PushButton, WS_TABSTOP, "&Go", 70, 135, 40, 14},
};
const DialogTemplate kDialog = {"QT_TEST_DIALOG", "Qt test dialog", 0, 0, 240, 155, "MS Sans Serif", 8,
                                kControls, std::size(kControls)};

// What the test dialog's procedure saw.
struct Seen {
  // The wParam of each WM_COMMAND, in order of arrival, including those that arrive while another
  // command is still being handled.
  std::vector<WPARAM> commands;
  int paints = 0;
  // Set by the command of kButton; this is what ends the loop in Busy before its deadline.
  bool busyDone = false;
};
// Global because TestProc is a plain function with no pointer to the fixture. SetUp clears it, so
// nothing carries over from one test to the next.
Seen gSeen;

// Both values lie above the control ids, so a posted command can't be taken for a click in
// gSeen.commands.
enum : WPARAM { kCmdBusy = 2000, kCmdPosted = 2001 };

// Stays in a handler, yielding, until a click arrives or a second passes:
// what a run does between its items.
void Busy(HWND dlg) {
  // The deadline keeps a click that never gets through from hanging the test: the loop then ends
  // with busyDone still false.
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  while (!gSeen.busyDone && Clock::now() < deadline) {
    // Invalidating on every turn keeps a paint pending for yield() to let through; TestProc counts
    // the resulting WM_DRAWITEM messages.
    InvalidateRect(GetDlgItem(dlg, kDrawn), nullptr, FALSE);
    yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

LRESULT TestProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM /*lParam*/) {
  switch (msg) {
    case WM_COMMAND:
      // Recorded before Busy is entered, so kCmdBusy stands ahead of the kButton that arrives
      // inside it, although its own handling ends later.
      gSeen.commands.push_back(wParam);
      if (wParam == kButton) gSeen.busyDone = true;
      if (wParam == kCmdBusy) Busy(dlg);
      // The modal loop test expects this 77 back from DialogBoxParam, which tells a regular end
      // from the one its guard timer would force.
      if (wParam == IDCANCEL) EndDialog(dlg, 77);
      break;
    case WM_DRAWITEM:
      ++gSeen.paints;
      break;
    default:
      break;
  }
  return 0;
}

class QtBackendTest : public ::testing::Test {
 protected:
  // App() comes first because Qt can't make widgets before its application object exists. The
  // backend is set before any test calls Open, so the dialog's widgets are made by backend_.
  void SetUp() override {
    App();
    gSeen = Seen{};
    RegisterDialogTemplate(&kDialog);
    SetDialogBackend(&backend_);
  }
  // The dialog goes while backend_ is still the current backend. Only then is the backend unset,
  // since backend_ is a member and dies with the fixture.
  void TearDown() override {
    if (dlg_) DestroyWindow(dlg_);
    SetDialogBackend(nullptr);
  }
  HWND Open() {
    dlg_ = CreateDialogParam(nullptr, kDialog.name, nullptr, TestProc, 0);
    Settle();
    return dlg_;
  }
  template <class T>
  T* W(int id) {
    // The cast gives null when the control's widget is not a T. The tests use the result
    // unchecked, so T has to match the control's kind in kControls.
    return qobject_cast<T*>(QtBackend::WidgetOf(GetDlgItem(dlg_, id)));
  }
  // The last argument travels as a plain LPARAM, so it need not be text: the tab stop test passes
  // an array of int through it.
  LRESULT List(UINT msg, WPARAM wParam, const char* text) {
    return SendDlgItemMessageA(dlg_, kList, msg, wParam, reinterpret_cast<LPARAM>(text));
  }

  QtBackend backend_;
  HWND dlg_ = nullptr;
};

// ---------------------------------------------------------------------------

TEST_F(QtBackendTest, ListBoxIsAViewOverTensOfThousandsOfItems) {
  Open();
  auto* view = W<QListView>(kList);
  QAbstractItemModel* model = view->model();
  int insertions = 0;
  // Connected before the first item is added, so a view that was told of every single item would
  // show up as a count of 65000.
  QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++insertions; });

  constexpr int kItems = 65000;
  for (int i = 0; i < kItems; ++i) {
    List(LB_ADDSTRING, 0, ("page" + std::to_string(i) + ".htm").c_str());
  }
  Settle();
  EXPECT_EQ(model->rowCount(), kItems);
  EXPECT_EQ(insertions, 1);  // the whole burst reached the view as one change
  EXPECT_TRUE(view->viewport()->findChildren<QWidget*>().empty());  // drawn, not one widget each

  // The run's rewrite of an item in place, and its caret near the end.
  List(LB_DELETESTRING, 64000, nullptr);
  // Putting the item back at the index it was deleted from leaves the count and the rows after it
  // as they were.
  List(LB_INSERTSTRING, 64000, "page64000.htm\t404");
  List(LB_SETCARETINDEX, 64000, nullptr);
  List(LB_SETCURSEL, 64000, nullptr);
  Settle();
  EXPECT_EQ(model->index(64000, 0).data().toString(), QStringLiteral("page64000.htm\t404"));
  EXPECT_EQ(view->currentIndex().row(), 64000);
  EXPECT_TRUE(view->viewport()->rect().intersects(view->visualRect(model->index(64000, 0))));
  // The item near the viewport's top left corner lies beyond 63000, so the view really scrolled
  // down to the caret and did not stay at the start.
  EXPECT_EQ(view->indexAt(QPoint(2, 2)).row() > 63000, true);

  List(LB_INSERTSTRING, 0, "first.htm");
  Settle();
  EXPECT_EQ(model->rowCount(), kItems + 1);
  EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("first.htm"));
  // The insertion at 0 moved every later row down by one, so the text checked at 64000 above is
  // now found at 64001.
  EXPECT_EQ(model->index(64001, 0).data().toString(), QStringLiteral("page64000.htm\t404"));

  List(LB_RESETCONTENT, 0, nullptr);
  Settle();
  EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(QtBackendTest, RewritingItemsInPlaceRepaintsTheirRowsOnly) {
  Open();
  auto* view = W<QListView>(kList);
  for (int i = 0; i < 50; ++i) List(LB_ADDSTRING, 0, ("page" + std::to_string(i) + ".htm").c_str());
  Settle();

  // Adds up the area of every paint the viewport gets. Returning false passes the event on, so the
  // view still draws as usual.
  struct Painted : QObject {
    QRegion region;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(e)->region();
      return false;
    }
  } painted;
  view->viewport()->installEventFilter(&painted);
  // A model reset or a layout change would make the view redraw everything. Only dataChanged names
  // the rows affected, so the first two counts must stay at zero.
  int resets = 0, layouts = 0;
  std::vector<std::pair<int, int>> changed;
  QAbstractItemModel* model = view->model();
  QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(model, &QAbstractItemModel::layoutChanged, [&] { ++layouts; });
  QObject::connect(model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& a, const QModelIndex& b) { changed.emplace_back(a.row(), b.row()); });

  // What the run does to annotate an item, twice in one pass.
  for (int row : {5, 2}) {
    List(LB_DELETESTRING, static_cast<WPARAM>(row), nullptr);
    List(LB_INSERTSTRING, static_cast<WPARAM>(row), ("page" + std::to_string(row) + ".htm\tOk").c_str());
  }
  Settle();

  EXPECT_EQ(resets, 0);
  EXPECT_EQ(layouts, 0);
  // Each pair of delete and insert comes out as one change covering a single row, in the order the
  // program made them: 5 first, then 2.
  EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{5, 5}, {2, 2}}));
  const QRegion rows = QRegion(view->visualRect(model->index(2, 0))) + view->visualRect(model->index(5, 0));
  EXPECT_FALSE(painted.region.isEmpty());
  // Taking the two row rectangles away from the painted area must leave nothing. The check before
  // it makes sure that something was painted at all.
  EXPECT_TRUE((painted.region - rows).isEmpty()) << "painted beyond the rewritten rows";
  EXPECT_EQ(model->index(5, 0).data().toString(), QStringLiteral("page5.htm\tOk"));
}

// The first dark column of a row's text.
int FirstInk(const QImage& image, const QRect& row) {
  // Goes column by column from the left, so the first hit is the leftmost one whatever its height.
  // A pixel counts as ink when its lightness is below 100 of 255; a blank row gives -1.
  for (int x = row.left(); x <= row.right(); ++x) {
    for (int y = row.top(); y <= row.bottom(); ++y) {
      if (image.pixelColor(x, y).lightness() < 100) return x;
    }
  }
  return -1;
}

TEST_F(QtBackendTest, TabsLineUpAtTheTabStops) {
  Open();
  const int stop[] = {40};
  List(LB_SETTABSTOPS, 1, reinterpret_cast<const char*>(stop));
  List(LB_ADDSTRING, 0, "x");
  List(LB_ADDSTRING, 0, "\tx");
  List(LB_ADDSTRING, 0, "abc\tx");
  List(LB_ADDSTRING, 0, "a text wider than one stop\tx");
  Settle();
  auto* view = W<QListView>(kList);
  const QImage image = view->viewport()->grab().toImage();
  auto ink = [&](int row) { return FirstInk(image, view->visualRect(view->model()->index(row, 0))); };
  // Starts the search at `from`, past the text before the tab, so that the ink found belongs to
  // the x behind it.
  auto inkAfter = [&](int row, int from) {
    QRect r = view->visualRect(view->model()->index(row, 0));
    r.setLeft(from);
    return FirstInk(image, r);
  };
  // The stop is given as 40 dialog units; the backend's own conversion turns it into pixels, so
  // the test holds for whatever font and scale are in use.
  const int tab = QtBackend::DialogRect(dlg_, 0, 0, 40, 0).width();
  // Where the x of a row without tabs begins, margin and the glyph's own side space included. The
  // other rows end in the same x, so their positions can be compared with this one exactly.
  const int origin = ink(0);
  ASSERT_GE(origin, 0);
  EXPECT_EQ(ink(1), origin + tab);
  // Searching from two pixels ahead of the stop skips the abc but still catches an x that lands
  // slightly too early.
  EXPECT_EQ(inkAfter(2, origin + tab - 2), origin + tab);
  const int wide = QFontMetrics(view->font()).horizontalAdvance(QStringLiteral("a text wider than one stop"));
  ASSERT_GT(wide, tab);
  // The first stop beyond the text. With a tab of 60 pixels and a text 150 wide, 150 / 60 is 2, so
  // the x goes to 3 * 60 = 180. A text exactly 120 wide would also go on to 180.
  const int next = (wide / tab + 1) * tab;
  EXPECT_EQ(inkAfter(3, origin + wide + 1), origin + next);
}

TEST_F(QtBackendTest, WidgetsMirrorTheProgramAndReportTheUser) {
  Open();
  SetWindowText(dlg_, "New title");
  EXPECT_EQ(QtBackend::WindowOf(dlg_)->windowTitle(), QStringLiteral("New title"));

  // A label shows its text as it is, markup and all.
  SetDlgItemText(dlg_, kLabel, "<b>http://host/?a=1&b=2</b>");
  EXPECT_EQ(W<QLabel>(kLabel)->text(), QStringLiteral("<b>http://host/?a=1&b=2</b>"));
  EXPECT_EQ(W<QLabel>(kLabel)->textFormat(), Qt::PlainText);

  CheckDlgButton(dlg_, kCheck, BST_CHECKED);
  EXPECT_TRUE(W<QCheckBox>(kCheck)->isChecked());
  // The program's check has reached the widget, so a click toggles it off, and the program must
  // then read the new state back.
  W<QCheckBox>(kCheck)->click();
  EXPECT_EQ(IsDlgButtonChecked(dlg_, kCheck), BST_UNCHECKED);

  // Radio buttons are exclusive within their group only.
  CheckDlgButton(dlg_, kRadioOther, BST_CHECKED);
  CheckRadioButton(dlg_, kRadio1, kRadio3, kRadio1);
  W<QRadioButton>(kRadio2)->click();
  EXPECT_EQ(IsDlgButtonChecked(dlg_, kRadio1), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg_, kRadio2), BST_CHECKED);
  EXPECT_FALSE(W<QRadioButton>(kRadio1)->isChecked());
  EXPECT_TRUE(W<QRadioButton>(kRadioOther)->isChecked());
  EXPECT_EQ(IsDlgButtonChecked(dlg_, kRadioOther), BST_CHECKED);

  // What the user typed stays in the combo box's field when items arrive.
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_T, Qt::NoModifier, QStringLiteral("typed"));
  // One key event carries the whole word as its text, and the line edit inserts it as if it had
  // been typed.
  QApplication::sendEvent(W<QComboBox>(kCombo)->lineEdit(), &typed);
  SendDlgItemMessageA(dlg_, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("http://history/"));
  EXPECT_EQ(W<QComboBox>(kCombo)->currentText(), QStringLiteral("typed"));
  EXPECT_EQ(W<QComboBox>(kCombo)->itemText(0), QStringLiteral("http://history/"));
  char text[64];
  GetDlgItemText(dlg_, kCombo, text, sizeof text);
  EXPECT_STREQ(text, "typed");

  // A disabled button cannot be clicked.
  EnableWindow(GetDlgItem(dlg_, kButton), FALSE);
  EXPECT_FALSE(W<QPushButton>(kButton)->isEnabled());
  W<QPushButton>(kButton)->click();
  Settle();
  // Only the two clicks on enabled controls sent a command. The program's own CheckDlgButton and
  // CheckRadioButton calls sent none, and neither did the click on the disabled button.
  EXPECT_EQ(gSeen.commands, (std::vector<WPARAM>{kCheck, kRadio2}));

  RECT r;
  GetClientRect(GetDlgItem(dlg_, kList), &r);
  EXPECT_EQ(QSize(r.right, r.bottom), W<QListView>(kList)->size());
}

TEST_F(QtBackendTest, MessageBoxShowsItsTextAsItIs) {
  // A file name is shown as it is named, markup and entities included.
  const char* const kText = "<b>lists</b>/a&amp;b.csv";
  QString shown, title;
  // ShowMessageBox does not return until the box is closed, so the timer must be running
  // beforehand. It fires inside the box's own event loop, reads the box and accepts it.
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    poll.stop();
    title = box->windowTitle();
    const QLabel* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    // A label that would interpret markup yields a different string here, so the comparison below
    // fails even if its raw text were right.
    shown = label && label->textFormat() == Qt::PlainText ? label->text() : QStringLiteral("(markup)");
    box->accept();
  });
  poll.start();
  EXPECT_EQ(backend_.ShowMessageBox(nullptr, kText, "No such <i>file</i>", MB_OK), IDOK);
  EXPECT_EQ(shown.toStdString(), kText);
  EXPECT_EQ(title.toStdString(), "No such <i>file</i>");
}

TEST_F(QtBackendTest, MessageBoxIsWideEnoughForItsTitle) {
  const char* const kTitle = "No such file or directory: /home/someone/lists/links.csv";
  int width = 0;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Waits for the box to be visible, not just active, since its width is read right after.
    if (box == nullptr || !box->isVisible()) return;
    poll.stop();
    width = box->width();
    box->accept();
  });
  poll.start();
  // The text is a single character, so the width can't come from it: only the title can make the
  // box this wide.
  backend_.ShowMessageBox(nullptr, "1", kTitle, MB_OK);
  // The title, and beside it a title bar's icon and buttons.
  const int bar = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
  EXPECT_GE(width, QFontMetrics(QApplication::font()).horizontalAdvance(QString::fromUtf8(kTitle)) + 3 * bar);
}

TEST_F(QtBackendTest, YieldLetsClicksAndPaintsThroughWhileTheProgramIsBusy) {
  Open();
  // The timer can fire only when events are processed. At 50 ms the busy handler holds this
  // thread, so the click gets through by way of yield() alone.
  QTimer::singleShot(50, W<QPushButton>(kButton), [this] { W<QPushButton>(kButton)->click(); });
  PostMessage(dlg_, WM_COMMAND, kCmdBusy, 0);
  const auto start = Clock::now();
  Settle();  // the busy handler runs in here, until the click reaches it
  EXPECT_TRUE(gSeen.busyDone);
  // Busy gives up after a full second, so an end within 900 ms means that the click ended it and
  // not the deadline.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_GT(gSeen.paints, 1);
  EXPECT_EQ(gSeen.commands, (std::vector<WPARAM>{kCmdBusy, kButton}));
}

TEST_F(QtBackendTest, MessagesPostedFromAnotherThreadDriveTheModalLoop) {
  // Static because proc must convert to a plain function pointer, and a lambda that captures
  // locals can't.
  static std::thread poster;
  static HWND created;
  auto proc = [](HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    // The thread starts here because this is where the dialog's handle is first known:
    // DialogBoxParam returns only once the dialog has ended. The 30 ms give the modal loop time to
    // start waiting.
    if (msg == WM_INITDIALOG) {
      created = dlg;
      poster = std::thread([dlg] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        PostMessage(dlg, WM_COMMAND, kCmdPosted, 0);
        PostMessage(dlg, WM_COMMAND, IDCANCEL, 0);
      });
      return 0;
    }
    return TestProc(dlg, msg, wParam, lParam);
  };
  // A loop that never ends would be ended here, with another result.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { EndDialog(created, -2); });
  guard.start(5000);
  EXPECT_EQ(DialogBoxParam(nullptr, kDialog.name, nullptr, proc, 0), 77);
  // Without the join, the next assignment to this thread object, or its destruction, would
  // terminate the process.
  poster.join();
  EXPECT_EQ(gSeen.commands, (std::vector<WPARAM>{kCmdPosted, IDCANCEL}));
}

// ---------------------------------------------------------------------------
// The shell calls, against programs of the test's own on PATH.

class ShellCalls : public QtBackendTest {
 protected:
  // PATH is replaced, not extended, so no opener or editor installed on the machine can be found
  // and the results depend on the fakes alone.
  void SetUp() override {
    QtBackendTest::SetUp();
    bin_ = dir_.File("bin");
    ASSERT_EQ(::mkdir(bin_.c_str(), 0700), 0);
    ASSERT_EQ(::setenv("PATH", bin_.c_str(), 1), 0);
  }
  // A program that writes its arguments, one a line, to <its name>.args.
  void Fake(const std::string& name) {
    const std::string path = bin_ + "/" + name;
    const std::string out = dir_.File(name + ".args");
    // The arguments go to a .tmp file that is then renamed, so ArgsOf never sees a half-written
    // one. The mv needs its full path because PATH holds nothing but the fakes.
    ASSERT_TRUE(testsupport::WriteWholeFile(
        path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out +
                  ".tmp'\n/bin/mv '" + out + ".tmp' '" + out + "'\n"));
    ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
  }
  // The arguments the fake program `name` was started with.
  std::string ArgsOf(const std::string& name) {
    const std::string file = dir_.File(name + ".args");
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // The program runs as a process of its own, so its output may appear after the call that
    // started it has returned. The wait ends after 10 seconds at most.
    while (::access(file.c_str(), F_OK) != 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return testsupport::ReadWholeFile(file);
  }

  testsupport::TempDir dir_;
  std::string bin_;
  testsupport::SavedEnv savedPath_{"PATH"};
};

TEST_F(ShellCalls, TheFileIsOneArgumentAndNoShellRunsIt) {
  // A shell would split this name at the space and the semicolon and run the touch, leaving a file
  // called pwned behind.
  const std::string file = dir_.File("report 1;$(touch pwned).LOG");
  // The two calls draw their line differently: ShellOpen succeeds above 32, Exec above 31.
  EXPECT_LE(backend_.ShellOpen(nullptr, "open", file.c_str()), 32);  // no xdg-open yet
  EXPECT_LE(backend_.Exec(("NOTEPAD " + file).c_str()), 31u);         // nor an editor

  Fake("xdg-open");
  Fake("mousepad");
  Fake("kate");
  EXPECT_GT(backend_.ShellOpen(nullptr, "open", file.c_str()), 32);
  EXPECT_EQ(ArgsOf("xdg-open"), file + "\n");
  EXPECT_GT(backend_.Exec(("NOTEPAD " + file).c_str()), 31u);
  EXPECT_EQ(ArgsOf("mousepad"), file + "\n");  // the first of the usual editors installed
  // A touch would have written to the current directory, so both that and the test's own directory
  // are checked.
  EXPECT_NE(::access(dir_.File("pwned").c_str(), F_OK), 0);
  EXPECT_NE(::access("pwned", F_OK), 0);

  // With the fakes in place these still fail: a verb other than open, a command other than
  // NOTEPAD, and NOTEPAD without a file.
  EXPECT_LE(backend_.ShellOpen(nullptr, "print", file.c_str()), 32);
  EXPECT_LE(backend_.Exec(("calc " + file).c_str()), 31u);
  EXPECT_LE(backend_.Exec("NOTEPAD "), 31u);
  // kate was there to be found but never ran, as mousepad was chosen ahead of it.
  EXPECT_NE(::access(dir_.File("kate.args").c_str(), F_OK), 0);
}

TEST_F(ShellCalls, AddressesReachTheLauncherEncoded) {
  // A launcher may pass an address on through a command line of its own
  // (xdg-open with $BROWSER splits it at blanks): blanks, quotes, controls
  // and bytes above 0x7F are percent-encoded; what a URI allows stays, '%'
  // and '?' too. A file name is no address and stays as it is.
  Fake("xdg-open");
  struct Case {
    std::string given, handed;
  } const cases[] = {
      {"http://127.0.0.1/a b/c\td\"e'f`g", "http://127.0.0.1/a%20b/c%09d%22e%27f%60g"},
      {"https://example.org/x?q=1&r=%41#top", "https://example.org/x?q=1&r=%41#top"},
      {"http://h/\x1b]0;t\x07\x7f", "http://h/%1B]0;t%07%7F"},
      {"http://h/caf\xC3\xA9\xE2\x80\xAE\xC2\x9B", "http://h/caf%C3%A9%E2%80%AE%C2%9B"},
      {"mailto:someone@example.org", "mailto:someone@example.org"},
      {dir_.File("my report.LOG"), dir_.File("my report.LOG")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    ::unlink(dir_.File("xdg-open.args").c_str());
    EXPECT_GT(backend_.ShellOpen(nullptr, "open", c.given.c_str()), 32);
    EXPECT_EQ(ArgsOf("xdg-open"), c.handed + "\n");
  }
}

}  // namespace
