// The desktop program's Qt side of the main dialog: its icon, the icon swap
// while minimized, the Open dialog, the results view, the window's kept size
// and place, and what is said when an opener fails.
#pragma once

#include <memory>

class QIcon;

/// The desktop program's Qt side for the whole of its run: the application
/// object, made first (it takes the options meant for Qt, -platform, -style,
/// -display, ..., out of argv, so what is left is the user's own command
/// line), and from Install() on the Qt backend as the dialog layer's, with
/// the main dialog's desktop hooks. Going away hands the dialog layer back to
/// the headless backend.
class QtDesktop {
 public:
  QtDesktop(int& argc, char** argv);
  ~QtDesktop();
  QtDesktop(const QtDesktop&) = delete;
  QtDesktop& operator=(const QtDesktop&) = delete;

  void Install();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The program's icon "LINTROVE": 32 x 32 in 16 colours, compiled in.
QIcon LintroveIcon();

// Fills g_desktop for the Qt backend: minimizing swaps the program icon in
// and asks for the user's attention (the caption flash), restoring puts the
// icon of before back, Open File runs the platform's file dialog, and the
// dialog's start puts Qt's own texts in the window's language, the results
// view in the list's place (queue-qt.h), tooltips in the window's fitted
// font and the window at the size and place the settings kept. A program
// that exits with a failure after taking an address, a file or the report
// is said, with a Copy button (the report goes to a text editor first).
void InstallQtDesktop();

// Qt's own texts (the Open dialog, the standard buttons, an edit field's
// menu) in French, from Qt's translations as the system installed them, or
// back in English. Without the translations they stay English.
void UseQtTexts(bool french);
