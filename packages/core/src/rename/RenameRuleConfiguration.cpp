/*
 * Turns rename rule configurations into runnable rules, and into JSON and back. The option
 * enumerations travel as strings: rawValue gives the spelling, and decoding searches the list of
 * values for the one with that spelling. A configuration holds one alternative of a variant, so
 * building a rule and encoding both visit it with a struct that has an overload per alternative.
 * Decoding goes the other way, from a case name to an alternative, and depends on the same case
 * names and keys that encoding writes.
 */
#include "palvex/core/rename/RenameRules.hpp"

namespace palvex {

// --- Option enumerations ------------------------------------------------------------

std::string_view rawValue(CaseStyle style) {
  switch (style) {
    case CaseStyle::lowercase: return "lowercase";
    case CaseStyle::uppercase: return "uppercase";
    case CaseStyle::capitalized: return "capitalized";
  }
  // Reached only when the value matches none of the cases above, for instance after a cast from a
  // number.
  return "lowercase";
}

// Anything but prefix reads as "suffix", so a third position added to the enumeration would be
// written as "suffix" without an error.
std::string_view rawValue(DatePosition position) {
  return position == DatePosition::prefix ? "prefix" : "suffix";
}

std::string_view rawValue(DateSource source) {
  switch (source) {
    case DateSource::today: return "today";
    case DateSource::modified: return "modified";
    case DateSource::created: return "created";
  }
  return "today";
}

namespace {

// Inverts rawValue by trying each listed value. The comparison is exact, so "Today" finds nothing
// where "today" does, and a value left out of the list can be written but not read back.
template <typename Enum, std::size_t N>
std::optional<Enum> fromRaw(const std::array<Enum, N>& all, std::string_view raw) {
  for (Enum value : all) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

template <typename Enum, std::size_t N>
Enum decodeRaw(const Json& json, const std::array<Enum, N>& all, const char* typeName) {
  if (!json.is_string()) throw DecodingError(std::string("Expected to decode ") + typeName + " from a string.");
  // Borrows the string inside the JSON value instead of copying it. The type check has to come
  // first, so that a non-string ends in a DecodingError rather than the JSON library's own
  // exception.
  const auto& raw = json.get_ref<const std::string&>();
  if (auto value = fromRaw(all, raw)) return *value;
  throw DecodingError(std::string("Cannot initialize ") + typeName + " from invalid String value " + raw);
}

}  // namespace

std::optional<CaseStyle> caseStyleFromRawValue(std::string_view raw) { return fromRaw(allCaseStyles, raw); }
std::optional<DatePosition> datePositionFromRawValue(std::string_view raw) { return fromRaw(allDatePositions, raw); }
std::optional<DateSource> dateSourceFromRawValue(std::string_view raw) { return fromRaw(allDateSources, raw); }

// The JSON library finds these overloads by argument type, which is what lets an enumeration be
// placed directly in a JSON list below. When decoding throws, the target keeps its old value, as
// the assignment is not reached.
void to_json(Json& json, CaseStyle value) { json = std::string(rawValue(value)); }
void from_json(const Json& json, CaseStyle& value) { value = decodeRaw(json, allCaseStyles, "CaseStyle"); }
void to_json(Json& json, DatePosition value) { json = std::string(rawValue(value)); }
void from_json(const Json& json, DatePosition& value) { value = decodeRaw(json, allDatePositions, "DatePosition"); }
void to_json(Json& json, DateSource value) { json = std::string(rawValue(value)); }
void from_json(const Json& json, DateSource& value) { value = decodeRaw(json, allDateSources, "DateSource"); }

// --- Rules from configurations ---------------------------------------------------------

std::shared_ptr<const RenameRule> RenameRuleConfiguration::rule(Date now) const {
  // The visitor receives only the alternative, so it carries the time along for the date rule.
  struct Make {
    Date now;
    std::shared_ptr<const RenameRule> operator()(const Replace& c) const {
      return std::make_shared<ReplaceRule>(c.find, c.replacement, c.caseSensitive);
    }
    std::shared_ptr<const RenameRule> operator()(const Prefix& c) const { return std::make_shared<PrefixRule>(c.text); }
    std::shared_ptr<const RenameRule> operator()(const Suffix& c) const { return std::make_shared<SuffixRule>(c.text); }
    // Padding goes in unchecked; the rule clamps it when applied and widens it to fit the largest
    // number. With start 8, padding 0 and five files the largest is 12, so the first file gets
    // "_08".
    std::shared_ptr<const RenameRule> operator()(const Sequence& c) const {
      return std::make_shared<SequenceRule>(c.baseName, c.start, c.padding);
    }
    std::shared_ptr<const RenameRule> operator()(const DateStamp& c) const {
      // The moment is fixed here, so one rule stamps a whole batch with the same time. It also
      // stands in for a missing modification or creation date.
      return std::make_shared<DateRule>(c.format, c.position, c.source, c.separator, now);
    }
    std::shared_ptr<const RenameRule> operator()(const Regex& c) const {
      // The pattern is compiled in this constructor. A bad one does not throw: the rule keeps the
      // error and returns names unchanged.
      return std::make_shared<RegexRule>(c.pattern, c.replacementTemplate);
    }
    std::shared_ptr<const RenameRule> operator()(const ChangeCase& c) const {
      return std::make_shared<CaseRule>(c.style);
    }
    std::shared_ptr<const RenameRule> operator()(const RemoveCharacters& c) const {
      return std::make_shared<RemoveCharactersRule>(c.characters);
    }
  };
  return std::visit(Make{now}, value);
}

// --- JSON -------------------------------------------------------------------------------------

void to_json(Json& json, const RenameRuleConfiguration& configuration) {
  struct Encode {
    Json operator()(const RenameRuleConfiguration::Replace& c) const {
      return encodeKeyedCase("replace", {{"find", c.find}, {"replacement", c.replacement}, {"caseSensitive", c.caseSensitive}});
    }
    // A lone value goes under "_0", the key the decoder asks for.
    Json operator()(const RenameRuleConfiguration::Prefix& c) const { return encodeKeyedCase("prefix", {{"_0", c.text}}); }
    Json operator()(const RenameRuleConfiguration::Suffix& c) const { return encodeKeyedCase("suffix", {{"_0", c.text}}); }
    Json operator()(const RenameRuleConfiguration::Sequence& c) const {
      return encodeKeyedCase("sequence", {{"baseName", c.baseName}, {"start", c.start}, {"padding", c.padding}});
    }
    Json operator()(const RenameRuleConfiguration::DateStamp& c) const {
      // The stored name is "date", not the type's name; position and source are stored as their
      // raw strings through the overloads above.
      return encodeKeyedCase("date", {{"format", c.format},
                                      {"position", c.position},
                                      {"source", c.source},
                                      {"separator", c.separator}});
    }
    Json operator()(const RenameRuleConfiguration::Regex& c) const {
      return encodeKeyedCase("regex", {{"pattern", c.pattern}, {"template", c.replacementTemplate}});
    }
    Json operator()(const RenameRuleConfiguration::ChangeCase& c) const {
      return encodeKeyedCase("changeCase", {{"_0", c.style}});
    }
    Json operator()(const RenameRuleConfiguration::RemoveCharacters& c) const {
      return encodeKeyedCase("removeCharacters", {{"_0", c.characters}});
    }
  };
  json = std::visit(Encode{}, configuration.value);
}

namespace {

std::int64_t requireInteger(const Json& object, std::string_view key) {
  // Runs first to deal with an absent key, so the error below is about a member that is no
  // integer.
  requireMember(object, key);
  auto value = optionalInteger(object, key);
  if (!value) throw DecodingError("Expected an integer for key \"" + std::string(key) + "\".");
  return *value;
}

}  // namespace

// Each branch builds its alternative completely before assigning, so a failed decode leaves the
// configuration as it was.
void from_json(const Json& json, RenameRuleConfiguration& configuration) {
  using C = RenameRuleConfiguration;
  const auto [name, inner] = decodeKeyedCase(
      json, {"replace", "prefix", "suffix", "sequence", "date", "regex", "changeCase", "removeCharacters"});
  if (name == "replace") {
    configuration.value = C::Replace{requireValue<std::string>(inner, "find"),
                                      requireValue<std::string>(inner, "replacement"),
                                      requireValue<bool>(inner, "caseSensitive")};
  } else if (name == "prefix") {
    configuration.value = C::Prefix{requireValue<std::string>(inner, "_0")};
  } else if (name == "suffix") {
    configuration.value = C::Suffix{requireValue<std::string>(inner, "_0")};
  } else if (name == "sequence") {
    configuration.value = C::Sequence{requireValue<std::string>(inner, "baseName"), requireInteger(inner, "start"),
                                       requireInteger(inner, "padding")};
  } else if (name == "date") {
    configuration.value = C::DateStamp{requireValue<std::string>(inner, "format"),
                                        requireValue<DatePosition>(inner, "position"),
                                        requireValue<DateSource>(inner, "source"),
                                        requireValue<std::string>(inner, "separator")};
  } else if (name == "regex") {
    // The pattern is taken as plain text, so an invalid one still decodes and shows up only once
    // the rule is built.
    configuration.value = C::Regex{requireValue<std::string>(inner, "pattern"), requireValue<std::string>(inner, "template")};
  } else if (name == "changeCase") {
    configuration.value = C::ChangeCase{requireValue<CaseStyle>(inner, "_0")};
  } else {
    // Takes whatever name the branches above did not, so a name added to the accepted list needs
    // its own branch or it would be decoded as this case.
    configuration.value = C::RemoveCharacters{requireValue<std::string>(inner, "_0")};
  }
}

}  // namespace palvex
