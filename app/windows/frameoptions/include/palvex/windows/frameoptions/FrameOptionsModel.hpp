#pragma once

// The fields of the frame-options window: the interval typed in seconds and
// the frame limit (a preset or a typed number), with what they yield for the
// sample video: the projected number of frames, whether the limit cuts it
// short, and whether the limit passes the hard cap of 500 frames.
//
// Every derived value is computed from the fields when read. Writing a field
// notifies the change callback only when the value changes. Main thread.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "palvex/pipeline/FrameOptions.hpp"

namespace palvex {

class FrameOptionsModel final {
 public:
  // The raw value is the limit; 0 for the typed limit.
  enum class LimitPreset { n20 = 20, n50 = 50, n100 = 100, n200 = 200, custom = 0 };
  static constexpr std::array<LimitPreset, 5> allLimitPresets{LimitPreset::n20, LimitPreset::n50, LimitPreset::n100,
                                                              LimitPreset::n200, LimitPreset::custom};
  static std::optional<LimitPreset> limitPreset(std::int64_t rawValue);
  // The interval as the field shows it at first: a whole number without a
  // fraction ("5"), otherwise the shortest text that reads back as the same
  // number ("0.5"); empty for a number that is not finite.
  static std::string intervalText(double interval);

  // `duration` in seconds (0 when unknown); the fields start from `defaults`.
  FrameOptionsModel(double duration, const FrameOptions& defaults);

  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  double duration() const { return duration_; }
  const std::string& intervalText() const { return intervalText_; }
  LimitPreset limitPreset() const { return limitPreset_; }
  const std::string& customLimitText() const { return customLimitText_; }
  void setIntervalText(std::string text);
  void setLimitPreset(LimitPreset preset);
  void setCustomLimitText(std::string text);

  // The typed interval when it is a number of at least 0.1 seconds.
  std::optional<double> interval() const;
  // The preset's limit, or the typed one when it is a whole number above 0.
  std::optional<std::int64_t> limit() const;
  bool canSubmit() const { return interval() && limit(); }
  bool exceedsHardLimit() const;
  // Frames the interval yields for the duration (0 without an interval, or
  // for a duration that is 0, negative or not finite).
  std::int64_t projected() const;
  // The status line, in the current language.
  std::string statusText() const;
  // The answer: none unless it can be submitted within the cap.
  std::optional<FrameOptions> options() const;

 private:
  template <typename T>
  void assign(T& field, T value);

  double duration_;
  std::string intervalText_;
  LimitPreset limitPreset_ = LimitPreset::n100;
  std::string customLimitText_;
  std::function<void()> onChange_;
};

}  // namespace palvex
