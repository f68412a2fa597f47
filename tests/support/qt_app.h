// The one QApplication of a test binary that builds widgets, and a way to let
// its pending events through.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>

#include <cstdlib>

namespace qttest {

// The one QApplication of the test binary, on the offscreen platform unless
// the environment names another.
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "lintrove-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Lets every posted event, zero timer and queued message through.
inline void Settle() {
  for (int i = 0; i < 8; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

}  // namespace qttest
