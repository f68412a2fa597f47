// The window during the waits of a check: while a server is slow to answer,
// and while a failing open pauses before it is repeated, the window's events
// get through (typing, paints, clicks), and no command handled in there can
// end the dialog, close the report, empty the queue or start a second run.
//
// The servers hold their answers until the window has done what the test
// asks of it, so nothing here depends on how long anything takes: a window
// that stays dead for the wait simply never gets there, and the server gives
// up after its cap.
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QAbstractItemModel>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/dialog_qt_fixture.h"
#include "support/qt_lsan.h"
#include "support/test_server.h"
#include "version.h"

namespace {

using namespace plat;
using qttest::Settle;

// Longest a server holds an answer for a window that never acts.
constexpr auto kCap = std::chrono::seconds(20);

/// A gate the server's handler waits at until the window opens it.
class Gate {
 public:
  // Called by the handler: says the request is in, then waits to be opened
  // (or for the cap). True when it was opened.
  bool Arrive() {
    std::unique_lock<std::mutex> lock(mu_);
    arrived_ = true;
    return cv_.wait_for(lock, kCap, [this] { return open_; });
  }
  bool Arrived() {
    std::lock_guard<std::mutex> lock(mu_);
    return arrived_;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool arrived_ = false;
  bool open_ = false;
};

class WindowDuringWaits : public qttest::DialogFixture {
 protected:
  // Runs `steps` one per tick of a 5 ms timer, the first once `ready()`
  // holds; every tick can only come while the run lets events through.
  void Script(std::function<bool()> ready, std::vector<std::function<void()>> steps) {
    steps_ = std::move(steps);
    ready_ = std::move(ready);
    next_ = 0;
    ticker_.setInterval(5);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      if (next_ == 0 && !ready_()) return;
      if (next_ < steps_.size()) steps_[next_++]();
      if (next_ == steps_.size()) ticker_.stop();
    });
    ticker_.start();
  }

  // Outlives the session the fixture closes, which holds a kept-alive
  // connection to it.
  TestServer server_;
  QTimer ticker_;
  std::vector<std::function<void()>> steps_;
  std::function<bool()> ready_;
  size_t next_ = 0;
};

TEST_F(WindowDuringWaits, ASlowServerLeavesTheWindowAliveAndTheRunWhole) {
  Gate gate;
  bool answeredInTime = false;
  TestServer& server = server_;
  server.http().Get("/slow.htm", [&](const httplib::Request&, httplib::Response& res) {
    answeredInTime = gate.Arrive();
    res.set_content("<p>late</p>", "text/html");
  });
  ASSERT_TRUE(server.Start());
  Setting("UrlList", "UrlNumber", "1");
  Setting("UrlList", "url1", "http://history.example/");
  Setting("Init", "URL", server.Url("/slow.htm"));
  Open();

  // What the window sees while the request waits.
  int paints = 0;
  struct PaintCounter : QObject {
    int* count;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++*count;
      return false;
    }
  } counter;
  counter.count = &paints;
  Widget(IDC_USER)->installEventFilter(&counter);

  int paintsBefore = -1;
  int rowsDuringWait = -1;
  bool endedDuringWait = true;
  bool reportOpenDuringWait = false;
  unsigned runsDuringWait = 0;
  QString typed;
  QString historyPicked;
  bool fileDialogSeen = false;
  std::string caption;
  QLineEdit* user = W<QLineEdit>(IDC_USER);
  auto* combo = W<QComboBox>(IDC_ADDRESS);
  Script([&] { return gate.Arrived(); },
         {
             [&] {
               // Typing and painting.
               paintsBefore = paints;
               user->setFocus();
               QCoreApplication::postEvent(
                   user, new QKeyEvent(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, QStringLiteral("me")));
               user->update();
             },
             [&] { typed = QString::fromStdString(LayerText(IDC_USER)); },
             // Every command that could undo the run, as clicks and the close box.
             [&] { PostMessage(dlg_, WM_COMMAND, IDC_CLEAR, 0); },
             [&] { PostMessage(dlg_, WM_COMMAND, IDCANCEL, 0); },
             [&] { Window()->close(); },
             [&] { PostMessage(dlg_, WM_COMMAND, IDOK, 0); },  // Suspend
             [&] { PostMessage(dlg_, WM_COMMAND, IDOK, 0); },  // Resume
             [&] { caption = LayerText(IDOK); },
             [&] {
               combo->setCurrentIndex(0);
               emit combo->activated(0);
               historyPicked = QString::fromStdString(LayerText(IDC_ADDRESS));
             },
             [&] { PostMessage(dlg_, WM_COMMAND, IDC_AUTHOR, 0); },
             [&] { PostMessage(dlg_, WM_COMMAND, IDC_OPEN_FILE, 0); },
             [&] {
               // The Open dialog is up inside the wait: it is cancelled.
               auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
               fileDialogSeen = dialog != nullptr;
               if (dialog) dialog->reject();
             },
             [&] {
               endedDuringWait = DialogEnded(dlg_, nullptr);
               rowsDuringWait = QtBackend::ListModelOf(GetDlgItem(dlg_, IDC_LINKS))->rowCount();
               reportOpenDuringWait = fhLog != nullptr;
               runsDuringWait = nRunsStarted;
               gate.Open();
             },
         });

  Click(IDOK);
  Settle();

  ASSERT_TRUE(answeredInTime) << "the window never acted while the request waited";
  EXPECT_GT(paints, paintsBefore);
  EXPECT_EQ(typed, QStringLiteral("me"));
  EXPECT_TRUE(fileDialogSeen);
  EXPECT_EQ(caption, "&Suspend");  // suspended and resumed inside the wait
  EXPECT_EQ(historyPicked, QStringLiteral("http://history.example/"));
  EXPECT_FALSE(endedDuringWait);
  EXPECT_EQ(rowsDuringWait, 1);
  EXPECT_TRUE(reportOpenDuringWait);
  EXPECT_EQ(runsDuringWait, 1u);

  // The run went on to its end as if nothing had been clicked.
  EXPECT_EQ(CheckStatus, 0);
  EXPECT_EQ(nRunsStarted, 1u);
  EXPECT_FALSE(DialogEnded(dlg_, nullptr));
  ASSERT_EQ(ListItemCount(GetDlgItem(dlg_, IDC_LINKS)), 1);
  EXPECT_STREQ(ListItemText(GetDlgItem(dlg_, IDC_LINKS), 0), "slow.htm\tOk");
  ASSERT_EQ(backend_->shellCalls.size(), 2u);
  EXPECT_EQ(backend_->shellCalls[0].file, std::string("mailto:") + LINTROVE_AUTHOR_CONTACT);
  EXPECT_EQ(backend_->shellCalls[1].file, szLog);
  EXPECT_EQ(LayerText(IDOK), "&Start");
}

/// A server of its own on 127.0.0.1 that drops its first connection unanswered
/// and answers every later one with a short page; it notes the value of a
/// counter at each connection.
class DropsTheFirstConnection {
 public:
  explicit DropsTheFirstConnection(const std::atomic<int>* counter) : counter_(counter) {}
  ~DropsTheFirstConnection() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }

  bool Start() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return false;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
    return true;
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/page.htm"; }

  // The counter's value at each connection, in order.
  std::vector<int> Seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  void Serve() {
    const auto end = std::chrono::steady_clock::now() + kCap;
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      bool first;
      {
        std::lock_guard<std::mutex> lock(mu_);
        first = seen_.empty();
        seen_.push_back(counter_->load());
      }
      if (!first) {
        std::string request;
        char buf[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
          ssize_t n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          request.append(buf, static_cast<size_t>(n));
        }
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n"
                              "Connection: close\r\n\r\nok";
        (void)!::send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
      }
      ::close(c);
    }
  }

  const std::atomic<int>* counter_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<int> seen_;
};

TEST_F(WindowDuringWaits, ThePauseBeforeAFailingOpenIsRepeatedLetsEventsThrough) {
  std::atomic<int> ticks{0};
  DropsTheFirstConnection server(&ticks);
  ASSERT_TRUE(server.Start());
  Setting("Init", "URL", server.Url());
  Open();
  QTimer ticker;
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start();

  bTimeout = 1;  // an earlier open timed out: failing opens are repeated
  Click(IDOK);
  Settle();

  EXPECT_STREQ(ListItemText(GetDlgItem(dlg_, IDC_LINKS), 0), "page.htm\tOk");
  const std::vector<int> seen = server.Seen();
  ASSERT_EQ(seen.size(), 2u);
  // The first pause is a quarter of a second: sliced, it lets the 10 ms timer
  // through several times; in one piece, once (the drain after it).
  EXPECT_GE(seen[1] - seen[0], 3);
}

}  // namespace
