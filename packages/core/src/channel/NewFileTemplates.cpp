/*
 * Keeps the list of templates for new files: its JSON form, its enabled and disabled halves, the
 * built-in defaults, and the merge of those defaults with a stored list.
 * DefaultNewFileTemplates::make() builds the defaults, and reconcile() uses their ids to bring a
 * stored document up to date. User templates and stored settings survive that merge, built-ins
 * that no longer exist drop out, and new ones come in switched off.
 */
#include "palvex/core/channel/NewFileTemplates.hpp"

#include <set>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

void to_json(Json& json, const NewFileGenerator& generator) {
  if (auto text = generator.asText()) {
    json = encodeKeyedCase("text", Json{{"initialContent", text->initialContent}});
  } else {
    // The resource is dereferenced without a check, so a generator that is not text has to be a
    // bundled resource.
    json = encodeKeyedCase("bundledResource", Json{{"name", generator.asBundledResource()->name}});
  }
}

void from_json(const Json& json, NewFileGenerator& generator) {
  auto [name, payload] = decodeKeyedCase(json, {"text", "bundledResource"});
  // The else branch relies on decodeKeyedCase() letting through only the two names it was given.
  if (name == "text") {
    generator = NewFileGenerator::text(requireValue<std::string>(payload, "initialContent"));
  } else {
    generator = NewFileGenerator::bundledResource(requireValue<std::string>(payload, "name"));
  }
}

std::string NewFileTemplate::resolvedName() const {
  // An empty own name counts as none, so the localized name is tried next and then the extension,
  // which gives ".md" for "md". With none of these the result is empty.
  if (displayName && !displayName->empty()) return *displayName;
  if (displayNameKey) return L10n::string(*displayNameKey);
  if (!fileExtension.empty()) return "." + fileExtension;
  return {};
}

NewFileTemplate NewFileTemplate::user(std::string name, std::string fileExtension, std::string initialContent) {
  NewFileTemplate item;
  // The prefix keeps user ids apart from built-in ids such as "txt", which reconcile() matches on.
  item.id = "user." + UUID::random().string();
  item.displayName = std::move(name);
  item.fileExtension = std::move(fileExtension);
  item.symbol = "doc.text";
  item.isEnabled = true;
  item.generator = NewFileGenerator::text(std::move(initialContent));
  item.isBuiltIn = false;
  return item;
}

void to_json(Json& json, const NewFileTemplate& item) {
  json = Json::object();
  json["id"] = item.id;
  // Absent names are left out rather than written as null.
  if (item.displayNameKey) json["displayNameKey"] = *item.displayNameKey;
  if (item.displayName) json["displayName"] = *item.displayName;
  json["fileExtension"] = item.fileExtension;
  json["symbol"] = item.symbol;
  json["isEnabled"] = item.isEnabled;
  json["generator"] = item.generator;
  json["isBuiltIn"] = item.isBuiltIn;
}

void from_json(const Json& json, NewFileTemplate& item) {
  requireObject(json);
  NewFileTemplate decoded;
  decoded.id = requireValue<std::string>(json, "id");
  decoded.displayNameKey = optionalValue<std::string>(json, "displayNameKey");
  decoded.displayName = optionalValue<std::string>(json, "displayName");
  decoded.fileExtension = requireValue<std::string>(json, "fileExtension");
  decoded.symbol = requireValue<std::string>(json, "symbol");
  decoded.isEnabled = requireValue<bool>(json, "isEnabled");
  decoded.generator = requireValue<NewFileGenerator>(json, "generator");
  decoded.isBuiltIn = requireValue<bool>(json, "isBuiltIn");
  item = std::move(decoded);
}

std::vector<NewFileTemplate> NewFileTemplates::enabled() const {
  // The result holds copies in stored order, so changing them does not change the document.
  std::vector<NewFileTemplate> out;
  for (const auto& item : templates)
    if (item.isEnabled) out.push_back(item);
  return out;
}

std::vector<NewFileTemplate> NewFileTemplates::disabled() const {
  std::vector<NewFileTemplate> out;
  for (const auto& item : templates)
    if (!item.isEnabled) out.push_back(item);
  return out;
}

void to_json(Json& json, const NewFileTemplates& document) {
  json = Json::object();
  json["schemaVersion"] = document.schemaVersion;
  json["templates"] = document.templates;
}

void from_json(const Json& json, NewFileTemplates& document) {
  requireObject(json);
  NewFileTemplates decoded;
  // Both keys are required here: a document without a version or a template list is an error, not
  // an empty list.
  decoded.schemaVersion = requireInteger<int>(json, "schemaVersion");
  decoded.templates = requireValue<std::vector<NewFileTemplate>>(json, "templates");
  document = std::move(decoded);
}

namespace {

NewFileTemplate builtIn(const char* id, const char* key, const char* symbol, NewFileGenerator generator) {
  NewFileTemplate item;
  item.id = id;
  item.displayNameKey = key;
  // The id doubles as the file extension. Changing one would also make reconcile() drop the stored
  // entry and add the new one disabled.
  item.fileExtension = id;
  item.symbol = symbol;
  item.isEnabled = true;
  item.generator = std::move(generator);
  item.isBuiltIn = true;
  return item;
}

}  // namespace

NewFileTemplates DefaultNewFileTemplates::make() {
  NewFileTemplates document;
  document.schemaVersion = 1;
  document.templates = {
      builtIn("txt", "template.txt", "doc.text", NewFileGenerator::text("")),
      builtIn("md", "template.md", "doc.text", NewFileGenerator::text("")),
      builtIn("docx", "template.docx", "doc.richtext", NewFileGenerator::bundledResource("blank.docx")),
      builtIn("xlsx", "template.xlsx", "tablecells", NewFileGenerator::bundledResource("blank.xlsx")),
      builtIn("json", "template.json", "curlybraces", NewFileGenerator::text("{}\n")),
  };
  return document;
}

NewFileTemplates DefaultNewFileTemplates::reconcile(const NewFileTemplates& stored) {
  const NewFileTemplates defaults = make();
  // Ids are the link between stored and default templates; names and extensions play no part in
  // the match.
  std::set<std::string> defaultIDs;
  for (const auto& item : defaults.templates) defaultIDs.insert(item.id);

  NewFileTemplates result;
  // The stored version is carried over, not the one from make().
  result.schemaVersion = stored.schemaVersion;
  std::set<std::string> present;
  for (const auto& item : stored.templates) {
    // Only built-ins can be dropped here; a user template stays whatever its id.
    if (item.isBuiltIn && !defaultIDs.contains(item.id)) continue;
    // User templates are recorded too, so one with the id "txt" would keep the default "txt" from
    // being added.
    present.insert(item.id);
    // The stored copy is taken whole, so a later change to a default's symbol or generator does
    // not reach a list that already holds that id.
    result.templates.push_back(item);
  }
  // Missing defaults go to the end, switched off, so the list of enabled templates does not grow
  // by itself. A stored list with only "txt" keeps it first and gains md, docx, xlsx and json, all
  // disabled. The loop copies each item because defaults is const.
  for (auto item : defaults.templates) {
    if (present.contains(item.id)) continue;
    item.isEnabled = false;
    result.templates.push_back(std::move(item));
  }
  return result;
}

}  // namespace palvex
