// A real X session for tests: Xvfb on a display it picks itself, and a
// window manager on it when one is installed.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

/// Xvfb with one screen of the given size, and evilwm managing it when it is
/// installed, from Start() until the object goes away.
class XSession {
 public:
  XSession() = default;
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Starts the server (and, with `windowManager`, the window manager);
  // false when Xvfb is missing or did not start. Returns once the server
  // takes connections and the window manager, if any, manages the screen.
  bool Start(int width, int height, bool windowManager = true);

  // Stops the server answering (SIGSTOP), and lets it go on again.
  void Pause();
  void Resume();

  const std::string& display() const { return display_; }
  bool managed() const { return wm_ > 0; }

  /// A rectangle on the screen, in the server's pixels.
  struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
  };
  // The frame of the shown top-level window named `name` (the window
  // manager's frame around it, or the window itself when unmanaged), its
  // border included; false while there is none.
  bool FindFrame(const std::string& name, Frame* frame) const;

 private:
  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
  std::string display_;
};

}  // namespace testsupport
