#pragma once

// The pictures of one request worked on side by side: a bounded set of
// worker threads (at most one fewer than the processors, at least one, never
// more than the pictures) each makes one picture's result at a time, in
// request order, while the request's own thread takes the results in that same order
// and decides what becomes of each (conflicts, placing, the Trash). Only the
// request's thread asks the user anything or touches a source's name.
//
// A result is whatever `make(index, stop)` writes; it reports the file it
// wrote (or none when the item has nothing to make) and may throw, in which
// case `take` throws that error on the request's thread. Files a result named
// that nobody took are removed when the batch ends (after a stop, an error
// that ended the request, or a result left untaken).

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class PictureBatch {
 public:
  struct Made {
    std::optional<FileURL> file;         // the result written, none when the item makes nothing
    std::optional<ExternalToolID> tool;  // the outside tool that made it
  };
  using Maker = std::function<Made(std::size_t index, std::stop_token stop)>;

  // The number of workers for `items` pictures on this machine: one fewer
  // than the processors, never more than the pictures, at least one.
  static std::size_t workersFor(std::size_t items);

  // Starts `workers` workers (at least one, at most workersFor(items)) at
  // once. `stop` (the request's) stops them too.
  PictureBatch(std::size_t items, std::size_t workers, Maker make, std::stop_token stop);
  // Stops and joins the workers, then removes every result not taken.
  ~PictureBatch();
  PictureBatch(const PictureBatch&) = delete;
  PictureBatch& operator=(const PictureBatch&) = delete;

  // Waits for the item's result and hands it over (the caller owns its file
  // from then on); rethrows the error its making threw. Request thread only;
  // each index at most once.
  Made take(std::size_t index);

 private:
  struct Slot {
    bool done = false;
    bool taken = false;
    Made made;
    std::exception_ptr error;
  };

  void work(std::stop_token stop);

  Maker make_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Slot> slots_;
  std::size_t next_ = 0;
  std::stop_source halt_;
  std::stop_callback<std::function<void()>> linked_;
  std::stop_callback<std::function<void()>> wake_;
  std::vector<std::jthread> workers_;
};

}  // namespace palvex
