#include "palvex/pipeline/WaitingConflictPrompt.hpp"
#include "palvex/pipeline/WaitingPanels.hpp"

namespace palvex {

namespace {

// Marks the request waiting for as long as it lives.
class WaitingMark {
 public:
  explicit WaitingMark(const std::function<void(bool)>& setWaiting) : setWaiting_(setWaiting) { setWaiting_(true); }
  ~WaitingMark() {
    try {
      setWaiting_(false);
    } catch (...) {
      // The mark is only a display hint; a failure to clear it must not end the request.
    }
  }
  WaitingMark(const WaitingMark&) = delete;
  WaitingMark& operator=(const WaitingMark&) = delete;

 private:
  const std::function<void(bool)>& setWaiting_;
};

}  // namespace

bool WaitingPanels::confirm(const std::string& title, const std::string& message, const std::string& confirmTitle,
                            bool destructive, std::stop_token stop) {
  WaitingMark mark(setWaiting_);
  return base_->confirm(title, message, confirmTitle, destructive, std::move(stop));
}

std::optional<OutputModeChoice> WaitingPanels::promptOutputMode(std::int64_t count, OutputModeKind kind,
                                                               std::stop_token stop) {
  WaitingMark mark(setWaiting_);
  return base_->promptOutputMode(count, kind, std::move(stop));
}

ConflictAnswer WaitingConflictPrompt::decide(const FileURL& destination, std::int64_t remaining,
                                             std::stop_token stop) {
  WaitingMark mark(setWaiting_);
  return base_->decide(destination, remaining, std::move(stop));
}

}  // namespace palvex
