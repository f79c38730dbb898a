/*
 * Names the external tools, their sources and the slots they fill, reads and writes them as JSON,
 * and picks the tool for a slot. The name tables are indexed by enum value, so their order has to
 * follow the enums. InstalledTools::resolve asks ToolPreferences for the slot's choice and then
 * falls back to the candidates in order. The from_json functions read into a local value and
 * assign last, so a throw leaves the target as it was. A bad source or record is an error, while
 * an unknown tool or slot used as a member name is skipped.
 */
#include "palvex/core/catalogue/ExternalTool.hpp"


namespace palvex {

namespace {

// raw is the name used in JSON and environment keys, executable the program's file name. They can
// differ: sevenZip runs as 7zz and mozjpeg as cjpeg.
struct ToolInfo {
  std::string_view raw;
  std::string_view executable;
};

// The row position is the numeric value of ExternalToolID, so a new tool needs its row at the
// matching place and a larger size. With too few rows the array still compiles, and the last names
// are empty.
constexpr std::array<ToolInfo, 17> kToolInfo = {{
    {"ffmpeg", "ffmpeg"},
    {"pngquant", "pngquant"},
    {"mozjpeg", "cjpeg"},
    {"realesrgan", "realesrgan-ncnn-vulkan"},
    {"sevenZip", "7zz"},
    {"webp", "cwebp"},
    {"oxipng", "oxipng"},
    {"jpegoptim", "jpegoptim"},
    {"gifski", "gifski"},
    {"gifsicle", "gifsicle"},
    {"ghostscript", "gs"},
    {"qpdf", "qpdf"},
    {"pandoc", "pandoc"},
    {"whisper", "whisper-cli"},
    {"realcugan", "realcugan-ncnn-vulkan"},
    {"waifu2x", "waifu2x-ncnn-vulkan"},
    {"srmd", "srmd-ncnn-vulkan"},
}};

// Read in both directions: by index for the name, and from the found index back to the enum.
// Reordering would change the meaning of stored text.
constexpr std::array<std::string_view, 3> kSourceNames = {"palvex", "homebrew", "custom"};
// Same order as ToolSlot, and as the rows in candidates.
constexpr std::array<std::string_view, 5> kSlotNames = {"jpegCompressor", "pngCompressor", "gifEncoder",
                                                        "videoEncoder", "pdfCompressor"};

// Changes a to z only, so the result does not depend on the locale.
std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Hands back its own argument, so the check can stand in front of get_ref. Without it, a value of
// another type would raise the JSON library's own exception instead of a DecodingError.
const Json& requireText(const Json& json, std::string_view what) {
  if (!json.is_string()) throw DecodingError("Expected " + std::string(what) + " text.");
  return json;
}

}  // namespace

// --- ExternalToolID ---------------------------------------------------------

std::string_view rawValue(ExternalToolID tool) { return kToolInfo[static_cast<std::size_t>(tool)].raw; }

// An exact comparison, so letter case counts.
std::optional<ExternalToolID> externalToolIDFromRawValue(std::string_view text) {
  for (ExternalToolID tool : allExternalTools)
    if (rawValue(tool) == text) return tool;
  return std::nullopt;
}

std::string_view executableName(ExternalToolID tool) {
  return kToolInfo[static_cast<std::size_t>(tool)].executable;
}

// Built from the raw name, not the executable: sevenZip gives PALVEX_TOOL_SEVENZIP.
std::string environmentKey(ExternalToolID tool) { return "PALVEX_TOOL_" + asciiUpper(rawValue(tool)); }

void to_json(Json& json, ExternalToolID tool) { json = std::string(rawValue(tool)); }

void from_json(const Json& json, ExternalToolID& tool) {
  auto parsed = externalToolIDFromRawValue(requireText(json, "a tool identifier").get_ref<const std::string&>());
  if (!parsed) throw DecodingError("Cannot initialize ExternalToolID from invalid String value " + json.dump());
  tool = *parsed;
}

// --- ExternalToolSource -----------------------------------------------------

std::string_view rawValue(ExternalToolSource source) { return kSourceNames[static_cast<std::size_t>(source)]; }

std::optional<ExternalToolSource> externalToolSourceFromRawValue(std::string_view text) {
  for (std::size_t i = 0; i < kSourceNames.size(); ++i)
    if (kSourceNames[i] == text) return static_cast<ExternalToolSource>(i);
  return std::nullopt;
}

void to_json(Json& json, ExternalToolSource source) { json = std::string(rawValue(source)); }

void from_json(const Json& json, ExternalToolSource& source) {
  auto parsed = externalToolSourceFromRawValue(requireText(json, "a tool source").get_ref<const std::string&>());
  if (!parsed) throw DecodingError("Cannot initialize ExternalToolSource from invalid String value " + json.dump());
  source = *parsed;
}

// --- InstalledTool ----------------------------------------------------------

void to_json(Json& json, const InstalledTool& tool) {
  json = Json::object();
  json["path"] = tool.path;
  // An unknown version leaves the member out instead of writing null.
  if (tool.version) json["version"] = *tool.version;
  json["source"] = tool.source;
  json["missingPayloads"] = tool.missingPayloads;
}

void from_json(const Json& json, InstalledTool& tool) {
  InstalledTool out;
  out.path = requireValue<std::string>(json, "path");
  out.version = optionalValue<std::string>(json, "version");
  out.source = requireValue<ExternalToolSource>(json, "source");
  // A record without this member reads as having nothing missing.
  out.missingPayloads = valueOr<std::vector<std::string>>(json, "missingPayloads", {});
  tool = std::move(out);
}

// --- ToolSlot ---------------------------------------------------------------

std::string_view rawValue(ToolSlot slot) { return kSlotNames[static_cast<std::size_t>(slot)]; }

std::optional<ToolSlot> toolSlotFromRawValue(std::string_view text) {
  for (std::size_t i = 0; i < kSlotNames.size(); ++i)
    if (kSlotNames[i] == text) return static_cast<ToolSlot>(i);
  return std::nullopt;
}

// The order within a row is the order of preference, since resolve takes the first tool present:
// mozjpeg goes before jpegoptim. The table is static, so the returned reference stays valid.
const std::vector<ExternalToolID>& candidates(ToolSlot slot) {
  static const std::array<std::vector<ExternalToolID>, 5> table = {{
      {ExternalToolID::mozjpeg, ExternalToolID::jpegoptim},
      {ExternalToolID::pngquant, ExternalToolID::oxipng},
      {ExternalToolID::gifski},
      {ExternalToolID::ffmpeg},
      {ExternalToolID::ghostscript},
  }};
  return table[static_cast<std::size_t>(slot)];
}

std::string titleKey(ToolSlot slot) { return "tools.slot." + std::string(rawValue(slot)); }

void to_json(Json& json, ToolSlot slot) { json = std::string(rawValue(slot)); }

void from_json(const Json& json, ToolSlot& slot) {
  auto parsed = toolSlotFromRawValue(requireText(json, "a tool slot").get_ref<const std::string&>());
  if (!parsed) throw DecodingError("Cannot initialize ToolSlot from invalid String value " + json.dump());
  slot = *parsed;
}

// --- ToolChoice -------------------------------------------------------------

ToolChoice ToolChoice::fromRawValue(std::string_view text) {
  // Accepts any text. A name that is not a known tool reads as automatic, so an unknown choice
  // does not make the whole preferences unreadable.
  if (text == "auto") return automatic();
  if (text == "system") return system();
  if (auto id = externalToolIDFromRawValue(text)) return tool(*id);
  return automatic();
}

std::string ToolChoice::rawValue() const {
  switch (kind_) {
    case Kind::tool:
      // The qualifier is needed because this member function hides the free rawValue functions.
      return std::string(palvex::rawValue(tool_));
    case Kind::system:
      return "system";
    case Kind::automatic:
      break;
  }
  return "auto";
}

void to_json(Json& json, const ToolChoice& choice) { json = choice.rawValue(); }

void from_json(const Json& json, ToolChoice& choice) {
  choice = ToolChoice::fromRawValue(requireText(json, "a tool choice").get_ref<const std::string&>());
}

// --- ToolPreferences --------------------------------------------------------

ToolChoice ToolPreferences::choice(ToolSlot slot) const {
  auto it = choices.find(slot);
  // A slot without an entry counts as automatic.
  return it == choices.end() ? ToolChoice::automatic() : it->second;
}

void ToolPreferences::setChoice(ToolSlot slot, const ToolChoice& choice) {
  // Automatic is stored as the absence of an entry, so choosing it removes the slot from the
  // written JSON.
  if (choice.kind() == ToolChoice::Kind::automatic)
    choices.erase(slot);
  else
    choices.insert_or_assign(slot, choice);
}

void to_json(Json& json, const ToolPreferences& preferences) {
  json = Json::object();
  for (const auto& [slot, choice] : preferences.choices) json[std::string(rawValue(slot))] = choice.rawValue();
}

void from_json(const Json& json, ToolPreferences& preferences) {
  if (!json.is_object()) throw DecodingError("Expected the tool preferences to be an object.");
  ToolPreferences out;
  for (const auto& [name, value] : json.items()) {
    // Checked before the slot name, so a value that is not text is an error even under an unknown
    // slot.
    if (!value.is_string()) throw DecodingError("Expected a choice text for slot \"" + name + "\".");
    // Unknown slots are dropped. "auto" is kept here as an entry of its own, which choice answers
    // just like a missing one.
    if (auto slot = toolSlotFromRawValue(name))
      out.choices.insert_or_assign(*slot, ToolChoice::fromRawValue(value.get_ref<const std::string&>()));
  }
  preferences = std::move(out);
}

// --- InstalledTools ---------------------------------------------------------

std::set<ExternalToolID> InstalledTools::installed() const {
  std::set<ExternalToolID> out;
  // Uses the same completeness test as ready, so a tool is listed here exactly when ready returns
  // it.
  for (const auto& [id, tool] : tools)
    if (tool.isComplete()) out.insert(id);
  return out;
}

std::optional<InstalledTool> InstalledTools::ready(ExternalToolID id) const {
  auto it = tools.find(id);
  if (it == tools.end() || !it->second.isComplete()) return std::nullopt;
  return it->second;
}

std::optional<ExternalToolID> InstalledTools::resolve(ToolSlot slot) const {
  ToolChoice choice = preferences.choice(slot);
  // The system choice yields no tool, the same answer as finding none; a caller who must tell them
  // apart has to look at the preference.
  if (choice.kind() == ToolChoice::Kind::system) return std::nullopt;
  // A chosen tool that is not recorded falls through to the candidates: with oxipng chosen but
  // absent and pngquant present, the PNG slot gets pngquant. Being recorded is enough here;
  // isComplete is not asked.
  if (auto id = choice.toolID(); id && tools.contains(*id)) return id;
  for (ExternalToolID candidate : candidates(slot))
    if (tools.contains(candidate)) return candidate;
  return std::nullopt;
}

std::optional<std::pair<ExternalToolID, InstalledTool>> InstalledTools::resolved(ToolSlot slot) const {
  auto id = resolve(slot);
  if (!id) return std::nullopt;
  // at cannot throw, because resolve returns only identifiers it has found in tools. The pair
  // holds a copy of the record.
  return std::make_pair(*id, tools.at(*id));
}

std::map<std::string, std::string> InstalledTools::environment() const {
  std::map<std::string, std::string> out;
  // Covers each recorded tool, complete or not, for example PALVEX_TOOL_FFMPEG with its path.
  for (const auto& [id, tool] : tools) out.emplace(environmentKey(id), tool.path);
  return out;
}

void to_json(Json& json, const InstalledTools& record) {
  json = Json::object();
  json["schemaVersion"] = record.schemaVersion;
  Json tools = Json::object();
  for (const auto& [id, tool] : record.tools) tools[std::string(rawValue(id))] = tool;
  json["tools"] = std::move(tools);
  json["preferences"] = record.preferences;
}

void from_json(const Json& json, InstalledTools& record) {
  if (!json.is_object()) throw DecodingError("Expected the tools document to be an object.");
  InstalledTools out;
  // A document without a version counts as version 1.
  out.schemaVersion = optionalInteger(json, "schemaVersion").value_or(1);
  // A missing or null member means no tools; any other type that is not an object is an error.
  if (auto it = json.find("tools"); it != json.end() && !it->is_null()) {
    if (!it->is_object()) throw DecodingError("Expected \"tools\" to be an object.");
    for (const auto& [name, value] : it->items()) {
      // Every member must be a readable tool record, even one we skip.
      InstalledTool tool = value.get<InstalledTool>();
      // Tools with unknown names are dropped, so writing the record again leaves them out.
      if (auto id = externalToolIDFromRawValue(name)) out.tools.insert_or_assign(*id, std::move(tool));
    }
  }
  out.preferences = valueOr<ToolPreferences>(json, "preferences", {});
  record = std::move(out);
}

}  // namespace palvex
