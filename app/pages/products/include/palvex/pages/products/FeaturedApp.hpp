#pragma once

// One entry of the maker's featured-apps list: an application with its names
// and introductions in Chinese and English, an icon, two homepages and a star
// count, and what the page derives from it for the user's language. Values
// only; any thread.
//
// Addresses from the list are kept only when they are http or https URLs
// with a host (see safeWebURL); anything else leaves the field empty, so the
// page never opens or fetches another kind of address.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/core/channel/CompanionApp.hpp"

namespace palvex {

struct FeaturedApp {
  std::string slug;
  std::string nameZh;
  std::string nameEn;
  std::string introZh;
  std::string introEn;
  std::optional<std::string> icon;
  std::optional<std::string> homepageZh;
  std::optional<std::string> homepageEn;
  std::int64_t stars = 5;  // always 1 to 5

  const std::string& id() const { return slug; }

  // Whether the first of the user's languages begins with "zh"
  // (case-sensitive); an empty list counts as Chinese.
  static bool prefersChinese(const std::vector<std::string>& languages);
  // The user's languages in order of preference: LANGUAGE's entries, then the
  // first of LC_ALL, LC_MESSAGES and LANG that is set. "C" and "POSIX" are
  // left out.
  static std::vector<std::string> preferredLanguages();

  const std::string& name(bool chinese) const { return chinese ? nameZh : nameEn; }
  const std::string& intro(bool chinese) const { return chinese ? introZh : introEn; }
  // The homepage in the language asked for, else the other one; may be none.
  std::optional<std::string> homepage(bool chinese) const;
  // The companion whose raw value equals the slug ignoring letter case.
  std::optional<CompanionApp> companion() const;

  bool operator==(const FeaturedApp&) const = default;
};

// `text` when it is an absolute http or https URL with a host and without
// white space or control characters; none otherwise.
std::optional<std::string> safeWebURL(std::string_view text);

}  // namespace palvex
