#include "palvex/services/ai/SmartRenameHook.hpp"

#include <mutex>
#include <utility>

namespace palvex {

namespace {

std::mutex& hookMutex() {
  static std::mutex mutex;
  return mutex;
}

SmartRenameFunction& hookFunction() {
  static SmartRenameFunction function;
  return function;
}

}  // namespace

SmartRenameFunction SmartRenameHook::current() {
  std::lock_guard lock(hookMutex());
  return hookFunction();
}

void SmartRenameHook::set(SmartRenameFunction function) {
  SmartRenameFunction previous;
  {
    std::lock_guard lock(hookMutex());
    previous = std::exchange(hookFunction(), std::move(function));
  }
  // `previous` is released here, outside the lock: its captures may hold
  // objects whose destructors take locks of their own.
}

}  // namespace palvex
