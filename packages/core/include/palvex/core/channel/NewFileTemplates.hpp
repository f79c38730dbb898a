#pragma once

// The kinds of file the "new file" entry can create in a folder, stored in
// "new-file-templates.json" of the container's "config" folder; the built-in
// templates; and how a stored list is brought up to date with them.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "palvex/core/channel/DocumentNames.hpp"
#include "palvex/core/menu/TemplateChoice.hpp"
#include "palvex/support/Json.hpp"

namespace palvex {

// How a template makes the new file's content: the given text, or a copy of
// one of the application's resource files (a file name with extension).
class NewFileGenerator {
 public:
  struct Text {
    std::string initialContent;
    bool operator==(const Text&) const = default;
  };
  struct BundledResource {
    std::string name;
    bool operator==(const BundledResource&) const = default;
  };
  using Value = std::variant<Text, BundledResource>;

  NewFileGenerator() = default;  // empty text
  static NewFileGenerator text(std::string initialContent) { return NewFileGenerator(Text{std::move(initialContent)}); }
  static NewFileGenerator bundledResource(std::string name) { return NewFileGenerator(BundledResource{std::move(name)}); }

  const Value& value() const { return value_; }
  const Text* asText() const { return std::get_if<Text>(&value_); }
  const BundledResource* asBundledResource() const { return std::get_if<BundledResource>(&value_); }

  bool operator==(const NewFileGenerator&) const = default;

 private:
  explicit NewFileGenerator(Value value) : value_(std::move(value)) {}
  Value value_;
};

// JSON: {"text":{"initialContent":"…"}} or {"bundledResource":{"name":"…"}};
// no case key or both fail with kInvalidKeyCountMessage.
void to_json(Json& json, const NewFileGenerator& generator);
void from_json(const Json& json, NewFileGenerator& generator);

struct NewFileTemplate {
  std::string id;  // the extension for built-in templates, "user.<UUID>" for the user's
  std::optional<std::string> displayNameKey;  // built-in templates
  std::optional<std::string> displayName;     // the user's templates
  std::string fileExtension;                  // without the dot
  std::string symbol;
  bool isEnabled = true;
  NewFileGenerator generator;
  bool isBuiltIn = false;

  // displayName when not empty; else the text of displayNameKey; else "." and
  // the extension; else "".
  std::string resolvedName() const;
  TemplateChoice choice() const { return {id, resolvedName(), symbol}; }

  // A template of the user's: id "user." and a new upper-case UUID, the
  // strings as given, symbol "doc.text", enabled, text generator.
  static NewFileTemplate user(std::string name, std::string fileExtension, std::string initialContent);

  bool operator==(const NewFileTemplate&) const = default;
};

// JSON keys are the field names; "displayNameKey" and "displayName" may be
// missing and are left out when absent; every other key is required.
void to_json(Json& json, const NewFileTemplate& item);
void from_json(const Json& json, NewFileTemplate& item);

struct NewFileTemplates {
  static constexpr std::string_view fileName = DocumentNames::newFileTemplates;
  static constexpr int currentSchemaVersion = 1;

  int schemaVersion = currentSchemaVersion;
  std::vector<NewFileTemplate> templates;  // menu order

  std::vector<NewFileTemplate> enabled() const;
  std::vector<NewFileTemplate> disabled() const;

  bool operator==(const NewFileTemplates&) const = default;
};

// JSON: {"schemaVersion": 1, "templates": [...]}, both required; any bad
// template makes the whole document unreadable.
void to_json(Json& json, const NewFileTemplates& document);
void from_json(const Json& json, NewFileTemplates& document);

struct DefaultNewFileTemplates {
  DefaultNewFileTemplates() = delete;

  // Schema 1 with "txt", "md", "docx", "xlsx" and "json", all enabled.
  static NewFileTemplates make();

  // The stored list without built-in templates that are no longer defaults,
  // in stored order and unchanged otherwise, followed by every default it
  // lacks, disabled, in default order. The schema version is kept.
  static NewFileTemplates reconcile(const NewFileTemplates& stored);
};

}  // namespace palvex
