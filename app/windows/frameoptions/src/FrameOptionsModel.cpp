/*
 * Turns the typed interval and the chosen limit into a projected frame count, a status line and an
 * answer. The setters only store text or a preset and report a change; interval() and limit()
 * parse again on each read, and the other results build on these two, so nothing derived can go
 * stale.
 */
#include "palvex/windows/frameoptions/FrameOptionsModel.hpp"

#include <charconv>
#include <cmath>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/windows/typedinput/TypedNumber.hpp"

namespace palvex {

namespace {

constexpr double kShortestInterval = 0.1;

}  // namespace

std::optional<FrameOptionsModel::LimitPreset> FrameOptionsModel::limitPreset(std::int64_t rawValue) {
  for (LimitPreset preset : allLimitPresets) {
    // Raw value 0 matches `custom`, so callers that treat 0 separately must test for it first.
    if (static_cast<std::int64_t>(preset) == rawValue) return preset;
  }
  return std::nullopt;
}

std::string FrameOptionsModel::intervalText(double interval) {
  if (!std::isfinite(interval)) return {};
  const double whole = std::round(interval);
  // Whole numbers inside the 64-bit range print without a fraction.
  if (whole == interval && std::fabs(whole) < 9.2e18) return std::to_string(static_cast<std::int64_t>(whole));
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, interval);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

FrameOptionsModel::FrameOptionsModel(double duration, const FrameOptions& defaults)
    : duration_(duration), intervalText_(intervalText(defaults.interval)) {
  // A limit of 0 opens the typed field empty, whereas 150, which is no preset, opens it with
  // "150".
  if (defaults.limit == 0) {
    limitPreset_ = LimitPreset::custom;
  } else if (const auto preset = limitPreset(defaults.limit)) {
    limitPreset_ = *preset;
  } else {
    limitPreset_ = LimitPreset::custom;
    customLimitText_ = std::to_string(defaults.limit);
  }
}

template <typename T>
void FrameOptionsModel::assign(T& field, T value) {
  // Setting an equal value stays silent, so a callback that writes the same value back does not
  // loop.
  if (field == value) return;
  field = std::move(value);
  if (onChange_) onChange_();
}

void FrameOptionsModel::setIntervalText(std::string text) { assign(intervalText_, std::move(text)); }
void FrameOptionsModel::setLimitPreset(LimitPreset preset) { assign(limitPreset_, preset); }
void FrameOptionsModel::setCustomLimitText(std::string text) { assign(customLimitText_, std::move(text)); }

std::optional<double> FrameOptionsModel::interval() const {
  const auto number = TypedNumber::decimalNumber(intervalText_);
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // too.
  if (!number || !(*number >= kShortestInterval)) return std::nullopt;
  return number;
}

std::optional<std::int64_t> FrameOptionsModel::limit() const {
  if (limitPreset_ != LimitPreset::custom) return static_cast<std::int64_t>(limitPreset_);
  const auto number = TypedNumber::wholeNumber(customLimitText_);
  if (!number || *number <= 0) return std::nullopt;
  return number;
}

bool FrameOptionsModel::exceedsHardLimit() const {
  const auto chosen = limit();
  // An unusable limit is not "too many"; it counts as invalid instead.
  return chosen && *chosen > MediaService::frameHardLimit;
}

std::int64_t FrameOptionsModel::projected() const {
  const auto chosen = interval();
  return chosen ? MediaService::projectedFrameCount(duration_, *chosen) : 0;
}

std::string FrameOptionsModel::statusText() const {
  // Tested first, so a limit of 600 is reported even while the interval is unreadable.
  if (exceedsHardLimit()) return L10n::format("frames.tooMany %lld", std::int64_t{MediaService::frameHardLimit});
  const auto chosen = limit();
  if (!interval() || !chosen) return L10n::string("frames.invalid");
  const std::int64_t count = projected();
  // With 25 projected frames a limit of 20 cuts the video short, while a limit of 25 does not.
  if (*chosen < count) return L10n::format("frames.projected.capped %lld %lld", count, *chosen);
  return L10n::format("frames.projected %lld", count);
}

std::optional<FrameOptions> FrameOptionsModel::options() const {
  if (!canSubmit() || exceedsHardLimit()) return std::nullopt;
  return FrameOptions{*interval(), *limit()};
}

}  // namespace palvex
