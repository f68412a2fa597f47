// The desktop program in a real X session: Xvfb with a 1280 x 800 screen,
// managed by a window manager (evilwm) when it is installed. While a request
// waits for a server that answers after two seconds, a key press posted to
// the window and a paint are handled (the window's event counts move during
// the wait). The real program, at a scale factor of 2, puts its whole frame
// on the screen.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "support/dialog_qt_fixture.h"
#include "support/qt_lsan.h"
#include "support/subprocess.h"
#include "support/test_server.h"
#include "support/xsession.h"

namespace {

namespace fs = std::filesystem;
using namespace plat;
using qttest::Settle;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280, kHeight = 800;

// One X session for the whole test binary, ended with it.
testsupport::XSession* Session() {
  static testsupport::XSession session;
  static const bool started = session.Start(kWidth, kHeight);
  return started ? &session : nullptr;
}

class XWindow : public qttest::DialogFixture {
 protected:
  void SetUp() override {
    if (Session() == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    // Before the test binary's one QApplication is made, on this display.
    ASSERT_EQ(::setenv("DISPLAY", Session()->display().c_str(), 1), 0);
    ASSERT_EQ(::setenv("QT_QPA_PLATFORM", "xcb", 1), 0);
    DialogFixture::SetUp();
  }

  TestServer server_;  // outlives the session the fixture closes
};

/// Counts the key presses and paints that reach the widgets of one window.
class EventCounter : public QObject {
 public:
  explicit EventCounter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~EventCounter() override { qApp->removeEventFilter(this); }
  std::atomic<int> keys{0}, paints{0};

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w != nullptr && w->window() == window_) {
      if (e->type() == QEvent::KeyPress) ++keys;
      if (e->type() == QEvent::Paint) ++paints;
    }
    return false;
  }

 private:
  QWidget* window_;
};

TEST_F(XWindow, AKeyPressAndAPaintAreHandledWhileARequestWaits) {
  std::atomic<bool> arrived{false};
  std::atomic<int> keysAtArrival{-1}, paintsAtArrival{-1}, keysAtAnswer{-1}, paintsAtAnswer{-1};
  EventCounter* counter = nullptr;
  server_.http().Get("/slow.htm", [&](const httplib::Request&, httplib::Response& res) {
    keysAtArrival = counter->keys.load();
    paintsAtArrival = counter->paints.load();
    arrived = true;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    keysAtAnswer = counter->keys.load();
    paintsAtAnswer = counter->paints.load();
    res.set_content("<p>late</p>", "text/html");
  });
  ASSERT_TRUE(server_.Start());
  Setting("Init", "URL", server_.Url("/slow.htm"));
  Open();
  EventCounter events(Window());
  counter = &events;

  // Once the request is in, a key press is posted to the window and a
  // repaint asked for; both can only be handled if the wait lets them in.
  QLineEdit* user = W<QLineEdit>(IDC_USER);
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!arrived) return;
    poll.stop();
    QCoreApplication::postEvent(user, new QKeyEvent(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, QStringLiteral("w")));
    Window()->update();
  });
  poll.start();
  Click(IDOK);
  Settle();

  ASSERT_TRUE(arrived);
  EXPECT_GT(keysAtAnswer.load(), keysAtArrival.load());
  EXPECT_GT(paintsAtAnswer.load(), paintsAtArrival.load());
  EXPECT_EQ(LayerText(IDC_USER), "w");
  EXPECT_STREQ(ListItemText(GetDlgItem(dlg_, IDC_LINKS), 0), "slow.htm\tOk");
}

TEST(XProgram, ItsWholeFrameIsOnTheScreenAtScaleFactor2) {
  if (Session() == nullptr) GTEST_SKIP() << "Xvfb is not installed";
  const std::string gui = (fs::path(LINTROVE_CLI_PATH).parent_path() / "lintrove").string();
  ASSERT_TRUE(fs::exists(gui)) << "build the lintrove target first";
  testsupport::TempDir dir;
  const std::string program = dir.File("lintrove");
  fs::copy_file(gui, program);
  fs::permissions(program, fs::perms::owner_all);

  testsupport::SubprocessSpec job;
  job.argv = {program, "http://127.0.0.1:1/"};
  job.unset = {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  job.env = {{"DISPLAY", Session()->display()}, {"QT_SCALE_FACTOR", "2"},
             {"XDG_CONFIG_HOME", dir.File("config")}, {"XDG_RUNTIME_DIR", dir.path()}, {"LC_ALL", "C"}};
  job.cwd = dir.path();
  job.timeoutSeconds = 30;
  // Once the window is up, it gets a moment to be framed and moved in.
  testsupport::XSession::Frame frame;
  Clock::time_point shown{};
  job.signalWhen = [&](pid_t) {
    if (!Session()->FindFrame("Lintrove", &frame)) return false;
    if (shown == Clock::time_point{}) shown = Clock::now();
    return Clock::now() - shown > std::chrono::seconds(1);
  };
  job.signal = SIGTERM;
  const testsupport::SubprocessResult r = testsupport::RunSubprocess(job);
  ASSERT_TRUE(r.signalSent) << "the window never showed\n" << r.err;

  SCOPED_TRACE(testing::Message() << "frame " << frame.x << "," << frame.y << " " << frame.width << "x"
                                  << frame.height << (Session()->managed() ? " (managed)" : ""));
  EXPECT_GE(frame.x, 0);
  EXPECT_GE(frame.y, 0);
  EXPECT_LE(frame.x + frame.width, kWidth);
  EXPECT_LE(frame.y + frame.height, kHeight);
  // At this scale the template's size does not fit: it was made smaller.
  EXPECT_LT(frame.height, 2 * 432);
}

}  // namespace
