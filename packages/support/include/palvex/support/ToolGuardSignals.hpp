#pragma once

// The signals the program and palvex-tool-guard speak to each other with.
// Header only: the guard links nothing of ours.

#include <signal.h>

namespace palvex::ToolGuardSignals {

// Sent by the kernel to the guard when the thread that started it ends.
inline int programGone() { return SIGRTMIN; }

// Sent by the program to the guard alone when a run is ended (cancel,
// time-out) and the grace after SIGTERM is over: the guard kills everything
// the tool started, wherever it went, and then ends.
inline int endEverything() { return SIGRTMIN + 1; }

}  // namespace palvex::ToolGuardSignals
