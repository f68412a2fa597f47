/*
 * Starts an X server, optionally a window manager on it, and looks up windows by name. Start
 * launches Xvfb, waits for its display number on a pipe, then launches evilwm and probes until it
 * controls the root window. Each probe and lookup is an ordinary Xlib client of that display, so
 * FindFrame needs a successful Start and waits while the server is paused. The two process ids
 * record what the destructor must stop.
 */
#include "support/xsession.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/subprocess.h"

extern char** environ;

namespace testsupport {

namespace {

pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& extraEnv) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = extraEnv;
  for (char** e = environ; *e; ++e) {
    const std::string var(*e);
    bool replaced = false;
    // Compares up to and including the '=': for "DISPLAY=:5" that is the 8 characters "DISPLAY=",
    // so a longer name with the same beginning is kept.
    for (const std::string& x : extraEnv) replaced = replaced || var.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!replaced) env.push_back(var);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Reaps the process as well as ending it, and sets the id to -1 so that a second call does
// nothing.
void Stop(pid_t* pid) {
  if (*pid <= 0) return;
  ::kill(*pid, SIGCONT);  // a paused server ends too
  ::kill(*pid, SIGTERM);
  ::waitpid(*pid, nullptr, 0);
  *pid = -1;
}

// True once a window manager holds the screen's substructure redirect
// (which only one client at a time can).
bool Managed(Display* dpy) {
  // Static because an Xlib error handler is a plain function pointer and the lambda can capture
  // nothing.
  static bool refused;
  refused = false;
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) {
    refused = true;
    return 0;
  });
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureRedirectMask);
  // Xlib buffers requests and errors arrive later; the sync makes a refusal reach this handler
  // before the old one is restored.
  XSync(dpy, False);
  // If the probe won the redirect, it must give it up at once, or the window manager could not
  // take it.
  XSelectInput(dpy, DefaultRootWindow(dpy), NoEventMask);
  XSync(dpy, False);
  XSetErrorHandler(previous);
  return refused;
}

}  // namespace

void XSession::Pause() {
  if (xvfb_ > 0) ::kill(xvfb_, SIGSTOP);
}

void XSession::Resume() {
  if (xvfb_ > 0) ::kill(xvfb_, SIGCONT);
}

XSession::~XSession() {
  // The window manager goes first, while its display still exists.
  Stop(&wm_);
  Stop(&xvfb_);
}

bool XSession::Start(int width, int height, bool windowManager) {
  if (!OnPath("Xvfb")) return false;
  int fds[2];
  // Made without close-on-exec, since Xvfb must inherit the writing end under the number passed in
  // its arguments.
  if (::pipe(fds) != 0) return false;
  // Xvfb writes the display number it chose to this descriptor.
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
                                   screen};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&xvfb_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    xvfb_ = -1;
    return false;
  }
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // The number may come in pieces, so reading goes on to the newline: "99\n" becomes ":99". With
  // the parent's writing end closed, an Xvfb that dies early gives end of file, and each wait is
  // limited to 10 seconds.
  while (number.find('\n') == std::string::npos && ::poll(&p, 1, 10000) == 1) {
    char c[16];
    ssize_t n = ::read(fds[0], c, sizeof c);
    if (n <= 0) break;
    number.append(c, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) return false;
  display_ = ":" + number.substr(0, number.find('\n'));

  if (!windowManager || !OnPath("evilwm")) return true;
  // The server's own "fixed" font: Xvfb has no other without font packages.
  wm_ = Spawn({"evilwm", "-fn", "fixed"}, {"DISPLAY=" + display_});
  // A window manager that cannot be spawned does not fail Start; managed() then tells the caller
  // there is none.
  if (wm_ <= 0) return true;
  Display* dpy = XOpenDisplay(display_.c_str());
  if (dpy == nullptr) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool managed = false;
  while (!(managed = Managed(dpy)) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(dpy);
  // One that has not taken control within 10 seconds is stopped, so managed() is false although
  // Start succeeds.
  if (!managed) Stop(&wm_);
  return true;
}

namespace {

// True when `w`, or a window at most `depth` levels below it, is named `name`.
bool Named(Display* dpy, Window w, const std::string& name, int depth) {
  char* title = nullptr;
  if (XFetchName(dpy, w, &title) && title) {
    const bool same = name == title;
    XFree(title);
    if (same) return true;
  }
  if (depth == 0) return false;
  Window root, parent, *kids = nullptr;
  unsigned count = 0;
  bool found = false;
  if (XQueryTree(dpy, w, &root, &parent, &kids, &count)) {
    // Stops at the first match; each level passes depth - 1, and at 0 only the window's own name
    // is checked.
    for (unsigned i = 0; i < count && !found; ++i) found = Named(dpy, kids[i], name, depth - 1);
    if (kids) XFree(kids);
  }
  return found;
}

}  // namespace

bool XSession::FindFrame(const std::string& name, Frame* frame) const {
  Display* dpy = XOpenDisplay(display_.c_str());
  if (dpy == nullptr) return false;
  Window root, parent, *kids = nullptr;
  unsigned count = 0;
  bool found = false;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &kids, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy, kids[i], &a) || a.map_state != IsViewable) continue;
      // Depth 2 reaches a client window placed inside a window manager's frame, whose own name
      // need not match.
      if (!Named(dpy, kids[i], name, 2)) continue;
      *frame = Frame{a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
      // X sizes leave the border out, hence twice its width above: 200 pixels with a border of 1
      // gives 202.
      found = true;
    }
    if (kids) XFree(kids);
  }
  XCloseDisplay(dpy);
  return found;
}

}  // namespace testsupport
