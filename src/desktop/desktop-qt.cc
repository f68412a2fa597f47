// The main dialog's desktop hooks on Qt.
#include "desktop/desktop-qt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QLibraryInfo>
#include <QPixmap>
#include <QScreen>
#include <QToolTip>
#include <QTranslator>
#include <QWidget>

#include <cstring>

#include "base/bstr.h"
#include "desktop/queue-qt.h"
#include "platform/qt/dialog-qt.h"
#include "platform/winapi.h"
#include "shell/maindlg.h"
#include "state/globals.h"

namespace {

#include "desktop/lintrove-icon.xpm"

// The window's icon before the last minimize; none until the first.
QIcon g_previousIcon;

void Minimized(plat::HWND dlg) {
  QWidget* window = plat::QtBackend::WindowOf(dlg);
  if (window == nullptr) return;
  g_previousIcon = window->testAttribute(Qt::WA_SetWindowIcon) ? window->windowIcon() : QIcon();
  window->setWindowIcon(LintroveIcon());
  QApplication::alert(window);
}

void Restored(plat::HWND dlg) {
  QWidget* window = plat::QtBackend::WindowOf(dlg);
  if (window != nullptr) window->setWindowIcon(g_previousIcon);
}

bool OpenFile(plat::HWND dlg, const char* title, const char* filterName,
              const char* filterPattern, char* out, size_t cap, bool* tooLong) {
  const QString filter =
      QStringLiteral("%1 (%2)").arg(QString::fromUtf8(filterName), QString::fromUtf8(filterPattern));
  const QString path = QFileDialog::getOpenFileName(plat::QtBackend::WindowOf(dlg),
                                                    QString::fromUtf8(title), QString(), filter);
  if (path.isEmpty()) return false;
  // The path as the file system names it; one that does not fit is refused
  // rather than cut.
  const QByteArray name = QFile::encodeName(path);
  if (static_cast<size_t>(name.size()) >= cap) {
    *tooLong = true;
    return false;
  }
  return bstr::CopyP(out, cap, name.constData());
}

// Qt's own texts in French, while the window is French.
QTranslator* g_qtTexts = nullptr;

// A program started to open something ended with a failure: the report
// goes to a text editor next, as when no opener could be started; anything
// else is said, with a Copy button for what it was.
void LaunchFailed(plat::HWND owner, const char* file) {
  if (szLog[0] != 0 && std::strcmp(file, szLog) == 0) {
    char command[160];
    bstr::Format(command, "NOTEPAD %s", szLog);
    if (plat::WinExec(command, plat::SW_SHOW) > 31) return;
    char path[4096];
    if (plat::GetFullPathName(szLog, sizeof path, path) == 0) bstr::Copy(path, szLog);
    SayNotOpened(owner, path);
    return;
  }
  SayNotOpened(owner, file);
}

/// Keeps the window's size and place in the settings ([Init] WindowX,
/// WindowY, WindowWidth, WindowHeight, WindowMaximized) once the user has
/// moved or resized it, and puts them back when the dialog starts on a
/// screen they fit.
class WindowPlace : public QObject {
 public:
  explicit WindowPlace(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
    normal_ = QRect(window->pos(), window->size());
    const int w = static_cast<int>(plat::GetPrivateProfileInt("Init", "WindowWidth", 0, szIni));
    const int h = static_cast<int>(plat::GetPrivateProfileInt("Init", "WindowHeight", 0, szIni));
    const int x = static_cast<int>(plat::GetPrivateProfileInt("Init", "WindowX", 0, szIni));
    const int y = static_cast<int>(plat::GetPrivateProfileInt("Init", "WindowY", 0, szIni));
    maximized_ = plat::GetPrivateProfileInt("Init", "WindowMaximized", 0, szIni) != 0;
    if (w <= 0 || h <= 0) return;
    const QRect wanted(x, y, std::max(w, window->minimumWidth()), std::max(h, window->minimumHeight()));
    for (QScreen* screen : QGuiApplication::screens()) {
      if (!screen->availableGeometry().contains(wanted)) continue;
      window->resize(wanted.size());
      window->move(wanted.topLeft());
      normal_ = wanted;
      if (maximized_) window->setWindowState(window->windowState() | Qt::WindowMaximized);
      break;
    }
  }

  ~WindowPlace() override {
    if (!changed_) return;
    auto put = [](const char* key, int value) {
      char text[24];
      bstr::Format(text, "%d", value);
      plat::WritePrivateProfileString("Init", key, text, szIni);
    };
    put("WindowX", normal_.x());
    put("WindowY", normal_.y());
    put("WindowWidth", normal_.width());
    put("WindowHeight", normal_.height());
    put("WindowMaximized", maximized_ ? 1 : 0);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != window_) return false;
    switch (e->type()) {
      case QEvent::Show:
        if (!shown_.isValid()) shown_.start();
        break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::WindowStateChange: {
        const Qt::WindowStates state = window_->windowState();
        if (state & Qt::WindowMinimized) break;
        const bool maximized = (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
        // The window manager's own placing just after showing is not the
        // user's; a size other than the template's always is.
        const bool user = (shown_.isValid() && shown_.elapsed() > 1000) || window_->size() != window_->minimumSize();
        if (!user && maximized == maximized_) break;
        if (maximized != maximized_ || user) changed_ = true;
        maximized_ = maximized;
        if (!maximized) normal_ = QRect(window_->pos(), window_->size());
        break;
      }
      default:
        break;
    }
    return false;
  }

 private:
  QWidget* window_;
  QRect normal_;
  QElapsedTimer shown_;
  bool maximized_ = false;
  bool changed_ = false;
};

void Started(plat::HWND dlg) {
  UseQtTexts(bFrench != 0);
  InstallQueueActions(dlg);
  if (QWidget* window = plat::QtBackend::WindowOf(dlg)) {
    // Tooltips in the window's own fitted font, not the application's.
    QToolTip::setFont(window->font());
    new WindowPlace(window);
  }
}

}  // namespace

void UseQtTexts(bool french) {
  if (g_qtTexts != nullptr) {
    QCoreApplication::removeTranslator(g_qtTexts);
    delete g_qtTexts;
    g_qtTexts = nullptr;
  }
  if (!french) return;
  auto* texts = new QTranslator;
  if (texts->load(QStringLiteral("qt_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(texts)) {
    g_qtTexts = texts;
  } else {
    delete texts;  // not installed: Qt's texts stay English
  }
}

QIcon LintroveIcon() { return QIcon(QPixmap(lintrove_xpm)); }

struct QtDesktop::Parts {
  Parts(int& argc, char** argv) : app(argc, argv) {}
  QApplication app;
  std::unique_ptr<plat::QtBackend> backend;
};

QtDesktop::QtDesktop(int& argc, char** argv) : parts_(std::make_unique<Parts>(argc, argv)) {
  parts_->app.setQuitOnLastWindowClosed(false);  // the dialog ends the program, not its window
  QApplication::setApplicationName(QStringLiteral("lintrove"));
  QGuiApplication::setDesktopFileName(QStringLiteral("lintrove"));
}

QtDesktop::~QtDesktop() {
  if (parts_->backend) plat::SetDialogBackend(nullptr);
}

void QtDesktop::Install() {
  parts_->backend = std::make_unique<plat::QtBackend>();
  plat::SetDialogBackend(parts_->backend.get());
  InstallQtDesktop();
}

void InstallQtDesktop() {
  g_desktop.minimized = Minimized;
  g_desktop.restored = Restored;
  g_desktop.openFile = OpenFile;
  g_desktop.started = Started;
  plat::QtBackend::SetLaunchFailedHandler(LaunchFailed);
}
