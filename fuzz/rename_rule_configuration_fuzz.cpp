// Rename rule configurations decoded from JSON (one, or an array of them),
// turned into rules and applied to a few names.

#include <unicode/timezone.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.hpp"
#include "palvex/core/rename/RenamePreview.hpp"
#include "palvex/core/rename/RenameRules.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The initializer of a static local runs once, on the first input, so the time zone is set
  // before any date rule is made or applied.
  static const bool utc = [] {
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    return true;
  }();
  (void)utc;
  // An array is read as a list and any other JSON as one configuration, which is wrapped in a list
  // of one so that the code below handles both alike.
  const auto decode = [](const Json& json) {
    return json.is_array() ? decodeLenientList<RenameRuleConfiguration>(json)
                           : std::vector<RenameRuleConfiguration>{json.get<RenameRuleConfiguration>()};
  };
  const auto configurations = fuzz::readWith<std::vector<RenameRuleConfiguration>>(fuzz::text(data, size), decode);
  // The limit comes before the rules are built, because each of them is applied to all the names
  // below.
  if (!configurations || configurations->size() > 16) return 0;

  RenameRuleList rules;
  for (const auto& configuration : *configurations) {
    // The check is made per configuration, since the list as a whole has no writer of its own.
    fuzz::checkRoundTrip(configuration, "a rule configuration reads back unchanged");
    rules.push_back(configuration.rule(fuzz::fixedNow));
  }
  static const std::vector<FileURL> urls = {
      FileURL::path("/home/user/Holiday Photo 01.JPG"), FileURL::path("/home/user/caf\u00e9 cr\u00e8me.txt"),
      FileURL::path("/home/user/.profile"), FileURL::path("/home/user/archive.tar.gz"),
      FileURL::path("/home/user/\xff\xfe broken"), FileURL::path("/home/user/notes", true)};
  (void)RenamePreviewEngine::preview(urls, rules, {}, [](const FileURL&) { return false; });
  return 0;
}
