/*
 * Checks how external tools are named, chosen for a slot, recorded and stored as JSON. Most cases
 * fill an InstalledTools by hand or read one through parseJson, then ask it for slots, ready tools
 * or environment variables. Two ideas stay apart throughout: a recorded tool can fill a slot and
 * reach the environment even when payloads are missing, while operator[] and installed() leave it
 * out. The last case carries that second view into ActionRegistry, which is given the set of ready
 * tools.
 */
#include "palvex/core/catalogue/ExternalTool.hpp"

#include "palvex/core/catalogue/ActionRegistry.hpp"

#include <gtest/gtest.h>

namespace palvex {
namespace {

// One ID has three spellings that need not agree. Mozjpeg is stored as "mozjpeg", is run as
// "cjpeg" and is passed on as PALVEX_TOOL_MOZJPEG, so code that mixes the raw value with the
// executable name breaks for such tools.
TEST(ExternalToolID, TableInOrder) {
  struct Row {
    ExternalToolID id;
    const char* raw;
    const char* executable;
    const char* environment;
  };
  // Rows are compared with allExternalTools by index, so a new tool needs its row at the same
  // position as in that array.
  const Row rows[] = {
      {ExternalToolID::ffmpeg, "ffmpeg", "ffmpeg", "PALVEX_TOOL_FFMPEG"},
      {ExternalToolID::pngquant, "pngquant", "pngquant", "PALVEX_TOOL_PNGQUANT"},
      {ExternalToolID::mozjpeg, "mozjpeg", "cjpeg", "PALVEX_TOOL_MOZJPEG"},
      {ExternalToolID::realesrgan, "realesrgan", "realesrgan-ncnn-vulkan", "PALVEX_TOOL_REALESRGAN"},
      {ExternalToolID::sevenZip, "sevenZip", "7zz", "PALVEX_TOOL_SEVENZIP"},
      {ExternalToolID::webp, "webp", "cwebp", "PALVEX_TOOL_WEBP"},
      {ExternalToolID::oxipng, "oxipng", "oxipng", "PALVEX_TOOL_OXIPNG"},
      {ExternalToolID::jpegoptim, "jpegoptim", "jpegoptim", "PALVEX_TOOL_JPEGOPTIM"},
      {ExternalToolID::gifski, "gifski", "gifski", "PALVEX_TOOL_GIFSKI"},
      {ExternalToolID::gifsicle, "gifsicle", "gifsicle", "PALVEX_TOOL_GIFSICLE"},
      {ExternalToolID::ghostscript, "ghostscript", "gs", "PALVEX_TOOL_GHOSTSCRIPT"},
      {ExternalToolID::qpdf, "qpdf", "qpdf", "PALVEX_TOOL_QPDF"},
      {ExternalToolID::pandoc, "pandoc", "pandoc", "PALVEX_TOOL_PANDOC"},
      {ExternalToolID::whisper, "whisper", "whisper-cli", "PALVEX_TOOL_WHISPER"},
      {ExternalToolID::realcugan, "realcugan", "realcugan-ncnn-vulkan", "PALVEX_TOOL_REALCUGAN"},
      {ExternalToolID::waifu2x, "waifu2x", "waifu2x-ncnn-vulkan", "PALVEX_TOOL_WAIFU2X"},
      {ExternalToolID::srmd, "srmd", "srmd-ncnn-vulkan", "PALVEX_TOOL_SRMD"},
  };
  // This has to be an ASSERT: the loop indexes allExternalTools by row number and would read past
  // its end if the array were shorter.
  ASSERT_EQ(std::size(rows), allExternalTools.size());
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].raw);
    EXPECT_EQ(allExternalTools[i], rows[i].id);
    EXPECT_EQ(rawValue(rows[i].id), rows[i].raw);
    EXPECT_EQ(executableName(rows[i].id), rows[i].executable);
    EXPECT_EQ(environmentKey(rows[i].id), rows[i].environment);
    EXPECT_EQ(externalToolIDFromRawValue(rows[i].raw), rows[i].id);
    EXPECT_EQ(Json(rows[i].id), Json(rows[i].raw));
  }
  // Only raw values are looked up, with exact case. "7zz" and "cjpeg" are executable names, and
  // "SevenZip" differs from "sevenZip" in one capital.
  for (const char* text : {"7zz", "SevenZip", "", "cjpeg"})
    EXPECT_EQ(externalToolIDFromRawValue(text), std::nullopt) << text;
  // The plain lookup answers an unknown name with nullopt, whereas decoding the same name from
  // JSON throws.
  EXPECT_THROW(Json("SevenZip").get<ExternalToolID>(), DecodingError);
}

// Reading a choice cannot fail here: text that is neither a keyword nor a tool's raw value becomes
// automatic. Case counts, so "SYSTEM" ends up as automatic and not as system.
TEST(ToolChoice, RawValues) {
  EXPECT_EQ(ToolChoice::fromRawValue("auto"), ToolChoice::automatic());
  EXPECT_EQ(ToolChoice::fromRawValue("system"), ToolChoice::system());
  EXPECT_EQ(ToolChoice::fromRawValue("gifsicle"), ToolChoice::tool(ExternalToolID::gifsicle));
  for (const char* text : {"", "Auto", "SYSTEM", "Gifsicle", "anything"})
    EXPECT_EQ(ToolChoice::fromRawValue(text), ToolChoice::automatic()) << text;
  EXPECT_EQ(ToolChoice::tool(ExternalToolID::sevenZip).rawValue(), "sevenZip");
  EXPECT_EQ(ToolChoice::automatic().rawValue(), "auto");
  EXPECT_EQ(titleKey(ToolSlot::gifEncoder), "tools.slot.gifEncoder");
}

// Through setChoice, automatic is kept as the absence of an entry, and choice() turns a missing
// entry back into automatic. The map can still hold an explicit automatic when it is filled
// directly or read from JSON, so the two states compare as different preferences.
TEST(ToolPreferences, SettingAutomaticRemovesTheEntry) {
  ToolPreferences preferences;
  preferences.setChoice(ToolSlot::videoEncoder, ToolChoice::automatic());
  EXPECT_TRUE(preferences.choices.empty());
  preferences.setChoice(ToolSlot::videoEncoder, ToolChoice::system());
  EXPECT_EQ(preferences.choice(ToolSlot::videoEncoder), ToolChoice::system());
  // The slot holds system at this point, so this call has to erase an entry, unlike the first one,
  // which had nothing to remove.
  preferences.setChoice(ToolSlot::videoEncoder, ToolChoice::automatic());
  EXPECT_TRUE(preferences.choices.empty());
  EXPECT_EQ(preferences.choice(ToolSlot::videoEncoder), ToolChoice::automatic());
}

// Makes a record with no version and a fixed source. Any name in missing turns it into an
// incomplete tool.
InstalledTool record(std::string path, std::vector<std::string> missing = {}) {
  return InstalledTool{std::move(path), std::nullopt, ExternalToolSource::homebrew, std::move(missing)};
}

// Resolving has three outcomes: automatic takes an installed candidate of the slot, system yields
// no external tool, and a named tool wins if it is recorded. A named tool that is not recorded is
// treated like automatic.
TEST(InstalledTools, ResolvingSlots) {
  using Tools = std::map<ExternalToolID, InstalledTool>;
  struct Case {
    const char* name;
    Tools tools;
    // Nullopt leaves the slot without an entry, while ToolChoice::automatic() stores one. Both
    // have to resolve by the candidates.
    std::optional<ToolChoice> choice;
    ToolSlot slot;
    std::optional<ExternalToolID> expected;
  };
  // The two gifsicle rows show the fallback: with gifsicle and gifski recorded the choice holds
  // and gives gifsicle, but with gifski alone the same choice gives gifski. The last row has
  // ffmpeg lacking "model" and still expects it, because resolving does not look at missing
  // payloads.
  const Case cases[] = {
      {"automatic falls to second candidate", {{ExternalToolID::jpegoptim, record("/usr/bin/jpegoptim")}},
       std::nullopt, ToolSlot::jpegCompressor, ExternalToolID::jpegoptim},
      {"automatic with no candidate", {{ExternalToolID::ffmpeg, record("/usr/bin/ffmpeg")}},
       ToolChoice::automatic(), ToolSlot::jpegCompressor, std::nullopt},
      {"system ignores installed tools",
       {{ExternalToolID::pngquant, record("/a")}, {ExternalToolID::oxipng, record("/b")}}, ToolChoice::system(),
       ToolSlot::pngCompressor, std::nullopt},
      {"chosen tool outside the candidates", {{ExternalToolID::gifsicle, record("/g")}, {ExternalToolID::gifski, record("/s")}},
       ToolChoice::tool(ExternalToolID::gifsicle), ToolSlot::gifEncoder, ExternalToolID::gifsicle},
      {"chosen tool missing falls back", {{ExternalToolID::gifski, record("/s")}},
       ToolChoice::tool(ExternalToolID::gifsicle), ToolSlot::gifEncoder, ExternalToolID::gifski},
      {"incomplete tool still resolves", {{ExternalToolID::ffmpeg, record("/f", {"model"})}}, std::nullopt,
       ToolSlot::videoEncoder, ExternalToolID::ffmpeg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledTools tools;
    tools.tools = c.tools;
    if (c.choice) {
      // The entry goes straight into the map, since setChoice would drop an automatic choice and
      // the row that stores one would then test the same state as nullopt.
      tools.preferences.choices.emplace(c.slot, *c.choice);
    }
    EXPECT_EQ(tools.resolve(c.slot), c.expected);
    auto resolved = tools.resolved(c.slot);
    // Both optionals must agree before the block below dereferences c.expected, hence ASSERT and
    // not EXPECT.
    ASSERT_EQ(resolved.has_value(), c.expected.has_value());
    if (resolved) {
      EXPECT_EQ(resolved->second, c.tools.at(*c.expected));
    }
  }
}

TEST(InstalledTools, IncompleteToolIsRecordedButNotReady) {
  InstalledTools tools;
  tools.tools.emplace(ExternalToolID::whisper, record("/opt/whisper-cli", {"ggml-base.bin"}));
  tools.tools.emplace(ExternalToolID::sevenZip, record("/usr/bin/7zz"));
  // Whisper is in the map but lacks a payload, so the lookup answers just as it does for qpdf,
  // which was not recorded at all.
  EXPECT_EQ(tools[ExternalToolID::whisper], std::nullopt);
  EXPECT_EQ(tools[ExternalToolID::sevenZip], record("/usr/bin/7zz"));
  EXPECT_EQ(tools[ExternalToolID::qpdf], std::nullopt);
  EXPECT_EQ(tools.installed(), std::set<ExternalToolID>{ExternalToolID::sevenZip});
  // The environment lists the recorded paths, incomplete tools included, so whisper appears here
  // although installed() leaves it out. Keys are those of environmentKey.
  const std::map<std::string, std::string> expected = {{"PALVEX_TOOL_SEVENZIP", "/usr/bin/7zz"},
                                                       {"PALVEX_TOOL_WHISPER", "/opt/whisper-cli"}};
  EXPECT_EQ(tools.environment(), expected);
}

// Unknown names are tolerated in two ways: an unknown tool or slot is skipped, while an unknown
// choice for a known slot is read as automatic and keeps its entry.
TEST(InstalledTools, ReadingTheDocument) {
  const auto document = parseJson(R"({
    "schemaVersion": 3,
    "tools": {
      "sevenZip": {"path": "/usr/bin/7zz", "source": "homebrew", "version": "23.01"},
      "7zz": {"path": "/usr/bin/7zz", "source": "custom"},
      "whisper": {"path": "/w", "source": "palvex", "missingPayloads": ["b", "a"], "version": null}
    },
    "preferences": {"videoEncoder": "nonsense", "videoencoder": "system", "gifEncoder": "gifsicle", "unknown": "auto"},
    "extra": true
  })");
  // The "7zz" member is dropped because it is not a raw value, which leaves two tools.
  // "videoencoder" is not a slot either, so its "system" does not replace the "nonsense" given for
  // videoEncoder. A null version counts as none.
  auto tools = document.get<InstalledTools>();
  EXPECT_EQ(tools.schemaVersion, 3);
  ASSERT_EQ(tools.tools.size(), 2u);
  EXPECT_EQ(tools.tools.at(ExternalToolID::sevenZip),
            (InstalledTool{"/usr/bin/7zz", "23.01", ExternalToolSource::homebrew, {}}));
  EXPECT_EQ(tools.tools.at(ExternalToolID::whisper),
            (InstalledTool{"/w", std::nullopt, ExternalToolSource::palvex, {"b", "a"}}));
  const std::map<ToolSlot, ToolChoice> choices = {{ToolSlot::videoEncoder, ToolChoice::automatic()},
                                                  {ToolSlot::gifEncoder, ToolChoice::tool(ExternalToolID::gifsicle)}};
  EXPECT_EQ(tools.preferences.choices, choices);

  // Written back: explicit "auto" stays; version only when known; skipped members gone.
  const auto expected = parseJson(R"({
    "schemaVersion": 3,
    "tools": {
      "sevenZip": {"path": "/usr/bin/7zz", "source": "homebrew", "version": "23.01", "missingPayloads": []},
      "whisper": {"path": "/w", "source": "palvex", "missingPayloads": ["b", "a"]}
    },
    "preferences": {"gifEncoder": "gifsicle", "videoEncoder": "auto"}
  })");
  // The schema version is written as it was read, 3, and not reset to the default of 1. An empty
  // missingPayloads is still written, unlike an absent version.
  EXPECT_EQ(Json(tools), expected);
  EXPECT_EQ(Json(tools).get<InstalledTools>(), tools);

  // The order of missing payloads is part of a record's value: {"b", "a"} and {"a", "b"} make two
  // unequal records.
  auto reordered = tools;
  reordered.tools.at(ExternalToolID::whisper).missingPayloads = {"a", "b"};
  EXPECT_NE(reordered, tools);
}

TEST(InstalledTools, EmptyAndBadDocuments) {
  // Absent and null members both give the defaults, which include schema version 1 and no tools or
  // preferences.
  auto empty = parseJson("{}").get<InstalledTools>();
  EXPECT_EQ(empty, InstalledTools{});
  EXPECT_EQ(Json(empty), parseJson(R"({"schemaVersion": 1, "tools": {}, "preferences": {}})"));
  EXPECT_EQ(parseJson(R"({"schemaVersion": null, "tools": null, "preferences": null})").get<InstalledTools>(),
            InstalledTools{});

  // Wrong types and missing required fields throw, and numbers are not coerced: "1", 1.5 and true
  // are all refused as a version. Skipping an unknown name does not skip its value, so "7zz"
  // without a source and "notASlot" with null fail even though neither key would be kept.
  for (const char* text : {
           "[]",
           R"({"schemaVersion": "1"})",
           R"({"schemaVersion": 1.5})",
           R"({"schemaVersion": true})",
           R"({"tools": []})",
           R"({"tools": {"7zz": {"path": "/x"}}})",
           R"({"tools": {"qpdf": {"source": "custom"}}})",
           R"({"tools": {"qpdf": {"path": "/x", "source": "brew"}}})",
           R"({"tools": {"qpdf": {"path": "/x", "source": "custom", "missingPayloads": "a"}}})",
           R"({"preferences": {"videoEncoder": 1}})",
           R"({"preferences": {"notASlot": null}})",
           R"({"preferences": []})",
       })
    EXPECT_THROW(parseJson(text).get<InstalledTools>(), DecodingError) << text;
}

TEST(InstalledTools, ActionsRequiringMissingTools) {
  const auto& registry = ActionRegistry::builtIn();
  // The expected set is gathered from the registry itself, so the test follows when actions gain
  // or lose a required tool.
  std::set<ActionID> needingTools;
  for (const auto& definition : registry.all())
    if (definition.requiredTool) needingTools.insert(definition.id);
  // With an empty set the comparisons below would hold without testing anything.
  ASSERT_FALSE(needingTools.empty());
  // The argument is the set of tools at hand. None at hand returns each action that needs a tool,
  // and all of them at hand returns nothing.
  EXPECT_EQ(registry.actionsRequiringMissingTools({}), needingTools);
  EXPECT_TRUE(registry.actionsRequiringMissingTools({allExternalTools.begin(), allExternalTools.end()}).empty());

  // What a reader of "tools.json" passes: only complete records count.
  InstalledTools tools;
  // The only record is incomplete, so installed() is empty and the result equals that of the call
  // with no tools.
  tools.tools.emplace(ExternalToolID::whisper, record("/w", {"model"}));
  EXPECT_EQ(registry.actionsRequiringMissingTools(tools.installed()), needingTools);
}

}  // namespace
}  // namespace palvex
