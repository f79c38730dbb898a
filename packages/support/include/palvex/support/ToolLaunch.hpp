#pragma once

// Starts an outside program that works for us (a tool of an action, a helper
// of ours) under our guard program, palvex-tool-guard (libexec), as the
// leader of a new session, and so of a process group of its own whose id is
// its process id, without a controlling terminal. The guard starts the tool
// in that group, exits with the tool's status (dying of the same signal when
// a signal ended the tool), and passes on signals sent to it alone; callers
// signal the whole group (kill(-pid, ...)). The kernel tells the guard when
// the thread that started it ends, which is also when this whole process
// ends, however it ends (SIGKILL included); the guard then kills every
// process of its session and every descendant (orphans of the tool's tree
// come back to it, however far they ran from the group) and dies by
// SIGKILL: a tool and what it started never go on working for a program that
// is gone. A run the caller ends (cancel, time-out) ends the same way: its
// SIGTERM to the group makes the guard pass it on to what the tool started
// outside the group and wait for all of it, and ToolGuardSignals::
// endEverything(), sent to the guard alone, makes it kill whatever is still
// there before it ends (see ProcessRunner). After a normal end of the tool,
// what it left running in the background is left alone. Programs opened for
// the user (applications, a terminal, an editor) outlive us and are not
// started here. An installation without the guard starts the tool directly,
// killed with us but not what it starts in turn.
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

// Starts the program on the calling thread and returns the process id of its
// guard, which stands for it (status, group, signals); the caller reaps it. The child gets SIGPIPE back at its default and an empty
// signal mask; every other descriptor of ours is close-on-exec and stays
// behind. Throws std::system_error with the errno value when it cannot be
// started (a missing or non-executable file, an unusable working folder).
// Safe to call from any number of threads at once.
int start(const Program& program);

// Whether start() puts the guard between us and the program (false in an
// installation that lacks it).
bool startsThroughGuard();

// The same, started by a thread that lasts as long as this process, for a
// child that must outlive the calling thread. Blocks until it has started.
int startFromLastingThread(const Program& program);

}  // namespace palvex::ToolLaunch
