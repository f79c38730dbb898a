/*
 * Derives what the page needs from raw text: the user's languages from the environment, the
 * homepage and companion from an entry's fields, and a yes or no on an address. The language
 * choice feeds the `chinese` flag of the accessors, while the address check is meant to run before
 * an address is stored. Nothing here keeps state between calls.
 */
#include "palvex/pages/products/FeaturedApp.hpp"

#include <cstdlib>
#include <utility>

#include "palvex/platform/URLParts.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool isLocaleName(std::string_view name) { return !name.empty() && name != "C" && name != "POSIX"; }

}  // namespace

bool FeaturedApp::prefersChinese(const std::vector<std::string>& languages) {
  // Only the first language counts, so {"en_GB", "zh_CN"} is not Chinese.
  const std::string_view first = languages.empty() ? std::string_view("zh") : std::string_view(languages.front());
  return first.starts_with("zh");
}

std::vector<std::string> FeaturedApp::preferredLanguages() {
  std::vector<std::string> languages;
  if (const auto list = environment("LANGUAGE")) {
    for (const auto piece : split(*list, [](char32_t c) { return c == U':'; })) {
      if (isLocaleName(piece)) languages.emplace_back(piece);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const auto value = environment(name)) {
      // Drops encoding and modifier: "zh_CN.UTF-8" becomes "zh_CN". With neither, the search gives
      // npos and the whole value stays.
      const std::string locale = value->substr(0, value->find_first_of(".@"));
      if (isLocaleName(locale)) languages.push_back(locale);
      // The first variable set decides even when its value is left out: LC_ALL=C with LANG=zh_CN
      // adds nothing.
      break;
    }
  }
  return languages;
}

std::optional<std::string> FeaturedApp::homepage(bool chinese) const {
  const auto& first = chinese ? homepageZh : homepageEn;
  const auto& second = chinese ? homepageEn : homepageZh;
  return first ? first : second;
}

std::optional<CompanionApp> FeaturedApp::companion() const {
  // The identifiers the list uses, in the order they are tried.
  static constexpr std::pair<std::string_view, CompanionApp> kIdentifiers[] = {
      {"glimlet", CompanionApp::glimlet}, {"lockwell", CompanionApp::lockwell}, {"bundlet", CompanionApp::bundlet}};
  const std::string lowered = lowercased(slug);
  for (const auto& [identifier, app] : kIdentifiers) {
    if (lowered == identifier) return app;
  }
  return std::nullopt;
}

std::optional<std::string> safeWebURL(std::string_view text) {
  // Unsigned bytes matter: as signed chars, UTF-8 bytes from 0x80 up would be negative and be
  // refused as control characters.
  for (const unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  }
  const auto parts = URLParts::parse(text);
  if (!parts || parts->host.empty()) return std::nullopt;
  const std::string scheme = lowercased(parts->scheme);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return std::string(text);
}

}  // namespace palvex
