#pragma once

// The outside command-line tools the actions rely on, where each one was
// found, and the user's choice of tool for the jobs several tools can do.
// "tools.json" holds an `InstalledTools` record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "palvex/core/channel/DocumentNames.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/Json.hpp"

namespace palvex {

// ---------------------------------------------------------------------------
// Tool identifiers

// The outside tools, in catalogue order.
enum class ExternalToolID {
  ffmpeg,
  pngquant,
  mozjpeg,
  realesrgan,
  sevenZip,
  webp,
  oxipng,
  jpegoptim,
  gifski,
  gifsicle,
  ghostscript,
  qpdf,
  pandoc,
  whisper,
  realcugan,
  waifu2x,
  srmd,
};

inline constexpr std::array<ExternalToolID, 17> allExternalTools = {
    ExternalToolID::ffmpeg,     ExternalToolID::pngquant,  ExternalToolID::mozjpeg,   ExternalToolID::realesrgan,
    ExternalToolID::sevenZip,   ExternalToolID::webp,      ExternalToolID::oxipng,    ExternalToolID::jpegoptim,
    ExternalToolID::gifski,     ExternalToolID::gifsicle,  ExternalToolID::ghostscript, ExternalToolID::qpdf,
    ExternalToolID::pandoc,     ExternalToolID::whisper,   ExternalToolID::realcugan, ExternalToolID::waifu2x,
    ExternalToolID::srmd,
};

// "sevenZip", "mozjpeg", ...: the identifier stored in documents.
std::string_view rawValue(ExternalToolID tool);
// Exact, case-sensitive; no value for any other text.
std::optional<ExternalToolID> externalToolIDFromRawValue(std::string_view text);
// The bare file name looked for in the search folders ("7zz", "cjpeg", ...).
std::string_view executableName(ExternalToolID tool);
// "PALVEX_TOOL_" + the upper-cased identifier: the variable that hands the
// tool's path to user scripts.
std::string environmentKey(ExternalToolID tool);

// JSON: the identifier text; any other text fails to decode.
void to_json(Json& json, ExternalToolID tool);
void from_json(const Json& json, ExternalToolID& tool);

// ---------------------------------------------------------------------------
// Installed tools

enum class ExternalToolSource {
  palvex,    // installed by us into our own tools folder
  homebrew,  // found in one of the package search folders
  custom,    // an executable the user chose
};

std::string_view rawValue(ExternalToolSource source);
std::optional<ExternalToolSource> externalToolSourceFromRawValue(std::string_view text);
void to_json(Json& json, ExternalToolSource source);
void from_json(const Json& json, ExternalToolSource& source);

struct InstalledTool {
  std::string path;                          // absolute path of the executable
  std::optional<std::string> version;        // none when it could not be determined
  ExternalToolSource source = ExternalToolSource::palvex;
  std::vector<std::string> missingPayloads;  // extra files of the tool that are not present

  // The executable as a file URL; none when the stored path is not absolute.
  std::optional<FileURL> executable() const { return FileURL::fromPath(path); }
  bool isComplete() const { return missingPayloads.empty(); }

  bool operator==(const InstalledTool&) const = default;
};

void to_json(Json& json, const InstalledTool& tool);
void from_json(const Json& json, InstalledTool& tool);

// ---------------------------------------------------------------------------
// Slots: jobs that several tools (or our own code) can do

enum class ToolSlot {
  jpegCompressor,
  pngCompressor,
  gifEncoder,
  videoEncoder,
  pdfCompressor,
};

inline constexpr std::array<ToolSlot, 5> allToolSlots = {
    ToolSlot::jpegCompressor, ToolSlot::pngCompressor, ToolSlot::gifEncoder,
    ToolSlot::videoEncoder,   ToolSlot::pdfCompressor,
};

std::string_view rawValue(ToolSlot slot);
std::optional<ToolSlot> toolSlotFromRawValue(std::string_view text);
// The tools that can fill the slot, most preferred first.
const std::vector<ExternalToolID>& candidates(ToolSlot slot);
// "tools.slot." + identifier.
std::string titleKey(ToolSlot slot);
void to_json(Json& json, ToolSlot slot);
void from_json(const Json& json, ToolSlot& slot);

// The user's choice for one slot: a given tool, the first available candidate
// ("auto"), or no outside tool at all ("system").
class ToolChoice {
 public:
  enum class Kind { tool, automatic, system };

  ToolChoice() = default;  // automatic

  static ToolChoice tool(ExternalToolID id) { return ToolChoice(Kind::tool, id); }
  static ToolChoice automatic() { return ToolChoice(Kind::automatic, {}); }
  static ToolChoice system() { return ToolChoice(Kind::system, {}); }
  // Never fails: "auto", "system", a tool identifier; anything else is automatic.
  static ToolChoice fromRawValue(std::string_view text);

  Kind kind() const { return kind_; }
  // The chosen tool for Kind::tool, else none.
  std::optional<ExternalToolID> toolID() const {
    return kind_ == Kind::tool ? std::optional<ExternalToolID>(tool_) : std::nullopt;
  }
  std::string rawValue() const;

  bool operator==(const ToolChoice& other) const {
    return kind_ == other.kind_ && (kind_ != Kind::tool || tool_ == other.tool_);
  }

 private:
  ToolChoice(Kind kind, ExternalToolID tool) : kind_(kind), tool_(tool) {}
  Kind kind_ = Kind::automatic;
  ExternalToolID tool_ = ExternalToolID::ffmpeg;
};

void to_json(Json& json, const ToolChoice& choice);
void from_json(const Json& json, ToolChoice& choice);

// The slot choices. A slot without an entry counts as automatic.
struct ToolPreferences {
  std::map<ToolSlot, ToolChoice> choices;

  ToolChoice choice(ToolSlot slot) const;
  // Automatic removes the slot's entry; any other choice is stored.
  void setChoice(ToolSlot slot, const ToolChoice& choice);

  bool operator==(const ToolPreferences&) const = default;
};

// JSON: {"<slot>": "<choice>"}; members naming no slot are skipped, every
// value must be text.
void to_json(Json& json, const ToolPreferences& preferences);
void from_json(const Json& json, ToolPreferences& preferences);

// The "tools.json" record.
struct InstalledTools {
  static constexpr int currentSchemaVersion = 1;
  static constexpr std::string_view fileName = DocumentNames::installedTools;

  std::int64_t schemaVersion = currentSchemaVersion;
  std::map<ExternalToolID, InstalledTool> tools;  // every tool found, complete or not
  ToolPreferences preferences;

  // Tools whose record is complete.
  std::set<ExternalToolID> installed() const;
  // The record of a tool that is recorded and complete; else none.
  std::optional<InstalledTool> ready(ExternalToolID id) const;
  std::optional<InstalledTool> operator[](ExternalToolID id) const { return ready(id); }
  // The tool that does the slot's job; none when our own code is to do it.
  std::optional<ExternalToolID> resolve(ToolSlot slot) const;
  std::optional<std::pair<ExternalToolID, InstalledTool>> resolved(ToolSlot slot) const;
  // environmentKey → path for every recorded tool, complete or not.
  std::map<std::string, std::string> environment() const;

  bool operator==(const InstalledTools&) const = default;
};

// JSON: {"schemaVersion": 1, "tools": {"<tool>": {...}}, "preferences": {...}};
// members of "tools" naming no tool are skipped (their value must still be a
// valid tool object).
void to_json(Json& json, const InstalledTools& record);
void from_json(const Json& json, InstalledTools& record);

}  // namespace palvex

template <>
struct std::hash<palvex::ToolChoice> {
  std::size_t operator()(const palvex::ToolChoice& choice) const noexcept {
    auto id = choice.toolID();
    return std::hash<int>{}(static_cast<int>(choice.kind()) * 64 + (id ? static_cast<int>(*id) : 0));
  }
};
