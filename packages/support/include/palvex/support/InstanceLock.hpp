#pragma once

// Proof that no other run of the program uses a container: an exclusive
// flock on "state/instance.lock" in it, held by the running program for its
// life. The kernel releases it when the holder ends, however it ends, so a
// start that takes it knows that every other run that used the container has
// ended, and that what such a run left half-done (scratch items, parked
// items) belongs to nobody any more. A start that cannot take it runs all the
// same (another session of the same user may run the program on the same
// files) and only treats as abandoned what is old enough.
//
// The lock file's descriptor is close-on-exec: the programs we start never
// hold it.

#include <optional>

#include "palvex/support/FileURL.hpp"
#include "palvex/support/UniqueFd.hpp"

namespace palvex {

class InstanceLock {
 public:
  // Takes the lock of `container` without waiting: none when another holds
  // it, or when the lock file cannot be made or opened (then nothing proves
  // that this run is alone). Never throws but for a failed allocation. Any
  // thread.
  static std::optional<InstanceLock> tryTake(const FileURL& container);

  // The lock file of `container`.
  static FileURL lockURL(const FileURL& container);

 private:
  explicit InstanceLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;  // closing it releases the lock
};

}  // namespace palvex
