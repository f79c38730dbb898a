#pragma once

// The one crossing between the batch-rename window and the AI services. The
// window never links against a provider: it reads the hook when it opens and
// treats an empty hook as smart rename being unavailable. Whoever runs the AI
// side (the environment's smart-rename coordinator) fills it once at start-up.
//
// Threads: set() and current() may be called from any thread (the hook is
// guarded by a mutex); the function itself is called on a worker. It blocks
// until the names are ready and returns one base name (no extension) per URL,
// or throws SmartRenameError, or CancellationError once `stop` is requested.

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/support/FileURL.hpp"

namespace palvex {

using SmartRenameFunction = std::function<std::vector<std::string>(
    const std::vector<FileURL>& urls, const std::string& requirement, std::stop_token stop)>;

class SmartRenameHook {
 public:
  // The function in place, or an empty function when none is set.
  static SmartRenameFunction current();
  // Replaces (and releases) whatever function was there before; an empty
  // function clears the hook.
  static void set(SmartRenameFunction function);
};

}  // namespace palvex
