/*
 * Checks that work posted to GLib's default main context waits for an iteration, runs there in
 * posting order and keeps its exceptions to itself, and that GLibError preserves what a GError
 * said. The posting tests drive the context by hand: they post, check that nothing has run yet
 * where that matters, then iterate until a flag or count changes.
 */
#include "palvex/platform/MainContext.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "palvex/support/Log.hpp"

namespace palvex {
namespace {

// Gives up after five seconds and returns either way, so callers must check the outcome
// themselves. Iterating without blocking lets the deadline be seen even when no work arrives.
void iterateUntil(const std::function<bool()>& done) {
  const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
}

TEST(PostToMainContext, RunsLaterOnTheIteratingThreadInOrder) {
  std::vector<int> runs;
  std::thread::id ranOn;
  postToMainContext([&] { runs.push_back(1); });
  postToMainContext([&] {
    runs.push_back(2);
    ranOn = std::this_thread::get_id();
  });
  EXPECT_TRUE(runs.empty()) << "posted work never runs inline";
  iterateUntil([&] { return runs.size() == 2; });
  EXPECT_EQ(runs, (std::vector<int>{1, 2}));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(PostToMainContext, WorkPostedFromAWorkerRunsOnTheMainThreadNotTheWorker) {
  // Nobody owns the default context while the worker posts: the work must
  // still wait for the main thread's next iteration.
  std::atomic<bool> ran{false};
  std::thread::id ranOn;
  std::thread worker([&] {
    postToMainContext([&] {
      ranOn = std::this_thread::get_id();
      ran = true;
    });
  });
  worker.join();
  EXPECT_FALSE(ran.load());
  iterateUntil([&] { return ran.load(); });
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(PostToMainContext, AnExceptionStaysInsideTheCallback) {
  bool after = false;
  postToMainContext([] { throw std::runtime_error("boom"); });
  // Running this second callback shows that the context survived the first one's exception.
  postToMainContext([&] { after = true; });
  iterateUntil([&] { return after; });
  EXPECT_TRUE(after);
}

TEST(GLibError, CarriesDomainCodeAndMessageIntoLogRecords) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No such thing");
  const GLibError wrapped(error);
  // Freed before the checks, so the wrapper must hold its own copies.
  g_error_free(error);
  EXPECT_STREQ(wrapped.what(), "No such thing");
  EXPECT_EQ(wrapped.errorDomain(), "g-io-error-quark");
  EXPECT_EQ(wrapped.errorCode(), G_IO_ERROR_NOT_FOUND);

  LogCapture capture;
  Log::ipc().error("open request URL failed", wrapped);
  // The record names the domain and code but leaves out the error's message.
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"open request URL failed: GLibError g-io-error-quark#1"}));

  const GLibError unknown(nullptr);
  EXPECT_EQ(unknown.errorDomain(), "g-unknown");
  EXPECT_EQ(unknown.errorCode(), 0);
}

}  // namespace
}  // namespace palvex
