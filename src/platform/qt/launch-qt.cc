// The Qt backend's shell calls: the desktop's open action through xdg-open,
// and the plain-text editor standing in for Notepad. Programs are started
// directly with an argument vector, never through a shell, so a file name is
// always one argument whatever characters it holds.
//
// xdg-open is watched until it ends: on a desktop with no program for the
// type (a bare window manager) it starts and then exits with a failure, and
// the user is told then, through the handler the desktop installs.
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/bstr.h"
#include "platform/qt/dialog-qt.h"

namespace plat {

namespace {

constexpr intptr_t kShellStarted = 42;   // > 32: the shell took the request
constexpr intptr_t kShellNotFound = 2;   // no program to take it
constexpr intptr_t kShellNoAssoc = 31;   // a verb we have no action for
constexpr UINT kExecStarted = 33;        // > 31: started
constexpr UINT kExecNotFound = 2;

// The usual graphical text editors, in the order tried.
const char* const kTextEditors[] = {
    "gedit", "gnome-text-editor", "mousepad", "kate", "kwrite", "pluma",
    "xed",   "leafpad",           "featherpad", "geany", "l3afpad",
};

void (*g_launchFailed)(HWND owner, const char* file) = nullptr;

// Starts `program` and watches it: an exit with a failure status, or a
// crash, is handed to the launch-failed handler with `file`. The process
// is not waited for here (xdg-open may wait for the program it started).
bool StartWatched(HWND owner, const QString& program, const QStringList& args, const std::string& file) {
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) return false;
  auto* process = new QProcess;
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setProgram(path);
  process->setArguments(args);
  QObject::connect(process, &QProcess::finished, process,
                   [process, owner, file](int code, QProcess::ExitStatus status) {
                     process->deleteLater();
                     if ((status != QProcess::NormalExit || code != 0) && g_launchFailed) {
                       g_launchFailed(owner, file.c_str());
                     }
                   });
  process->start();
  if (!process->waitForStarted(5000)) {
    delete process;
    return false;
  }
  return true;
}

bool StartDetached(const QString& program, const QStringList& args) {
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) return false;
  return QProcess::startDetached(path, args);
}

// The file of a "NOTEPAD <file>" command line: everything after the program
// name and its blank, as one argument. nullptr for any other command.
const char* NotepadFile(const char* cmdLine) {
  static const char* const kNames[] = {"NOTEPAD ", "NOTEPAD.EXE "};
  for (const char* name : kNames) {
    const size_t n = std::strlen(name);
    if (bstr::EqualNoCase(cmdLine, name, n)) return cmdLine[n] ? cmdLine + n : nullptr;
  }
  return nullptr;
}

// `file` as the launcher is handed it. An address ("https://...",
// "mailto:...") has its blanks, quotes, controls and bytes above 0x7F
// percent-encoded (é as %C3%A9), which every browser reads back as they
// were: a launcher that passes it on through a command line of its own
// (xdg-open with $BROWSER) would otherwise split it at a blank, and a
// control or a bidirectional override would reach whatever shows it. A path
// is a file name, passed as it is.
std::string LaunchedForm(const char* file) {
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  size_t scheme = 0;
  if (isAlpha(file[0])) {
    for (size_t i = 1; file[i] != 0; ++i) {
      const char c = file[i];
      if (c == ':') {
        scheme = i;
        break;
      }
      if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') break;
    }
  }
  if (scheme < 2) return file;  // no scheme, or a drive letter
  std::string out;
  for (const char* p = file; *p != 0; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\'' || c == '`') {
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02X", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

intptr_t QtBackend::ShellOpen(HWND owner, const char* verb, const char* file) {
  if (!bstr::EqualNoCase(verb, "open", 5)) return kShellNoAssoc;
  if (file == nullptr || file[0] == 0) return kShellNotFound;
  return StartWatched(owner, QStringLiteral("xdg-open"), {QString::fromUtf8(LaunchedForm(file).c_str())}, file)
             ? kShellStarted
             : kShellNotFound;
}

UINT QtBackend::Exec(const char* cmdLine) {
  const char* file = cmdLine ? NotepadFile(cmdLine) : nullptr;
  if (file == nullptr) return kExecNotFound;
  const QStringList args{QString::fromUtf8(file)};
  for (const char* editor : kTextEditors) {
    if (StartDetached(QString::fromLatin1(editor), args)) return kExecStarted;
  }
  return kExecNotFound;
}

void QtBackend::SetLaunchFailedHandler(void (*handler)(HWND owner, const char* file)) { g_launchFailed = handler; }

}  // namespace plat
