#pragma once

// Rename rules: small immutable values that turn the base name of one file
// (its name without the extension) into a new base name. Rules never touch
// the file system and never throw; a rule that cannot do its work gives back
// the base name it was given. Every rule may run on any thread.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "palvex/support/Date.hpp"
#include "palvex/support/Json.hpp"

namespace palvex {

class RenameDateFormatters;
class RenameRegexMatchers;

// What a rule sees of one file of the batch.
struct RenameInput {
  std::string baseName;       // as the previous rule left it
  std::string fileExtension;  // without the dot; empty when there is none
  std::int64_t index = 0;     // position in the batch, from 0
  std::int64_t count = 0;     // number of files in the batch
  std::optional<Date> modificationDate;
  std::optional<Date> creationDate;
  // The formatters of the run this file is part of, shared by its files; none
  // makes a date rule build its own for this one file.
  RenameDateFormatters* dateFormatters = nullptr;
  // Likewise the run's regular-expression matchers; none makes a regex rule
  // build a matcher for this one file.
  RenameRegexMatchers* regexMatchers = nullptr;

  bool operator==(const RenameInput&) const = default;
};

class RenameRule {
 public:
  virtual ~RenameRule() = default;

  // The new base name.
  virtual std::string apply(const RenameInput& input) const = 0;

  // Like apply, but gives no value where the rule could not compute a name
  // (a regular expression that ran out of time, a counter out of range), so a
  // preview can say so instead of silently keeping the old name.
  virtual std::optional<std::string> tryApply(const RenameInput& input) const { return apply(input); }
};

using RenameRuleList = std::vector<std::shared_ptr<const RenameRule>>;

// --- Rule options ------------------------------------------------------------

enum class CaseStyle { lowercase, uppercase, capitalized };
enum class DatePosition { prefix, suffix };
enum class DateSource { today, modified, created };

inline constexpr std::array<CaseStyle, 3> allCaseStyles{CaseStyle::lowercase, CaseStyle::uppercase,
                                                        CaseStyle::capitalized};
inline constexpr std::array<DatePosition, 2> allDatePositions{DatePosition::prefix, DatePosition::suffix};
inline constexpr std::array<DateSource, 3> allDateSources{DateSource::today, DateSource::modified,
                                                          DateSource::created};

std::string_view rawValue(CaseStyle style);
std::string_view rawValue(DatePosition position);
std::string_view rawValue(DateSource source);
std::optional<CaseStyle> caseStyleFromRawValue(std::string_view raw);
std::optional<DatePosition> datePositionFromRawValue(std::string_view raw);
std::optional<DateSource> dateSourceFromRawValue(std::string_view raw);

void to_json(Json& json, CaseStyle value);
void from_json(const Json& json, CaseStyle& value);
void to_json(Json& json, DatePosition value);
void from_json(const Json& json, DatePosition& value);
void to_json(Json& json, DateSource value);
void from_json(const Json& json, DateSource& value);

// --- The rules ---------------------------------------------------------------

// Replaces every occurrence of `find`, left to right, without re-examining
// replaced text. Matching treats canonically equivalent text as equal (a
// precomposed accented letter matches the letter plus a combining mark) and
// ignores case unless `caseSensitive`.
struct ReplaceRule final : RenameRule {
  ReplaceRule(std::string find, std::string replacement, bool caseSensitive)
      : find(std::move(find)), replacement(std::move(replacement)), caseSensitive(caseSensitive) {}
  std::string find;
  std::string replacement;
  bool caseSensitive;

  std::string apply(const RenameInput& input) const override;
  bool operator==(const ReplaceRule& other) const {
    return find == other.find && replacement == other.replacement && caseSensitive == other.caseSensitive;
  }
};

struct PrefixRule final : RenameRule {
  explicit PrefixRule(std::string text) : text(std::move(text)) {}
  std::string text;

  std::string apply(const RenameInput& input) const override;
  bool operator==(const PrefixRule& other) const { return text == other.text; }
};

struct SuffixRule final : RenameRule {
  explicit SuffixRule(std::string text) : text(std::move(text)) {}
  std::string text;

  std::string apply(const RenameInput& input) const override;
  bool operator==(const SuffixRule& other) const { return text == other.text; }
};

// "<base>_<number>", every number of a batch zero-padded to the same width:
// max(padding, digits of the last file's number). `baseName` empty keeps the
// file's own base name.
struct SequenceRule final : RenameRule {
  // Wider padding could only make names the validation refuses as too long.
  static constexpr std::int64_t maxPadding = 255;

  SequenceRule(std::string baseName, std::int64_t start, std::int64_t padding)
      : baseName(std::move(baseName)), start(start), padding(padding) {}
  std::string baseName;
  std::int64_t start;
  std::int64_t padding;

  // Gives the input's base name when the number leaves the 64-bit range.
  std::string apply(const RenameInput& input) const override;
  std::optional<std::string> tryApply(const RenameInput& input) const override;
  bool operator==(const SequenceRule& other) const {
    return baseName == other.baseName && start == other.start && padding == other.padding;
  }
};

// Adds a date formatted with a pattern of Unicode date-field symbols
// ("yyyy-MM-dd" when `format` is empty) in the "en_US_POSIX" locale and the
// system's time zone, before or after the base name with `separator` between.
struct DateRule final : RenameRule {
  DateRule(std::string format, DatePosition position, DateSource source, std::string separator, Date now)
      : format(std::move(format)), position(position), source(source), separator(std::move(separator)), now(now) {}
  std::string format;
  DatePosition position;
  DateSource source;
  std::string separator;
  Date now;  // used for `today`, and when the file's date is unknown

  std::string apply(const RenameInput& input) const override;
  bool operator==(const DateRule& other) const {
    return format == other.format && position == other.position && source == other.source &&
           separator == other.separator && now == other.now;
  }
};

// Replaces every match of a regular expression (ICU syntax, no options) by a
// template in ICU's replacement syntax: "$0" the whole match, "$1" and up the
// capture groups, "\" escapes the next character. Each match is bounded by a
// time limit, so a pattern that backtracks without end cannot stall a caller.
class RegexRule final : public RenameRule {
 public:
  // Time limit of one match, in steps of the match engine (about milliseconds).
  static constexpr std::int32_t matchTimeLimit = 50;

  RegexRule(std::string pattern, std::string replacementTemplate);

  const std::string& pattern() const { return pattern_; }
  const std::string& replacementTemplate() const { return template_; }

  // True when the pattern compiles.
  bool isValid() const;
  // Why the pattern does not compile (ICU's error name and the position in the
  // pattern); none when it compiles.
  std::optional<std::string> compileError() const;

  // Gives the base name unchanged for an empty or invalid pattern, and when
  // matching fails (time limit, bad template).
  std::string apply(const RenameInput& input) const override;
  // No value when matching failed; an empty or invalid pattern still gives the
  // base name unchanged.
  std::optional<std::string> tryApply(const RenameInput& input) const override;

  bool operator==(const RegexRule& other) const {
    return pattern_ == other.pattern_ && template_ == other.template_;
  }

 private:
  struct Compiled;
  std::string pattern_;
  std::string template_;
  std::shared_ptr<const Compiled> compiled_;  // immutable, shared by copies
};

// The regular-expression matchers of one run over a batch (a preview). A
// matcher costs far more to build than a match over one file name, and a
// regex rule matches every file of the batch, so a run builds one matcher per
// pattern and points it at each name in turn. Not for concurrent use: one
// object per run, on the thread of that run.
class RenameRegexMatchers {
 public:
  RenameRegexMatchers();
  ~RenameRegexMatchers();
  RenameRegexMatchers(const RenameRegexMatchers&) = delete;
  RenameRegexMatchers& operator=(const RenameRegexMatchers&) = delete;

 private:
  friend class RegexRule;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct CaseRule final : RenameRule {
  explicit CaseRule(CaseStyle style) : style(style) {}
  CaseStyle style;

  // Locale-independent default case mappings; `capitalized` title-cases the
  // first letter of every word and lower-cases the rest.
  std::string apply(const RenameInput& input) const override;
  bool operator==(const CaseRule& other) const { return style == other.style; }
};

// Removes every Unicode scalar that occurs in `characters` (scalars, not whole
// characters: a combining mark in the set leaves its base letter behind).
struct RemoveCharactersRule final : RenameRule {
  explicit RemoveCharactersRule(std::string characters) : characters(std::move(characters)) {}
  std::string characters;

  std::string apply(const RenameInput& input) const override;
  bool operator==(const RemoveCharactersRule& other) const { return characters == other.characters; }
};

// --- Coded form of one rule ------------------------------------------------------

// The associated values of each case of RenameRuleConfiguration (also reachable
// as its nested names).
namespace rename_configuration {
struct Replace {
  std::string find;
  std::string replacement;
  bool caseSensitive = false;
  bool operator==(const Replace&) const = default;
};
struct Prefix {
  std::string text;
  bool operator==(const Prefix&) const = default;
};
struct Suffix {
  std::string text;
  bool operator==(const Suffix&) const = default;
};
struct Sequence {
  std::string baseName;
  std::int64_t start = 0;
  std::int64_t padding = 0;
  bool operator==(const Sequence&) const = default;
};
struct DateStamp {
  std::string format;
  DatePosition position = DatePosition::prefix;
  DateSource source = DateSource::today;
  std::string separator;
  bool operator==(const DateStamp&) const = default;
};
struct Regex {
  std::string pattern;
  std::string replacementTemplate;  // JSON member "template"
  bool operator==(const Regex&) const = default;
};
struct ChangeCase {
  CaseStyle style = CaseStyle::lowercase;
  bool operator==(const ChangeCase&) const = default;
};
struct RemoveCharacters {
  std::string characters;
  bool operator==(const RemoveCharacters&) const = default;
};
}  // namespace rename_configuration

// JSON: one member named after the case ("replace", "prefix", "suffix",
// "sequence", "date", "regex", "changeCase", "removeCharacters") holding the
// associated values; a single unlabelled value sits under "_0".
struct RenameRuleConfiguration {
  using Replace = rename_configuration::Replace;
  using Prefix = rename_configuration::Prefix;
  using Suffix = rename_configuration::Suffix;
  using Sequence = rename_configuration::Sequence;
  using DateStamp = rename_configuration::DateStamp;
  using Regex = rename_configuration::Regex;
  using ChangeCase = rename_configuration::ChangeCase;
  using RemoveCharacters = rename_configuration::RemoveCharacters;

  using Value = std::variant<Replace, Prefix, Suffix, Sequence, DateStamp, Regex, ChangeCase, RemoveCharacters>;
  Value value;

  // The rule for this configuration; a date rule takes `now` as its current time.
  std::shared_ptr<const RenameRule> rule(Date now = std::chrono::system_clock::now()) const;

  bool operator==(const RenameRuleConfiguration&) const = default;
};

// Encoding writes exactly the members of the case at hand. Decoding throws
// DecodingError: "Invalid number of keys found, expected one." unless exactly
// one member names a case; a missing or mistyped associated value, or an
// option that is not one of its raw values, fails too.
void to_json(Json& json, const RenameRuleConfiguration& configuration);
void from_json(const Json& json, RenameRuleConfiguration& configuration);

}  // namespace palvex
