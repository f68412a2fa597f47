// Runs a program as a child process for tests of a whole executable: no
// shell, the arguments passed as they are, standard output and standard error
// captured apart.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

/// What to run and how. The child gets the test's own environment with `env`
/// laid over it (a pair replaces a variable of the same name) and the names
/// in `unset` removed; its standard input reads /dev/null.
struct SubprocessSpec {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> unset;
  std::string cwd;  // empty: the test's own working directory

  // Called about every 10 ms while the child runs, with its process id (also
  // a way to look at the running child); the first time it returns true,
  // `signal`, when not 0, is sent to the child, and it is called no more.
  std::function<bool(pid_t)> signalWhen;
  int signal = 0;

  // A child still running after this long is killed, so a hang fails the test
  // instead of stalling the suite.
  int timeoutSeconds = 60;

  // Standard output is a pipe that nobody reads: its reading end is closed
  // as soon as the child starts, as `| head -1` does once it has its line.
  bool closeStdout = false;
};

struct SubprocessResult {
  bool started = false;   // the program could be run at all
  bool timedOut = false;  // killed after timeoutSeconds
  bool signalSent = false;
  int exitStatus = -1;  // -1 when the child did not exit by itself
  int termSignal = 0;   // the signal that ended it, or 0
  std::string out, err;
};

// Runs the child to its end. On failure to start, `started` is false and
// `err` says why.
SubprocessResult RunSubprocess(const SubprocessSpec& job);

// The executable file `program` in the first directory of $PATH that holds
// one (/usr/bin:/bin without $PATH), or the empty text.
std::string FindOnPath(const std::string& program);
// True when FindOnPath finds `program`.
bool OnPath(const std::string& program);

}  // namespace testsupport
