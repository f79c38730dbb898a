#pragma once

// A listing of a folder that is read on a worker thread and kept on the main
// thread. reload() starts a read and returns at once; the previous value stays
// until the new one arrives, and a read overtaken by a later reload is thrown
// away, so a slow or network home never holds up the window. Main thread only;
// a listing destroyed meanwhile drops the late answer.

#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "palvex/platform/MainContext.hpp"

namespace palvex {

template <typename Value>
class FolderListing {
 public:
  using Load = std::function<Value()>;
  using PostToMain = std::function<void(std::function<void()>)>;

  explicit FolderListing(Load load, PostToMain postToMain = postToMainContext)
      : load_(std::move(load)), postToMain_(std::move(postToMain)), self_(std::make_shared<FolderListing*>(this)) {}
  ~FolderListing() { *self_ = nullptr; }
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  const Value& value() const { return value_; }
  // Whether any read has come back yet.
  bool hasLoaded() const { return hasLoaded_; }

  // Called on the main thread after each read that came back in time.
  void onChange(std::function<void()> changed) { changed_ = std::move(changed); }

  void reload() {
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<FolderListing*> weak = self_;
    // The worker owns copies of everything it touches; it never waits for the
    // listing, so destroying the listing never blocks on the disk.
    std::thread([load = load_, post = postToMain_, weak, generation] {
      auto value = std::make_shared<Value>();
      try {
        *value = load();
      } catch (...) {
        // A listing that fails reads as empty.
      }
      post([weak, generation, value] {
        auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->arrive(generation, std::move(*value));
      });
    }).detach();
  }

 private:
  void arrive(std::uint64_t generation, Value value) {
    if (generation != generation_) return;
    value_ = std::move(value);
    hasLoaded_ = true;
    if (changed_) changed_();
  }

  Load load_;
  PostToMain postToMain_;
  Value value_{};
  bool hasLoaded_ = false;
  std::uint64_t generation_ = 0;
  std::function<void()> changed_;
  std::shared_ptr<FolderListing*> self_;
};

}  // namespace palvex
