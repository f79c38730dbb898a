#pragma once

// Starts an outside program that works for us (a tool of an action, a helper
// of ours) as the leader of a new session, and so of a process group of its
// own whose id is its process id, without a controlling terminal. The kernel
// sends it SIGKILL when the thread that started it ends, which is also when
// this whole process ends, however it ends (SIGKILL included): a tool never
// goes on working for a program that is gone. Programs opened for the user
// (applications, a terminal, an editor) outlive us and are not started here.
//
// A child of a thread that ends before it is killed with that thread: a child
// waited for by the thread that starts it uses start(); one that is kept for
// later requests, from whatever thread, uses startFromLastingThread().

#include <optional>
#include <string>
#include <vector>

namespace palvex::ToolLaunch {

struct Program {
  std::string executable;              // started as it is, never looked up in PATH
  std::vector<std::string> arguments;  // after the program's own name, which is `executable`
  // "NAME=value" entries, the whole environment; absent: this process's own.
  std::optional<std::vector<std::string>> environment;
  // Descriptors numbered 3 or above (see aboveStandardStreams), put on the
  // child's standard input, output and error. The same one may stand twice.
  int input = -1;
  int output = -1;
  int errors = -1;
  // An open folder (O_PATH will do) the child starts in; -1 keeps ours.
  int workingFolder = -1;
};

// Starts the program on the calling thread and returns its process id; the
// caller reaps it. The child gets SIGPIPE back at its default and an empty
// signal mask; every other descriptor of ours is close-on-exec and stays
// behind. Throws std::system_error with the errno value when it cannot be
// started (a missing or non-executable file, an unusable working folder).
// Safe to call from any number of threads at once.
int start(const Program& program);

// The same, started by a thread that lasts as long as this process, for a
// child that must outlive the calling thread. Blocks until it has started.
int startFromLastingThread(const Program& program);

}  // namespace palvex::ToolLaunch
