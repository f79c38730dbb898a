// The rename rules over arbitrary file names: one name per input line, each
// rule of a fixed set applied alone, then all of them through the preview.

#include <unicode/timezone.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "palvex/core/rename/RenamePreview.hpp"
#include "palvex/core/rename/RenameRules.hpp"

using namespace palvex;

namespace {

// The list is made on the first call and shared by all later inputs, so applying a rule must leave
// nothing behind in it, or a result would depend on the inputs before.
const RenameRuleList& rules() {
  static const RenameRuleList list = [] {
    // The date rule formats a time, and the default zone decides which hour it prints. Setting UTC
    // before the rules are made gives the same names on any machine.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    return RenameRuleList{
        std::make_shared<ReplaceRule>("e\u0301", "E", false),
        std::make_shared<ReplaceRule>("a", "", true),
        std::make_shared<PrefixRule>("2025 "),
        std::make_shared<SuffixRule>(" (copy)"),
        std::make_shared<SequenceRule>("", 1, 3),
        std::make_shared<DateRule>("yyyy-MM-dd HH.mm", DatePosition::suffix, DateSource::modified, "_",
                                   fuzz::fixedNow),
        std::make_shared<RegexRule>("(\\w+)[ _-](\\d+)", "$2 $1"),
        std::make_shared<RegexRule>("\\s+", "_"),
        std::make_shared<CaseRule>(CaseStyle::lowercase),
        std::make_shared<CaseRule>(CaseStyle::uppercase),
        std::make_shared<CaseRule>(CaseStyle::capitalized),
        std::make_shared<RemoveCharactersRule>("-\u0301\u00df "),
    };
  }();
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto names = fuzz::lines(fuzz::text(data, size));
  // The work grows with the lines: 64 names through 12 rules, each applied in two ways, already
  // make 1536 calls before the preview.
  if (names.size() > 64) return 0;
  std::vector<FileURL> urls;
  for (std::size_t index = 0; index < names.size(); ++index) {
    RenameInput input;
    input.baseName = names[index];
    input.fileExtension = "txt";
    input.index = static_cast<std::int64_t>(index);
    input.count = static_cast<std::int64_t>(names.size());
    input.modificationDate = fuzz::fixedNow;
    for (const auto& rule : rules()) {
      (void)rule->apply(input);
      (void)rule->tryApply(input);
    }
    // A name that gives no file URL is left out of the preview only; the rules have already been
    // applied to it above.
    if (auto url = FileURL::fromPath("/home/user/" + names[index])) urls.push_back(*url);
  }
  (void)RenamePreviewEngine::preview(urls, rules(), {}, [](const FileURL&) { return false; });
  return 0;
}
