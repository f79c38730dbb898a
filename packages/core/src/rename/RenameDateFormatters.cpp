#include "palvex/core/rename/RenameDateFormatters.hpp"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <chrono>
#include <map>
#include <utility>

namespace palvex {

struct RenameDateFormatters::Impl {
  struct Formatter {
    std::unique_ptr<icu::SimpleDateFormat> format;  // none when it could not be built
    // The last date written and its text: a rule stamping today's date writes
    // the same one for every file.
    std::optional<UDate> lastDate;
    std::string lastText;
  };
  std::map<std::pair<std::string, std::string>, Formatter> formatters;  // by pattern and locale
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
    found = impl_->formatters.emplace(std::move(key), Impl::Formatter{std::move(formatter), std::nullopt, {}}).first;
  }
  Impl::Formatter& formatter = found->second;
  if (!formatter.format) return std::nullopt;
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
  const auto when = static_cast<UDate>(milliseconds.count());
  if (formatter.lastDate != when) {
    icu::UnicodeString formatted;
    formatter.format->format(when, formatted);
    formatter.lastText.clear();
    formatted.toUTF8String(formatter.lastText);
    formatter.lastDate = when;
  }
  return formatter.lastText;
}

}  // namespace palvex
