// The desktop's windows over Xlib: top-level windows, their descendants and
// their names, read from the X server that DISPLAY names.
//
// Nothing here may hold up the dialog for long: the server might accept the
// connection and never answer (a stopped or wedged server). So the connection
// is opened on a helper thread that is given up after a time limit, and every
// request runs under a watchdog that shuts the socket down when its answer is
// late. A shut socket makes Xlib report an I/O error; our handlers mark the
// connection dead instead of ending the process, and every later call on it
// answers "no windows" at once.
#include "platform/windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plat {

namespace {

using XWindow = ::Window;  // plat::Window is our dialog window
using Clock = std::chrono::steady_clock;

std::atomic<int> g_replyLimitMs{2000};

// Xlib serves calls from several threads here (the helper that opens the
// connection, the thread that uses it) only when XInitThreads came before
// any other Xlib call of the process: it is made as the program loads, before
// the desktop backend or anything else can open a display.
[[maybe_unused]] const bool g_xlibThreads = XInitThreads() != 0;

std::chrono::milliseconds ReplyLimit() { return std::chrono::milliseconds(g_replyLimitMs.load()); }

/// One connection to the X server, shared by the nested calls of an
/// enumeration, with the watchdog that bounds each request. Opened and closed
/// on the user-interface thread; the watchdog thread only ever shuts the
/// socket down.
struct Connection {
  Display* dpy = nullptr;
  int fd = -1;
  std::atomic<bool> dead{false};

  std::mutex mu;
  std::condition_variable cv;
  bool closing = false;
  bool armed = false;
  Clock::time_point deadline;
  std::thread watchdog;

  XErrorHandler prevError = nullptr;
  XIOErrorHandler prevIOError = nullptr;
  Atom netClientList = None;
  Atom netWmName = None;
  Atom utf8String = None;
  Atom compoundText = None;
};

std::atomic<Connection*> g_conn{nullptr};
int g_users = 0;  // nesting depth of the calls using g_conn

// Protocol errors: on our connection they only mean that a window went away
// while we looked at it, and the call reports nothing.
int OnXError(Display* d, XErrorEvent* e) {
  Connection* c = g_conn.load();
  if (c && d == c->dpy) return 0;
  if (c && c->prevError) return c->prevError(d, e);
  return 0;
}

// A broken connection: ours is marked dead (its exit handler keeps the process
// alive); any other display gets the handler that was there before.
int OnXIOError(Display* d) {
  Connection* c = g_conn.load();
  if (c && d == c->dpy) {
    c->dead = true;
    return 0;
  }
  if (c && c->prevIOError) return c->prevIOError(d);
  return 0;
}

void OnXIOErrorExit(Display* /*d*/, void* data) { static_cast<Connection*>(data)->dead = true; }

void Watch(Connection* c) {
  std::unique_lock<std::mutex> lock(c->mu);
  while (!c->closing) {
    if (!c->armed) {
      c->cv.wait(lock);
      continue;
    }
    const Clock::time_point deadline = c->deadline;
    if (c->cv.wait_until(lock, deadline) == std::cv_status::timeout && c->armed &&
        c->deadline == deadline) {
      ::shutdown(c->fd, SHUT_RDWR);  // the blocked request fails with an I/O error
      c->armed = false;
    }
  }
}

/// Arms the watchdog for the requests made while it lives.
class Bounded {
 public:
  explicit Bounded(Connection* c) : c_(c) {
    std::lock_guard<std::mutex> lock(c_->mu);
    c_->armed = true;
    c_->deadline = Clock::now() + ReplyLimit();
    c_->cv.notify_all();
  }
  ~Bounded() {
    std::lock_guard<std::mutex> lock(c_->mu);
    c_->armed = false;
  }
  Bounded(const Bounded&) = delete;
  Bounded& operator=(const Bounded&) = delete;

 private:
  Connection* c_;
};

/// XOpenDisplay on a helper thread, waited for up to the reply limit. A
/// connection that comes too late is closed by the helper itself.
struct Opening {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool abandoned = false;
  Display* dpy = nullptr;
};

Display* OpenDisplayBounded() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || name[0] == 0) return nullptr;
  auto opening = std::make_shared<Opening>();
  std::thread([opening, display = std::string(name)] {
    Display* d = XOpenDisplay(display.c_str());
    std::lock_guard<std::mutex> lock(opening->mu);
    if (opening->abandoned) {
      if (d) XCloseDisplay(d);
      return;
    }
    opening->dpy = d;
    opening->done = true;
    opening->cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(opening->mu);
  if (!opening->cv.wait_for(lock, ReplyLimit(), [&] { return opening->done; })) {
    opening->abandoned = true;
    return nullptr;
  }
  return opening->dpy;
}

Atom ExistingAtom(Connection* c, const char* name) {
  Bounded b(c);
  return XInternAtom(c->dpy, name, True);
}

Connection* Open() {
  Display* dpy = OpenDisplayBounded();
  if (dpy == nullptr) return nullptr;
  auto* c = new Connection;
  c->dpy = dpy;
  c->fd = ConnectionNumber(dpy);
  g_conn.store(c);
  c->prevError = XSetErrorHandler(OnXError);
  c->prevIOError = XSetIOErrorHandler(OnXIOError);
  XSetIOErrorExitHandler(dpy, OnXIOErrorExit, c);
  c->watchdog = std::thread(Watch, c);
  c->netClientList = ExistingAtom(c, "_NET_CLIENT_LIST");
  c->netWmName = ExistingAtom(c, "_NET_WM_NAME");
  c->utf8String = ExistingAtom(c, "UTF8_STRING");
  c->compoundText = ExistingAtom(c, "COMPOUND_TEXT");
  return c;
}

void Close(Connection* c) {
  {
    std::lock_guard<std::mutex> lock(c->mu);
    c->closing = true;
  }
  c->cv.notify_all();
  c->watchdog.join();
  // Nothing of ours waits to be sent (every request was a query answered in
  // full), so the socket is shut first: closing then cannot wait on a server
  // that stopped answering.
  ::shutdown(c->fd, SHUT_RDWR);
  XCloseDisplay(c->dpy);
  XSetErrorHandler(c->prevError);
  XSetIOErrorHandler(c->prevIOError);
  g_conn.store(nullptr);
  delete c;
}

/// The shared connection for the duration of one call; nested calls reuse
/// the outermost one's. REQUIRES: used from one thread at a time.
class Use {
 public:
  Use() {
    if (g_users == 0) {
      Connection* c = Open();
      if (c == nullptr) return;
    }
    ++g_users;
    c_ = g_conn.load();
  }
  ~Use() {
    if (c_ && --g_users == 0) Close(c_);
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

  // Usable: connected and not broken.
  explicit operator bool() const { return c_ != nullptr && !c_->dead; }
  Connection* get() const { return c_; }

 private:
  Connection* c_ = nullptr;
};

/// One property read, freed with XFree.
struct Property {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned char* data = nullptr;
  ~Property() {
    if (data) XFree(data);
  }
};

// Reads at most `longs` 32-bit units of the property; false when it is
// missing or the request failed.
bool ReadProperty(Connection* c, XWindow w, Atom name, Atom type, long longs, Property* out) {
  if (name == None || c->dead) return false;
  unsigned long after = 0;
  Bounded b(c);
  int status = XGetWindowProperty(c->dpy, w, name, 0, longs, False, type, &out->type, &out->format,
                                  &out->items, &after, &out->data);
  return status == Success && !c->dead && out->type != None && out->data != nullptr;
}

std::vector<XWindow> Children(Connection* c, XWindow w) {
  std::vector<XWindow> out;
  if (c->dead) return out;
  XWindow root = 0, parent = 0;
  XWindow* kids = nullptr;
  unsigned count = 0;
  Status ok;
  {
    Bounded b(c);
    ok = XQueryTree(c->dpy, w, &root, &parent, &kids, &count);
  }
  if (ok && !c->dead && kids) out.assign(kids, kids + count);
  if (kids) XFree(kids);
  return out;
}

std::vector<XWindow> TopLevels(Connection* c) {
  std::vector<XWindow> out;
  const int screens = ScreenCount(c->dpy);
  for (int s = 0; s < screens && !c->dead; ++s) {
    XWindow root = RootWindow(c->dpy, s);
    Property list;
    constexpr long kMaxClients = 1L << 16;
    if (ReadProperty(c, root, c->netClientList, XA_WINDOW, kMaxClients, &list) &&
        list.format == 32 && list.items > 0) {
      // Format-32 data comes as an array of longs.
      const auto* ids = reinterpret_cast<const unsigned long*>(list.data);
      out.insert(out.end(), ids, ids + list.items);
    } else {
      std::vector<XWindow> kids = Children(c, root);
      out.insert(out.end(), kids.begin(), kids.end());
    }
  }
  return out;
}

std::string Latin1ToUtf8(const unsigned char* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && p[i]; ++i) {
    if (p[i] < 0x80) {
      s.push_back(static_cast<char>(p[i]));
    } else {
      s.push_back(static_cast<char>(0xC0 | (p[i] >> 6)));
      s.push_back(static_cast<char>(0x80 | (p[i] & 0x3F)));
    }
  }
  return s;
}

std::string UpToNul(const unsigned char* p, size_t n) {
  const void* nul = std::memchr(p, 0, n);
  return std::string(reinterpret_cast<const char*>(p),
                     nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - p) : n);
}

// The window's name in UTF-8; `bytes` bounds what is read of it.
std::string WindowName(Connection* c, XWindow w, long bytes) {
  const long longs = bytes / 4 + 1;
  {
    Property p;
    if (ReadProperty(c, w, c->netWmName, c->utf8String, longs, &p) && p.format == 8 &&
        p.type == c->utf8String) {
      return UpToNul(p.data, p.items);
    }
  }
  Property p;
  if (!ReadProperty(c, w, XA_WM_NAME, AnyPropertyType, longs, &p) || p.format != 8) return {};
  if (p.type == XA_STRING) return Latin1ToUtf8(p.data, p.items);
  if (p.type == c->utf8String) return UpToNul(p.data, p.items);
  if (p.type == c->compoundText && c->compoundText != None) {
    XTextProperty text{p.data, p.type, p.format, p.items};
    char** list = nullptr;
    int count = 0;
    std::string s;
    if (Xutf8TextPropertyToTextList(c->dpy, &text, &list, &count) >= Success && list) {
      if (count > 0 && list[0]) s = list[0];
      XFreeStringList(list);
    }
    return s;
  }
  return {};
}

// The longest prefix of `s` of at most `limit` bytes that ends on a character
// boundary.
size_t Utf8Prefix(const std::string& s, size_t limit) {
  if (s.size() <= limit) return s.size();
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

void SetDesktopReplyLimit(int milliseconds) { g_replyLimitMs.store(milliseconds > 0 ? milliseconds : 1); }

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  if (proc == nullptr) return FALSE;
  Use use;
  if (!use) return TRUE;
  for (XWindow w : TopLevels(use.get())) {
    if (!proc(static_cast<DesktopWindow>(w), lParam)) return FALSE;
  }
  return TRUE;
}

BOOL EnumChildWindows(DesktopWindow parent, WNDENUMPROC proc, LPARAM lParam) {
  if (proc == nullptr) return FALSE;
  Use use;
  if (!use) return TRUE;
  Connection* c = use.get();
  // Depth first, each child before its own descendants; one list of
  // children per level on the way down.
  std::vector<std::vector<XWindow>> levels;
  std::vector<size_t> next;
  levels.push_back(Children(c, static_cast<XWindow>(parent)));
  next.push_back(0);
  while (!levels.empty()) {
    if (next.back() == levels.back().size()) {
      levels.pop_back();
      next.pop_back();
      continue;
    }
    XWindow w = levels.back()[next.back()++];
    if (!proc(static_cast<DesktopWindow>(w), lParam)) return FALSE;
    std::vector<XWindow> kids = Children(c, w);
    if (!kids.empty()) {
      levels.push_back(std::move(kids));
      next.push_back(0);
    }
  }
  return TRUE;
}

int GetWindowText(DesktopWindow hwnd, char* buf, int max) {
  if (buf == nullptr || max <= 0) return 0;
  buf[0] = 0;
  Use use;
  if (!use) return 0;
  std::string name = WindowName(use.get(), static_cast<XWindow>(hwnd), max);
  size_t n = Utf8Prefix(name, static_cast<size_t>(max) - 1);
  std::memcpy(buf, name.data(), n);
  buf[n] = 0;
  return static_cast<int>(n);
}

}  // namespace plat
