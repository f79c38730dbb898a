#pragma once

// Stores each result as "results/<requestID>.json" of the request queue, as
// compact JSON written by atomic replace (RequestQueue::store). The
// application hands it to the operation coordinator, which calls it on the
// request's thread when the request has ended.

#include "palvex/core/channel/RequestQueue.hpp"
#include "palvex/pipeline/ResultStoring.hpp"

namespace palvex {

class QueueResultStore final : public ResultStoring {
 public:
  explicit QueueResultStore(RequestQueue queue) : queue_(std::move(queue)) {}

  // Creates the results folder when needed and replaces an older result of
  // the same request. Throws the folder, encoding or write error. Any thread.
  void store(const ActionResult& result) override { queue_.store(result); }

 private:
  RequestQueue queue_;
};

}  // namespace palvex
