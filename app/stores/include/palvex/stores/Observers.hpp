#pragma once

// Change observation for the stores: a store keeps an Observers list and
// notifies it when its value changes; whoever observes keeps the Observation
// and stops observing by dropping it. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace palvex {

// Ends its observation when destroyed. Move-only.
class Observation {
 public:
  Observation() = default;
  explicit Observation(std::function<void()> end) : end_(std::move(end)) {}
  ~Observation() { reset(); }
  Observation(Observation&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
  Observation& operator=(Observation&& other) noexcept {
    if (this != &other) {
      reset();
      end_ = std::exchange(other.end_, nullptr);
    }
    return *this;
  }
  Observation(const Observation&) = delete;
  Observation& operator=(const Observation&) = delete;

  void reset() noexcept {
    if (auto end = std::exchange(end_, nullptr)) end();
  }

 private:
  std::function<void()> end_;
};

template <typename Value>
class Observers {
 public:
  using Callback = std::function<void(const Value&)>;

  Observers() : callbacks_(std::make_shared<Map>()) {}
  Observers(const Observers&) = delete;
  Observers& operator=(const Observers&) = delete;

  [[nodiscard]] Observation add(Callback callback) {
    const auto id = nextID_++;
    callbacks_->emplace(id, std::move(callback));
    return Observation([weak = std::weak_ptr<Map>(callbacks_), id] {
      if (auto callbacks = weak.lock()) callbacks->erase(id);
    });
  }

  // Calls every observer with the new value, in the order they were added.
  // Observers added or removed meanwhile take effect from the next change.
  void notify(const Value& value) const {
    const Map snapshot = *callbacks_;
    for (const auto& [id, callback] : snapshot) {
      if (callbacks_->contains(id)) callback(value);
    }
  }

 private:
  using Map = std::map<std::uint64_t, Callback>;
  std::shared_ptr<Map> callbacks_;
  std::uint64_t nextID_ = 0;
};

}  // namespace palvex
