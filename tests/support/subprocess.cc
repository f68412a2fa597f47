/*
 * Starts a child with posix_spawn and follows it in a single loop that reads both output pipes,
 * polls for its exit, fires the optional signal and enforces the time limit. Reading and waiting
 * share the loop because a child that fills an unread pipe would block and never exit. The helpers
 * build the environment and the null-ended pointer arrays the spawn call takes. A separate search
 * through PATH finds programs, as the spawn itself does no such lookup.
 */
#include "support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/fixture_export.h"

extern char** environ;

namespace testsupport {

namespace {

// The child's environment: ours, less what is unset or replaced, plus the
// replacements.
std::vector<std::string> ChildEnvironment(const SubprocessSpec& job) {
  // The "=" must follow the name directly: "PATH" matches "PATH=/bin" but not "PATHS=x".
  auto named = [](const std::string& entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
  };
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool drop = false;
    for (const std::string& name : job.unset) drop = drop || named(entry, name);
    for (const auto& [name, value] : job.env) drop = drop || named(entry, name);
    if (!drop) out.push_back(entry);
  }
  // Added last, so a name listed in both `unset` and `env` ends up set.
  for (const auto& [name, value] : job.env) out.push_back(name + "=" + value);
  return out;
}

// The pointers lead into `texts`, which must stay alive and unchanged while they are used.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Reads what is available on `fd` into `out`; false at end of file or on an
// error, when the descriptor has been closed.
bool Drain(int fd, std::string* out) {
  char chunk[4096];
  ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n > 0) {
    out->append(chunk, static_cast<size_t>(n));
    return true;
  }
  // An interrupted or empty read is no end of file, so the descriptor stays open for the next
  // round.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  ::close(fd);
  return false;
}

}  // namespace

SubprocessResult RunSubprocess(const SubprocessSpec& job) {
  SubprocessResult result;
  if (job.argv.empty()) {
    result.err = "no program given";
    return result;
  }
  const int exported = ExportingFixtures() ? ExportCliRun(job) : -1;
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps the child from inheriting the original pipe ends; the copies made by dup2
  // onto 1 and 2 do not carry the flag and survive.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    result.err = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    result.err = std::string("pipe: ") + std::strerror(errno);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  // The directory change happens in the child before the program is run, so a relative argv[0] is
  // resolved from `cwd`.
  if (!job.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, job.cwd.c_str());

  // The child starts with no signal blocked and the usual dispositions, so a
  // signal sent to it means what it means in a shell.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGQUIT, SIGHUP}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = job.argv;
  std::vector<std::string> env = ChildEnvironment(job);
  std::vector<char*> argp = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  pid_t pid = -1;
  // The error number is the return value here, not errno.
  int rc = posix_spawn(&pid, args[0].c_str(), &actions, &attr, argp.data(), envp.data());
  // The parent's write ends are closed next, even on failure; while one stayed open here, the
  // reads could never reach end of file.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc != 0) {
    result.err = "cannot run " + args[0] + ": " + std::strerror(rc);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return result;
  }
  result.started = true;

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(job.timeoutSeconds);
  int outFd = outPipe[0], errFd = errPipe[0];
  // With no reader left, a write by the child raises SIGPIPE or fails with EPIPE.
  if (job.closeStdout) {
    ::close(outFd);
    outFd = -1;
  }
  bool exited = false;
  bool fired = false;
  int status = 0;
  Clock::time_point exitedAt;
  // Both pipes must end and the child must be reaped: it may close its output and run on, or exit
  // with output still unread.
  while (outFd >= 0 || errFd >= 0 || !exited) {
    pollfd fds[2];
    nfds_t n = 0;
    if (outFd >= 0) fds[n++] = pollfd{outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = pollfd{errFd, POLLIN, 0};
    if (n > 0) {
      ::poll(fds, n, 10);
      for (nfds_t k = 0; k < n; ++k) {
        // A hangup can come without POLLIN, and Drain must still run to meet the end of file and
        // close the descriptor.
        if ((fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const bool isOut = fds[k].fd == outFd;
        int& fd = isOut ? outFd : errFd;
        if (!Drain(fd, isOut ? &result.out : &result.err)) fd = -1;
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!exited) {
      // Once reaped, the process id may be reused, so everything below that signals the child
      // first checks `exited`.
      pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        exited = true;
        exitedAt = Clock::now();
      }
    }
    if (!exited && !fired && job.signalWhen && job.signalWhen(pid)) {
      fired = true;
      if (job.signal != 0) result.signalSent = ::kill(pid, job.signal) == 0;
    }
    // After SIGKILL a blocking wait is short, and it fills `status` for the decoding below.
    if (!exited && Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      result.timedOut = true;
      ::waitpid(pid, &status, 0);
      exited = true;
      exitedAt = Clock::now();
    }
    // Something the child started may still hold the pipes: stop reading a
    // few seconds after the child itself is gone.
    if (exited && Clock::now() - exitedAt > std::chrono::seconds(5)) break;
  }
  if (outFd >= 0) ::close(outFd);
  if (errFd >= 0) ::close(errFd);
  // An exit with 3 gives exitStatus 3 and termSignal 0; death by SIGKILL leaves exitStatus at -1
  // and sets termSignal to 9.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  if (exported >= 0) {
    // A signal is noted as a negative number, so SIGTERM reads "-15".
    const std::string seen = result.timedOut ? "killed after the time limit"
                                             : std::to_string(WIFEXITED(status) ? result.exitStatus : -result.termSignal);
    CliRunEnded(exported, seen.c_str());
  }
  return result;
}

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  // For "/a:/b" the pieces start at 0 and 3; `at` then becomes 6, past the size of 5, and the loop
  // ends.
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string file = dirs.substr(at, end - at) + "/" + program;
    if (::access(file.c_str(), X_OK) == 0) return file;
    at = end + 1;
  }
  return {};
}

bool OnPath(const std::string& program) { return !FindOnPath(program).empty(); }

}  // namespace testsupport
