// The dialog layer on the headless backend: a small dialog of our own, its
// controls, the messages to them, the queue across threads, and the shell
// calls the backend records.
#include "platform/dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog/dialog-headless.h"
#include "platform/gdi.h"

namespace {

using namespace plat;

// The three radio buttons have consecutive ids because CheckRadioButton works on a range of ids.
// kRadioOther comes right after that range, so a range running one too far would be noticed.
enum : int {
  kEdit = 100,
  kCombo = 101,
  kCheckA = 102,
  kCheckB = 103,
  kRadio1 = 110,
  kRadio2 = 111,
  kRadio3 = 112,
  kRadioOther = 113,
  kList = 120,
};

// The order counts: BuildsTheControlsOfTheTemplate compares control i of the dialog with entry i.
// Both labels share IDC_STATIC on purpose, to show which one a lookup by id finds.
const ControlTemplate kControls[] = {
    {IDC_STATIC, ControlKind::Static, SS_LEFT, "First", 5, 5, 40, 8},
    {kEdit, ControlKind::Edit, WS_TABSTOP | ES_AUTOHSCROLL, "start", 50, 5, 100, 12},
    {IDC_STATIC, ControlKind::Static, SS_RIGHT, "Second", 5, 20, 40, 8},
    {kCombo, ControlKind::ComboBox, WS_TABSTOP | CBS_DROPDOWN, "", 50, 20, 100, 60},
    {kCheckA, ControlKind::CheckBox, WS_TABSTOP, "Check A", 5, 35, 60, 10},
    {kCheckB, ControlKind::CheckBox, WS_TABSTOP, "Check B", 70, 35, 60, 10},
    {kRadio1, ControlKind::RadioButton, WS_TABSTOP | WS_GROUP, "One", 5, 50, 30, 10},
    {kRadio2, ControlKind::RadioButton, 0, "Two", 40, 50, 30, 10},
    {kRadio3, ControlKind::RadioButton, 0, "Three", 75, 50, 30, 10},
    {kRadioOther, ControlKind::RadioButton, WS_GROUP, "Other", 110, 50, 30, 10},
    {kList, ControlKind::ListBox, WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_USETABSTOPS,
     "", 5, 65, 11, 51},
    {IDOK, ControlKind::DefPushButton, WS_TABSTOP, "&Start", 150, 80, 40, 14},
    {IDCANCEL, ControlKind::PushButton, WS_TABSTOP, "&Quit", 150, 95, 40, 14},
};
// Tests compare the address of this object with what the dialog layer returns, so it must stay one
// object that outlives the dialogs.
const DialogTemplate kDialog = {"TEST_DIALOG", "Test dialog", 0, 0, 200, 100, "MS Sans Serif", 8,
                                kControls, std::size(kControls)};

/// The headless backend, also writing down what it is told.
class RecordingBackend : public HeadlessBackend {
 public:
  void Created(HWND) override { log.push_back("created"); }
  void Destroyed(HWND) override { log.push_back("destroyed"); }
  // Entries have the form "text 100", the kind of change and then the control's id. The tests
  // compare whole lists of them, so a change of wording here breaks the expectations below.
  void TextChanged(HWND c) override { log.push_back("text " + Id(c)); }
  void CheckChanged(HWND c) override { log.push_back("check " + Id(c)); }
  void EnableChanged(HWND c) override { log.push_back("enable " + Id(c)); }
  void ListChanged(HWND c, ListChange what, int index) override {
    // Indexed by the numeric value of ListChange, so the names must stay in the order of that
    // enumeration and cover all its values.
    static const char* const kNames[] = {"added", "inserted", "deleted",
                                         "reset", "changed",  "selection"};
    log.push_back("list " + Id(c) + " " + kNames[static_cast<int>(what)] + " " +
                  std::to_string(index));
  }
  // Uses the id and not the handle, since a handle differs from run to run.
  static std::string Id(HWND c) { return std::to_string(GetDlgCtrlID(c)); }

  // TestProc writes here too, through gLog, so calls to the backend and messages to the procedure
  // appear in one common order.
  std::vector<std::string> log;
};

// The dialog procedure's side of the tests.
std::vector<std::string>* gLog;
// Started by TestProc and joined by the test that asked for it. It must be joined before the next
// start, since assigning to a thread that is still joinable ends the program.
std::thread gPoster;

enum : WPARAM { kCmdDrain = 1000, kCmdPosted = 1001, kCmdFromThread = 5 };
// Passed as the creation parameter, this value makes TestProc start the posting thread; with other
// values it only logs.
constexpr LPARAM kStartPoster = 99;

// Posts from another thread, as the HTTP server thread and the signal
// watcher do: a command, then Quit.
void PostFromThread(HWND dlg) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let GetMessage wait
  // The command has to go first: the second message ends the dialog, and the test expects to see
  // both handled in this order.
  PostMessage(dlg, WM_COMMAND, kCmdFromThread, 0);
  PostMessage(dlg, WM_COMMAND, IDCANCEL, 0);
}

// Logs what it receives, and its return values are chosen so that the tests can recognise them: 7
// from the drain, 77 as the result of the dialog.
LRESULT TestProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    gLog->push_back("init " + std::to_string(lParam));
    // Started only now because the thread needs the dialog's handle, which exists by the time this
    // message arrives.
    if (lParam == kStartPoster) gPoster = std::thread(PostFromThread, dlg);
    return TRUE;
  }
  if (msg != WM_COMMAND) return 0;
  switch (wParam) {
    case kCmdDrain: {  // a long command that keeps the window alive
      gLog->push_back("drain begin");
      // Posted before the loop starts, so the drain has a message to find. Its entry must appear
      // between "drain begin" and "drain end".
      PostMessage(dlg, WM_COMMAND, kCmdPosted, 0);
      MSG m;
      // PeekMessage returns at once when the queue is empty, which ends the loop. GetMessage would
      // wait there for another message.
      while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
      gLog->push_back("drain end");
      return 7;
    }
    case IDCANCEL:
      gLog->push_back("quit");
      // Sets the result that DialogBoxParam returns, 77, which differs from the -1 of a dialog
      // that could not be made.
      EndDialog(dlg, 77);
      return 0;
    default:
      gLog->push_back("command " + std::to_string(wParam));
      return 0;
  }
}

// Gives each test its own recording backend and an open, modeless dialog. Tests that destroy the
// dialog themselves must set dlg_ to null, or TearDown would destroy it again.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDialogTemplate(&kDialog);
    SetDialogBackend(&backend_);
    // Must be set before the dialog is made, because WM_INITDIALOG arrives during creation and
    // TestProc writes through this pointer.
    gLog = &backend_.log;
    dlg_ = CreateDialogParam(nullptr, "TEST_DIALOG", nullptr, TestProc, 1234);
    ASSERT_NE(dlg_, nullptr);
    // Drops the entries of the creation, "created" and "init 1234", so a test sees only what it
    // caused itself.
    backend_.log.clear();
  }
  void TearDown() override {
    // Comes before the backend and the log are detached, since destroying the dialog still reports
    // to the backend.
    if (dlg_) DestroyWindow(dlg_);
    MSG m;
    // Empties the queue of messages that a test left behind, so they cannot turn up in the next
    // test.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    SetDialogBackend(nullptr);
    gLog = nullptr;
  }
  // Returns at most 255 characters, because the buffer of 256 also holds the terminator.
  std::string Text(int id) {
    char buf[256];
    GetDlgItemText(dlg_, id, buf, static_cast<int>(std::size(buf)));
    return buf;
  }
  LRESULT Send(int id, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendDlgItemMessageA(dlg_, id, msg, wParam, lParam);
  }
  LRESULT SendText(int id, UINT msg, WPARAM wParam, const char* text) {
    return Send(id, msg, wParam, reinterpret_cast<LPARAM>(text));
  }

  RecordingBackend backend_;
  HWND dlg_ = nullptr;
};

TEST_F(DialogTest, BuildsTheControlsOfTheTemplate) {
  // An ASSERT, because the loop below takes the template's count for granted when it fetches
  // controls by index.
  ASSERT_EQ(GetControlCount(dlg_), std::size(kControls));
  for (size_t i = 0; i < std::size(kControls); ++i) {
    ControlInfo info = GetControlInfo(GetControlAt(dlg_, i));
    EXPECT_EQ(info.id, kControls[i].id) << i;
    EXPECT_EQ(info.kind, kControls[i].kind) << i;
    EXPECT_STREQ(info.text, kControls[i].text) << i;
    EXPECT_EQ(info.cx, kControls[i].cx) << i;
    EXPECT_TRUE(info.enabled) << i;
  }
  // The index just past the last control gives null.
  EXPECT_EQ(GetControlAt(dlg_, std::size(kControls)), nullptr);
  EXPECT_EQ(GetDialogTemplateOf(dlg_), &kDialog);
  // The name is registered in capitals, so this shows that the lookup ignores case.
  EXPECT_EQ(FindDialogTemplate("test_dialog"), &kDialog);
  EXPECT_EQ(FindDialogTemplate("NO_SUCH"), nullptr);

  HWND label = GetDlgItem(dlg_, IDC_STATIC);  // the first of the shared id
  EXPECT_STREQ(GetControlInfo(label).text, "First");
  EXPECT_EQ(GetParent(label), dlg_);
  EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dlg_, kList)), kList);
  EXPECT_EQ(GetDlgItem(dlg_, 999), nullptr);
  char title[32];
  EXPECT_EQ(GetWindowText(dlg_, title, static_cast<int>(std::size(title))), 11);
  EXPECT_STREQ(title, "Test dialog");

  // A fixed scale of 3/2 pixels per unit across and 13/8 down, rounded.
  RECT r{};
  ASSERT_TRUE(GetClientRect(dlg_, &r));
  // 200 units across times 3/2 give exactly 300. Down, 100 times 13/8 is 162.5, which is rounded
  // up to 163.
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 163);
  ASSERT_TRUE(GetClientRect(GetDlgItem(dlg_, kList), &r));
  // The odd size of the list box tests the rounding: 11 times 3/2 is 16.5 and becomes 17, and 51
  // times 13/8 is 82.875 and becomes 83.
  EXPECT_EQ(r.right, 17);
  EXPECT_EQ(r.bottom, 83);
}

TEST_F(DialogTest, InitDialogFollowsCreationAndCarriesTheParam) {
  HWND second = CreateDialogParam(nullptr, "TEST_DIALOG", dlg_, TestProc, 42);
  ASSERT_NE(second, nullptr);
  // The backend hears of the dialog before the procedure runs, so it already knows the controls
  // when WM_INITDIALOG starts to change them.
  EXPECT_EQ(backend_.log, (std::vector<std::string>{"created", "init 42"}));
  EXPECT_EQ(GetParent(second), dlg_);
  EXPECT_TRUE(DestroyWindow(second));
  EXPECT_EQ(CreateDialogParam(nullptr, "NO_SUCH", nullptr, TestProc, 0), nullptr);
  // Failure is reported differently by the two calls: null where a handle is expected, -1 where a
  // dialog result is.
  EXPECT_EQ(DialogBoxParam(nullptr, "NO_SUCH", nullptr, TestProc, 0), -1);
}

TEST_F(DialogTest, SendMessageRunsTheProcedureAtOnceAndReentrantly) {
  // The 7 is the procedure's own return value, which shows that SendMessage called it directly and
  // did not go through the queue.
  EXPECT_EQ(SendMessage(dlg_, WM_COMMAND, kCmdDrain, 0), 7);
  // The message posted inside the command is handled inside it, by its drain.
  EXPECT_EQ(backend_.log,
            (std::vector<std::string>{"drain begin", "command 1001", "drain end"}));
  // No control has the id 0, and the answer 7 shows that such a message reaches the dialog itself.
  EXPECT_EQ(SendDlgItemMessageA(dlg_, 0, WM_COMMAND, kCmdDrain, 0), 7);
}

// Three messages are queued and then taken out of order by filters; what remains must still come
// out as it was posted.
TEST_F(DialogTest, QueueIsFifoAndPeekCanLookWithoutTaking) {
  HWND list = GetDlgItem(dlg_, kList);
  PostMessage(dlg_, WM_COMMAND, 1, 0);
  PostMessage(list, LB_GETCOUNT, 0, 0);
  PostMessage(dlg_, WM_CLOSE, 0, 0);
  MSG m{};
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_COMMAND);
  // Takes the third message although two older ones are waiting, and leaves those in place.
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE));  // range filter
  EXPECT_EQ(m.message, WM_CLOSE);
  ASSERT_TRUE(PeekMessage(&m, list, 0, 0, PM_REMOVE));  // window filter
  EXPECT_EQ(m.hwnd, list);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  // The first message comes last. It is still here because the look with PM_NOREMOVE did not take
  // it.
  EXPECT_EQ(m.wParam, 1u);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(DialogTest, DestroyWindowDropsItsQueuedMessages) {
  HWND list = GetDlgItem(dlg_, kList);
  PostMessage(dlg_, WM_COMMAND, 1, 0);
  PostMessage(list, LB_RESETCONTENT, 0, 0);
  // Belongs to no window, so it must outlive the dialog. The messages to the dialog and to its
  // list box must not.
  PostMessage(nullptr, WM_NULL, 3, 0);
  ASSERT_TRUE(DestroyWindow(dlg_));
  // The old handle is kept to try the calls on a window that is gone, while dlg_ is cleared so
  // that TearDown leaves it alone.
  HWND gone = dlg_;
  dlg_ = nullptr;
  EXPECT_EQ(backend_.log, (std::vector<std::string>{"destroyed"}));
  MSG m{};
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  // From here on each call gets the stale handle and must answer with failure, or 0, without
  // reaching the procedure.
  EXPECT_FALSE(PostMessage(gone, WM_COMMAND, 1, 0));
  EXPECT_EQ(SendMessage(gone, WM_COMMAND, kCmdDrain, 0), 0);
  EXPECT_EQ(GetDlgItem(gone, kList), nullptr);
  EXPECT_FALSE(DestroyWindow(gone));
  LRESULT result = 0;
  // A destroyed dialog counts as ended, with the result -1.
  EXPECT_TRUE(DialogEnded(gone, &result));
  EXPECT_EQ(result, -1);
}

TEST_F(DialogTest, DestroyedControlsTakeTheirDrawingWithThem) {
  // A control made later may come at the same address: it must not start
  // with the drawing of one that went away.
  HWND other = CreateDialogParam(nullptr, "TEST_DIALOG", nullptr, TestProc, 0);
  ASSERT_NE(other, nullptr);
  HWND button = GetDlgItem(other, IDOK);
  // Draws one rectangle on the button, so there is a recorded drawing whose disappearance can be
  // checked.
  HDC dc = GetDC(button);
  Rectangle(dc, 0, 0, 10, 10);
  ReleaseDC(button, dc);
  ASSERT_EQ(LastDrawing(button).size(), 1u);
  DestroyWindow(other);
  EXPECT_TRUE(LastDrawing(button).empty());
}

TEST_F(DialogTest, TextGettersCopyAtMostMaxMinusOne) {
  // A null text means that the getter must leave the buffer untouched, as with a size of 0 or
  // below. With a size of 1 there is room for the terminator only, so the text is empty.
  struct Case {
    int max;
    int want;
    const char* text;
  };
  // The control holds "hello": a size of 4 leaves room for "hel" and the terminator, 6 is the
  // first that fits the whole text, and 7 must change nothing more.
  const Case cases[] = {
      {-1, 0, nullptr}, {0, 0, nullptr}, {1, 0, ""},        {4, 3, "hel"},
      {5, 4, "hell"},   {6, 5, "hello"}, {7, 5, "hello"},
  };
  HWND edit = GetDlgItem(dlg_, kEdit);
  using Getter = int (*)(HWND dlg, HWND ctl, char* buf, int max);
  // The three ways to read a text go through the same table, so they cannot drift apart. None of
  // the lambdas captures anything, which lets them convert to plain function pointers.
  const Getter getters[] = {
      [](HWND d, HWND, char* b, int m) { return static_cast<int>(GetDlgItemText(d, kEdit, b, m)); },
      [](HWND, HWND c, char* b, int m) { return GetWindowText(c, b, m); },
      [](HWND, HWND c, char* b, int m) {
        // WPARAM is unsigned, so a size of -1 would arrive as a huge number. It is passed as 0
        // instead.
        return static_cast<int>(SendMessage(c, WM_GETTEXT, static_cast<WPARAM>(m < 0 ? 0 : m),
                                            reinterpret_cast<LPARAM>(b)));
      },
  };
  ASSERT_TRUE(SetDlgItemText(dlg_, kEdit, "hello"));
  EXPECT_EQ(backend_.log, (std::vector<std::string>{"text 100"}));
  EXPECT_EQ(Send(kEdit, WM_GETTEXTLENGTH), 5);
  for (size_t g = 0; g < std::size(getters); ++g) {
    for (const auto& c : cases) {
      char buf[16];
      // The filling makes each byte written visible, including one beyond the allowed size.
      std::memset(buf, '#', sizeof buf);
      EXPECT_EQ(getters[g](dlg_, edit, buf, c.max), c.want) << "getter " << g << " max " << c.max;
      if (c.text) {
        EXPECT_STREQ(buf, c.text) << "getter " << g << " max " << c.max;
        // The first byte past the allowed size must still be the filling. The largest size is 7,
        // so the index stays inside the 16 bytes.
        EXPECT_EQ(buf[c.max], '#') << "wrote past max " << c.max;
      } else {
        EXPECT_EQ(buf[0], '#') << "wrote with max " << c.max;
      }
    }
  }
  char buf[8] = "#######";
  EXPECT_EQ(GetDlgItemText(dlg_, 999, buf, 8), 0u);  // no such control
  // A failed read still ends the text at its first byte, so a caller never sees what was in the
  // buffer before.
  EXPECT_STREQ(buf, "");
  SendText(kEdit, WM_SETTEXT, 0, "set by message");
  EXPECT_EQ(Text(kEdit), "set by message");
}

TEST_F(DialogTest, ComboBoxKeepsItsEditTextApartFromItsList) {
  EXPECT_EQ(SendText(kCombo, CB_ADDSTRING, 0, "http://one/"), 0);
  EXPECT_EQ(SendText(kCombo, CB_ADDSTRING, 0, "http://Two/"), 1);
  EXPECT_EQ(SendText(kCombo, CB_ADDSTRING, 0, "ftp://x"), 2);
  SetDlgItemText(dlg_, kCombo, "typed");
  EXPECT_EQ(Text(kCombo), "typed");
  EXPECT_EQ(Send(kCombo, CB_GETCOUNT), 3);
  // Typed text is not a selection, even when the list has items.
  EXPECT_EQ(Send(kCombo, CB_GETCURSEL), CB_ERR);

  EXPECT_EQ(Send(kCombo, CB_SETCURSEL, 1), 1);
  EXPECT_EQ(Text(kCombo), "http://Two/");
  EXPECT_EQ(Send(kCombo, CB_GETCURSEL), 1);
  // Clearing the selection with -1 answers CB_ERR although it works, so the return value alone
  // does not tell success from failure. The edit text is cleared with it.
  EXPECT_EQ(Send(kCombo, CB_SETCURSEL, static_cast<WPARAM>(-1)), CB_ERR);
  EXPECT_EQ(Text(kCombo), "");
  EXPECT_EQ(Send(kCombo, CB_GETCURSEL), CB_ERR);
  // Selects an item first, so that the clearing by the invalid index 3 can be seen.
  Send(kCombo, CB_SETCURSEL, 0);
  EXPECT_EQ(Send(kCombo, CB_SETCURSEL, 3), CB_ERR);  // past the end: cleared as well
  EXPECT_EQ(Text(kCombo), "");
  EXPECT_EQ(Send(kCombo, CB_GETCURSEL), CB_ERR);

  char buf[16];
  EXPECT_EQ(Send(kCombo, CB_GETLBTEXTLEN, 0), 11);
  EXPECT_EQ(Send(kCombo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(buf)), 7);
  EXPECT_STREQ(buf, "ftp://x");
  EXPECT_EQ(Send(kCombo, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(buf)), CB_ERR);
  EXPECT_EQ(Send(kCombo, CB_GETLBTEXTLEN, 3), CB_ERR);

  struct Case {
    const char* text;
    int start;
    LRESULT want;
  };
  const Case finds[] = {
      {"HTTP://", -1, 0}, {"http://t", -1, 1}, {"http://", 0, 1},
      {"http://", 1, 0},  {"x", -1, CB_ERR},   {"ftp://x/", -1, CB_ERR},
  };
  for (const auto& f : finds) {
    EXPECT_EQ(SendText(kCombo, CB_FINDSTRING, static_cast<WPARAM>(f.start), f.text), f.want)
        << f.text << " from " << f.start;
  }
}

TEST_F(DialogTest, CheckBoxesRadioButtonsAndEnabling) {
  EXPECT_TRUE(CheckDlgButton(dlg_, kCheckA, BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dlg_, kCheckA), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg_, kCheckB), BST_UNCHECKED);
  CheckDlgButton(dlg_, kCheckA, BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg_, kCheckA), BST_UNCHECKED);
  EXPECT_FALSE(CheckDlgButton(dlg_, 999, BST_CHECKED));

  CheckDlgButton(dlg_, kCheckB, BST_CHECKED);
  CheckDlgButton(dlg_, kRadioOther, BST_CHECKED);
  // Ends with the first button, so each pick has to clear one set before it, in both directions of
  // the range.
  for (int pick : {kRadio2, kRadio3, kRadio1}) {
    EXPECT_TRUE(CheckRadioButton(dlg_, kRadio1, kRadio3, pick));
    for (int id : {kRadio1, kRadio2, kRadio3}) {
      EXPECT_EQ(IsDlgButtonChecked(dlg_, id), id == pick ? BST_CHECKED : BST_UNCHECKED)
          << "picked " << pick << ", button " << id;
    }
  }
  EXPECT_EQ(IsDlgButtonChecked(dlg_, kRadioOther), BST_CHECKED);  // outside the range
  EXPECT_EQ(IsDlgButtonChecked(dlg_, kCheckB), BST_CHECKED);

  // EnableWindow answers whether the window was disabled before.
  HWND ok = GetDlgItem(dlg_, IDOK);
  struct Step {
    BOOL enable;
    bool wasDisabled;
  };
  // Follows one button through four calls. The second FALSE and the second TRUE change nothing,
  // yet the answer must still describe the state before the call.
  const Step steps[] = {{FALSE, false}, {FALSE, true}, {TRUE, true}, {TRUE, false}};
  for (const auto& s : steps) {
    EXPECT_EQ(EnableWindow(ok, s.enable) != FALSE, s.wasDisabled);
    EXPECT_EQ(IsWindowEnabled(ok) != FALSE, s.enable != FALSE);
  }
  // All four calls reach the backend, also the two that left the state as it was. IDOK is 1, hence
  // "enable 1".
  std::vector<std::string> tail(backend_.log.end() - 4, backend_.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>(4, "enable 1")));
}

TEST_F(DialogTest, ListBoxMessagesReachTheStore) {
  EXPECT_EQ(SendText(kList, LB_ADDSTRING, 0, "a.htm"), 0);
  EXPECT_EQ(SendText(kList, LB_ADDSTRING, 0, "b.htm"), 1);
  // An insert position of -1 appends, so the new item gets index 2.
  EXPECT_EQ(SendText(kList, LB_INSERTSTRING, static_cast<WPARAM>(-1), "c.htm"), 2);
  EXPECT_EQ(Send(kList, LB_SETITEMDATA, 1, static_cast<LPARAM>(0xFFFF0000u)), TRUE);
  // The value has its highest 32-bit set. Passed through a signed 32-bit number it would come back
  // negative and could be taken for an error.
  EXPECT_EQ(Send(kList, LB_GETITEMDATA, 1), static_cast<LRESULT>(0xFFFF0000u));  // not negative
  EXPECT_EQ(Send(kList, LB_GETCOUNT), 3);
  // LB_FINDSTRING accepts a beginning in any case, so "B.H" finds "b.htm". LB_FINDADDRESS on the
  // next line refuses even "b.h", since it wants the whole address.
  EXPECT_EQ(SendText(kList, LB_FINDSTRING, static_cast<WPARAM>(-1), "B.H"), 1);
  EXPECT_EQ(SendText(kList, LB_FINDADDRESS, static_cast<WPARAM>(-1), "b.h"), LB_ERR);

  // LB_GETTEXT needs exactly the length and a terminator.
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(Send(kList, LB_GETTEXTLEN, 2), 5);
  EXPECT_EQ(Send(kList, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(buf)), 5);
  EXPECT_STREQ(buf, "c.htm");
  // Five characters and the terminator fill bytes 0 to 5, so byte 6 must keep the filling.
  EXPECT_EQ(buf[6], '#');

  // With three items, 3 is the first invalid index, which would slip through if a bounds check
  // were off by one.
  for (UINT msg : {LB_GETTEXTLEN, LB_GETITEMDATA, LB_SETITEMDATA, LB_DELETESTRING, LB_SETCURSEL,
                   LB_SETCARETINDEX}) {
    EXPECT_EQ(Send(kList, msg, 3, 0), LB_ERR) << "message " << msg;
  }
  EXPECT_EQ(Send(kList, LB_GETTEXT, 3, reinterpret_cast<LPARAM>(buf)), LB_ERR);
  EXPECT_EQ(Send(kList, LB_GETTEXT, 0, 0), LB_ERR);  // no buffer

  EXPECT_EQ(Send(kList, LB_SETCURSEL, 1), 1);
  EXPECT_EQ(Send(kList, LB_GETCURSEL), 1);
  EXPECT_EQ(ListSelection(GetDlgItem(dlg_, kList)), 1);
  EXPECT_EQ(Send(kList, LB_SETCARETINDEX, 2, 0), 0);
  EXPECT_EQ(Send(kList, LB_SETCURSEL, static_cast<WPARAM>(-1)), LB_ERR);  // cleared all the same
  EXPECT_EQ(Send(kList, LB_GETCURSEL), LB_ERR);

  const int stops[] = {290};
  EXPECT_EQ(Send(kList, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(stops)), TRUE);
  EXPECT_EQ(ListTabStop(GetDlgItem(dlg_, kList)), 290);
  // Setting the tab stops moves the text of the items, so the list box is marked for repainting,
  // once.
  EXPECT_EQ(backend_.invalidations[kList], 1);
  EXPECT_EQ(Send(kList, LB_SETTABSTOPS, 1, 0), FALSE);

  // The annotation of item 1 reaches the backend as one change.
  backend_.log.clear();
  // The item's number has to be read before the item is deleted, because it goes away with it.
  uint32_t datum = static_cast<uint32_t>(Send(kList, LB_GETITEMDATA, 1));
  EXPECT_EQ(Send(kList, LB_DELETESTRING, 1), 2);
  SendText(kList, LB_INSERTSTRING, 1, "b.htm\tOk");
  // Puts the number back with its lowest bit set, 0xFFFF0001. Delete, insert and this message
  // together make the single "changed" entry expected below.
  Send(kList, LB_SETITEMDATA, 1, static_cast<LPARAM>(datum | 1));
  EXPECT_EQ(backend_.log, (std::vector<std::string>{"list 120 changed 1"}));
  HWND list = GetDlgItem(dlg_, kList);
  EXPECT_EQ(ListItemCount(list), 3);
  EXPECT_STREQ(ListItemText(list, 1), "b.htm\tOk");
  // An index past the end gives an empty text and not null, so callers can use the result as it
  // is.
  EXPECT_STREQ(ListItemText(list, 3), "");
  // The address ends at the tab: "b.htm" finds "b.htm\tOk", whatever note follows. Unlike
  // LB_FINDSTRING, case counts here.
  EXPECT_EQ(SendText(kList, LB_FINDADDRESS, 0, "b.htm"), 1);
  EXPECT_EQ(SendText(kList, LB_FINDADDRESS, 0, "B.HTM"), LB_ERR);

  Send(kList, LB_RESETCONTENT);
  EXPECT_EQ(Send(kList, LB_GETCOUNT), 0);
  // A reset concerns no single item, so it is reported with the index -1.
  EXPECT_EQ(backend_.log.back(), "list 120 reset -1");
}

// The User functions carry what the user did from the backend to the program's side. Reporting it
// back would set the widget again while the user is working with it.
TEST_F(DialogTest, UserChangesDoNotEchoToTheBackend) {
  SendText(kCombo, CB_ADDSTRING, 0, "picked");
  SendText(kList, LB_ADDSTRING, 0, "x");
  backend_.log.clear();
  UserSetText(GetDlgItem(dlg_, kEdit), "typed");
  UserSetCheck(GetDlgItem(dlg_, kCheckA), BST_CHECKED);
  UserSetSelection(GetDlgItem(dlg_, kList), 0);
  UserSetSelection(GetDlgItem(dlg_, kCombo), 0);
  EXPECT_EQ(Text(kEdit), "typed");
  EXPECT_EQ(IsDlgButtonChecked(dlg_, kCheckA), BST_CHECKED);
  EXPECT_EQ(Send(kList, LB_GETCURSEL), 0);
  // Picking an item from the combo box also copies its text into the edit field.
  EXPECT_EQ(Text(kCombo), "picked");
  EXPECT_TRUE(backend_.log.empty());
}

TEST_F(DialogTest, ShellCallsAreRecordedAndAnswered) {
  EXPECT_EQ(MessageBox(dlg_, "Report written", "Lintrove", MB_OK), IDOK);
  // From here on message boxes are also printed to stderr, as the caption, a colon and the text.
  // They are still recorded, so two are expected below.
  backend_.printMessageBoxes = true;
  testing::internal::CaptureStderr();
  MessageBox(dlg_, "printed", "Caption", MB_OK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption: printed\n");
  ASSERT_EQ(backend_.messageBoxes.size(), 2u);
  EXPECT_EQ(backend_.messageBoxes[0].text, "Report written");
  EXPECT_EQ(backend_.messageBoxes[0].caption, "Lintrove");

  EXPECT_EQ(ShellExecute(dlg_, "open", "LINK1.LOG", nullptr, nullptr, SW_SHOW), 42);
  backend_.shellResult = 2;
  EXPECT_EQ(ShellExecute(dlg_, nullptr, "LINK2.LOG", nullptr, nullptr, SW_SHOW), 2);
  // The hook takes precedence over shellResult, which is still 2. It answers 50 only for the
  // expected verb and file, so the result also proves what was passed on.
  backend_.shellHook = [](const char* verb, const char* file) -> intptr_t {
    return std::strcmp(verb, "open") == 0 && std::strcmp(file, "LINK3.LOG") == 0 ? 50 : 0;
  };
  EXPECT_EQ(ShellExecute(dlg_, "open", "LINK3.LOG", nullptr, nullptr, SW_SHOW), 50);
  ASSERT_EQ(backend_.shellCalls.size(), 3u);
  EXPECT_EQ(backend_.shellCalls[1].verb, "open");  // the default verb
  EXPECT_EQ(backend_.shellCalls[1].file, "LINK2.LOG");

  EXPECT_EQ(WinExec("NOTEPAD LINK1.LOG", SW_SHOW), 33u);
  EXPECT_EQ(backend_.execCalls, (std::vector<std::string>{"NOTEPAD LINK1.LOG"}));
  EXPECT_FALSE(IsIconic(dlg_));
  backend_.iconic = true;
  EXPECT_TRUE(IsIconic(dlg_));
  InvalidateRect(GetDlgItem(dlg_, IDOK), nullptr, TRUE);
  // Repaints are counted by control id, so a test need not keep handles.
  EXPECT_EQ(backend_.invalidations[IDOK], 1);

  backend_.Reset();
  EXPECT_TRUE(backend_.messageBoxes.empty());
  EXPECT_TRUE(backend_.shellCalls.empty());
  EXPECT_TRUE(backend_.invalidations.empty());
  EXPECT_FALSE(backend_.printMessageBoxes);
  // The answer is 42 again, not 2 or 50: Reset has removed both the changed result and the hook.
  EXPECT_EQ(ShellExecute(dlg_, "open", "x", nullptr, nullptr, SW_SHOW), 42);
  EXPECT_FALSE(IsIconic(dlg_));
}

TEST_F(DialogTest, TheDefaultBackendIsHeadless) {
  EXPECT_EQ(GetDialogBackend(), &backend_);
  // Null does not leave the layer without a backend but brings back the default one. TearDown then
  // destroys the dialog under that backend.
  SetDialogBackend(nullptr);
  EXPECT_EQ(GetDialogBackend(), &DefaultHeadlessBackend());
}

TEST_F(DialogTest, ModalLoopWakesForMessagesPostedFromAnotherThread) {
  // Opens a second, modal dialog beside the one of the fixture and returns only after EndDialog,
  // which here depends on a message from the other thread waking the loop.
  LRESULT result = DialogBoxParam(nullptr, "TEST_DIALOG", nullptr, TestProc, kStartPoster);
  // Joined before the checks, so the thread is finished whatever they find. If the dialog was
  // never made, no thread was started and there is nothing to join.
  if (gPoster.joinable()) gPoster.join();
  EXPECT_EQ(result, 77);
  // "destroyed" comes last because DialogBoxParam takes its dialog down itself before it returns.
  EXPECT_EQ(backend_.log, (std::vector<std::string>{"created", "init 99", "command 5", "quit",
                                                    "destroyed"}));
}

}  // namespace
