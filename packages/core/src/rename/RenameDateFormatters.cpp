#include "palvex/core/rename/RenameDateFormatters.hpp"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <chrono>
#include <map>
#include <utility>

namespace palvex {

struct RenameDateFormatters::Impl {
  // Pattern and locale → the formatter, or none when it could not be built.
  std::map<std::pair<std::string, std::string>, std::unique_ptr<icu::SimpleDateFormat>> formatters;
};

RenameDateFormatters::RenameDateFormatters() : impl_(std::make_unique<Impl>()) {}

RenameDateFormatters::~RenameDateFormatters() = default;

std::optional<std::string> RenameDateFormatters::format(std::string_view pattern, std::string_view locale,
                                                        Date date) {
  auto key = std::make_pair(std::string(pattern), std::string(locale));
  auto found = impl_->formatters.find(key);
  if (found == impl_->formatters.end()) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        icu::Locale(key.second.c_str()), status);
    if (U_FAILURE(status)) formatter.reset();
    found = impl_->formatters.emplace(std::move(key), std::move(formatter)).first;
  }
  if (!found->second) return std::nullopt;
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
  icu::UnicodeString formatted;
  found->second->format(static_cast<UDate>(milliseconds.count()), formatted);
  std::string out;
  formatted.toUTF8String(out);
  return out;
}

}  // namespace palvex
