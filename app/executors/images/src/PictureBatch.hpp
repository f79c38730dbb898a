#pragma once

// The pictures of one request worked on side by side: a bounded set of
// worker threads (at most one fewer than the processors, at least one, never
// more than the pictures) each makes one picture's result at a time, in
// request order, while the request's own thread takes the results in that same order
// and decides what becomes of each (conflicts, placing, the Trash). Only the
// request's thread asks the user anything or touches a source's name.
//
// Each worker takes a group of neighbouring items at a time and makes them
// with `make(first, count, stop)`, for work that costs less done for many
// pictures at once (one tool process for all of them). It returns each item's
// result (the file it wrote, or none when the item has nothing to make) or
// error, in order; an error it throws is every item's. `take` throws an
// item's error on the request's thread. Files a result named that nobody
// took are removed when the batch ends (after a stop, an error that ended the
// request, or a result left untaken).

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
  struct Outcome {
    Made made;
    std::exception_ptr error;
  };
  using GroupMaker = std::function<std::vector<Outcome>(std::size_t first, std::size_t count, std::stop_token stop)>;

  // The number of workers for `items` pictures on this machine: one fewer
  // than the processors, never more than the pictures, at least one.
  static std::size_t workersFor(std::size_t items);
  // The items of one group for `items` pictures shared by `workers`: small
  // enough that each worker gets several groups (the work stays spread and
  // results keep coming in order), at most `largest`, at least one.
  static std::size_t groupFor(std::size_t items, std::size_t workers, std::size_t largest);

  // Starts `workers` workers (at least one, at most workersFor(items)) at
  // once, each making `group` items (at least one) at a time. `stop` (the
  // request's) stops them too.
  PictureBatch(std::size_t items, std::size_t workers, std::size_t group, GroupMaker make, std::stop_token stop);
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

  GroupMaker make_;
  std::size_t group_ = 1;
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
