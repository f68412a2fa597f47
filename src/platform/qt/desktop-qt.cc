// The main dialog's desktop hooks on Qt.
#include "platform/qt/desktop-qt.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QLibraryInfo>
#include <QPixmap>
#include <QTranslator>
#include <QWidget>

#include "base/bstr.h"
#include "engine/globals.h"
#include "platform/qt/dialog-qt.h"
#include "platform/qt/queue-qt.h"
#include "shell/maindlg.h"

namespace {

#include "shell/lintrove-icon.xpm"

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

void Started(plat::HWND dlg) {
  UseQtTexts(bFrench != 0);
  InstallQueueActions(dlg);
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
}
