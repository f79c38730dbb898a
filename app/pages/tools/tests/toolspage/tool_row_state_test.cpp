/*
 * Checks how a tool's descriptor and the source's record, activity and stored path become the
 * badge, buttons, menu and lines of one row, and how model files, a stored choice and payloads
 * become the state of the speech models section. No widget is created: a test fills a
 * FakeToolsSource or plain vectors, calls toolRowState() or speechModelsState() and compares the
 * value that comes back. That value is a snapshot, so a test that changes its input has to call
 * the function again. Tests that compare translated texts hold a ScopedTestMode, under which a
 * text is its key followed by its arguments in brackets.
 */
#include <gtest/gtest.h>

#include "helpers/FakeToolsSource.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pages/tools/SpeechModelsState.hpp"
#include "palvex/pages/tools/ToolRowState.hpp"

namespace palvex {
namespace {

using testing::FakeToolsSource;
using Activity = ToolsSource::Activity;
using Item = ToolMenuItem;
using Primary = ToolPrimaryAction;

// The three flags decide which ways of installing the tool exist. The id is fixed, so a test must
// store its records under ExternalToolID::whisper for the row to see them. Both payloads are
// present whatever the flags are.
ExternalToolDescriptor describe(bool downloadable, bool formula, bool package) {
  ExternalToolDescriptor descriptor;
  descriptor.id = ExternalToolID::whisper;
  descriptor.name = "whisper.cpp";
  descriptor.website = "https://example.org/";
  if (formula) descriptor.homebrewFormula = "whisper-cpp";
  if (package) descriptor.debianPackage = "whisper";
  if (downloadable) {
    ToolDownload download;
    download.architecture = ToolArchitecture::universal;
    download.url = "https://example.org/w.tar.gz";
    descriptor.downloads.push_back(download);
  }
  // The first payload has an address and the second has none, which gives one that can be fetched
  // and one that cannot. The size is in bytes: 147'951'465 is shown as 148 MB, in decimal units.
  descriptor.payloads = {{"ggml-base.bin", "1", "https://example.org/base.bin", std::string(64, 'a'), 147'951'465,
                          ToolPayloadKind::required},
                         {"ggml-extra.bin", "1", std::nullopt, std::nullopt, 1'500, ToolPayloadKind::required}};
  return descriptor;
}

// The path is fixed, so expected source lines can spell it out. The last argument lists payload
// files the install lacks, and leaving it out means a complete install.
InstalledTool found(ExternalToolSource source, std::optional<std::string> version,
                    std::vector<std::string> missing = {}) {
  return {"/usr/bin/whisper-cli", std::move(version), source, std::move(missing)};
}

// One case of the table below: the flags for describe(), then what the source holds, then the row
// expected from them.
struct Row {
  const char* name;
  bool downloadable, formula, package, brew;
  std::optional<InstalledTool> installed;
  std::optional<Activity> activity;
  // Says only that a path is stored. Whether a tool was found is set by installed alone, so a
  // stored path and a missing tool can occur together, as in the second case.
  bool customPath;
  ToolBadge badge;
  Primary primary;
  std::vector<Item> menu;
  bool cancelOnly;
};

TEST(ToolRowStateTest, BadgePrimaryButtonAndMenuFollowTheToolsState) {
  L10n::ScopedTestMode keys;
  const ToolBadge missing{"tools.status.missing", ToolBadgeStyle::neutral};
  const ToolBadge installing{"tools.status.installing", ToolBadgeStyle::neutral};
  // The cases fix an order of preference for the primary button: a download comes before Homebrew,
  // Homebrew before the package guide, and a formula counts only where brew is present. With a
  // download, a formula and brew, the button is install while the menu still offers both ways. An
  // installed tool loses the install entries, only our own installs can be removed, and a running
  // install empties the menu.
  const Row rows[] = {
      {"missing, nothing offered", false, false, false, false, std::nullopt, std::nullopt, false, missing,
       Primary::none, {Item::choose, Item::website}, false},
      {"missing, chosen path stored", false, false, false, false, std::nullopt, std::nullopt, true, missing,
       Primary::none, {Item::choose, Item::clearCustom, Item::website}, false},
      {"missing, packaged", false, false, true, false, std::nullopt, std::nullopt, false, missing, Primary::showGuide,
       {Item::copyCommand, Item::choose, Item::website}, false},
      {"missing, formula without brew", false, true, false, false, std::nullopt, std::nullopt, false, missing,
       Primary::none, {Item::choose, Item::website}, false},
      {"missing, formula with brew", false, true, true, true, std::nullopt, std::nullopt, false, missing,
       Primary::installWithHomebrew, {Item::installWithHomebrew, Item::copyCommand, Item::choose, Item::website},
       false},
      {"missing, downloadable and formula with brew", true, true, false, true, std::nullopt, std::nullopt, false,
       missing, Primary::install, {Item::install, Item::installWithHomebrew, Item::choose, Item::website}, false},
      {"installed by us, version known", true, false, false, false, found(ExternalToolSource::palvex, "1.7.4"),
       std::nullopt, false, {"tools.status.installed · 1.7.4", ToolBadgeStyle::accent}, Primary::none,
       {Item::choose, Item::remove, Item::website}, false},
      {"system package, no version", false, false, true, false, found(ExternalToolSource::homebrew, std::nullopt),
       std::nullopt, false, {"tools.status.installed", ToolBadgeStyle::accent}, Primary::none,
       {Item::choose, Item::website}, false},
      {"chosen executable", false, false, false, false, found(ExternalToolSource::custom, "2"), std::nullopt, true,
       {"tools.status.installed · 2", ToolBadgeStyle::accent}, Primary::none,
       {Item::choose, Item::clearCustom, Item::website}, false},
      {"payload missing", true, false, false, false, found(ExternalToolSource::palvex, "1", {"ggml-base.bin"}),
       std::nullopt, false, {"tools.status.payloadMissing", ToolBadgeStyle::neutral}, Primary::none,
       {Item::choose, Item::remove, Item::website}, false},
      {"failure keeps the badge", true, false, false, false, std::nullopt, Activity::failed("boom"), false, missing,
       Primary::install, {Item::install, Item::choose, Item::website}, false},
      {"installing", true, false, true, false, std::nullopt, Activity::installing(0.25), false, installing,
       Primary::none, {}, true},
      {"installing over an incomplete install", true, false, false, false,
       found(ExternalToolSource::palvex, "1", {"ggml-base.bin"}), Activity::installing(std::nullopt), false,
       installing, Primary::none, {}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeToolsSource source;
    if (row.brew) source.brew = FileURL::path("/home/linuxbrew/.linuxbrew/bin/brew");
    if (row.installed) source.installed[ExternalToolID::whisper] = *row.installed;
    // emplace() does not replace an existing entry. The source is new for each case, so the
    // activity is sure to be stored.
    if (row.activity) source.activities.emplace(ExternalToolID::whisper, *row.activity);
    if (row.customPath) source.customPaths[ExternalToolID::whisper] = "/opt/w/whisper-cli";
    const ToolRowState state =
        toolRowState(describe(row.downloadable, row.formula, row.package), source, std::nullopt);
    EXPECT_EQ(state.badge, row.badge);
    EXPECT_EQ(state.primary, row.primary);
    // Comparing the vectors checks the order of the entries as well as their presence.
    EXPECT_EQ(state.menu, row.menu);
    EXPECT_EQ(state.isInstalling, row.cancelOnly);
    EXPECT_EQ(state.usedBy, "tools.usedBy.whisper");
    // Depends on the record and not on the activity: the "installing" case has a package and no
    // record, so its command is still expected.
    EXPECT_EQ(state.packageCommand.has_value(), row.package && !row.installed);
    EXPECT_EQ(state.sourceLine.has_value(), row.installed.has_value());
  }
}

TEST(ToolRowStateTest, LinesUnderTheName) {
  L10n::ScopedTestMode keys;
  FakeToolsSource source;
  // The files are listed in the reverse of the descriptor's order, so the lines below can show
  // which of the two orders is followed.
  source.installed[ExternalToolID::whisper] =
      found(ExternalToolSource::palvex, "1", {"ggml-extra.bin", "ggml-base.bin"});
  // The last argument names the tool whose command was copied. Whisper marks this row, while
  // ffmpeg further down leaves it unmarked.
  ToolRowState state = toolRowState(describe(true, false, true), source, ExternalToolID::whisper);
  EXPECT_EQ(state.sourceLine, "tools.source.palvex · /usr/bin/whisper-cli");
  EXPECT_EQ(state.path, "/usr/bin/whisper-cli");
  // Catalogue order, not the order of the record; only a payload with an
  // address can be fetched.
  ASSERT_EQ(state.payloads.size(), 2u);
  EXPECT_EQ(state.payloads[0],
            (ToolPayloadLine{"ggml-base.bin", "tools.payload.missing %@ %@(ggml-base.bin, 148 MB)", true}));
  EXPECT_EQ(state.payloads[1].name, "ggml-extra.bin");
  EXPECT_FALSE(state.payloads[1].canDownload);
  EXPECT_TRUE(state.isCopied);
  EXPECT_EQ(state.progressLine, ToolProgressLine::none);

  source.activities.emplace(ExternalToolID::whisper, Activity::installing(0.5));
  state = toolRowState(describe(true, false, true), source, ExternalToolID::ffmpeg);
  EXPECT_FALSE(state.isCopied);
  EXPECT_EQ(state.progressLine, ToolProgressLine::bar);
  EXPECT_DOUBLE_EQ(state.progress, 0.5);
  // This payload has an address and could be fetched above. The running install is the only thing
  // that switches it off.
  EXPECT_FALSE(state.payloads[0].canDownload);

  // Needed because emplace() would leave the installing entry in place, and the row would go on
  // showing progress instead of the failure.
  source.activities.clear();
  source.installed.clear();
  source.activities.emplace(ExternalToolID::whisper, Activity::failed("whisper-cli is not an executable file."));
  state = toolRowState(describe(false, false, true), source, std::nullopt);
  EXPECT_EQ(state.failure, "whisper-cli is not an executable file.");
  // The failure does not hide the package command: with no record left, the tool still counts as
  // missing.
  EXPECT_EQ(state.packageCommand, "sudo apt install whisper");
}

// A tool found in a search folder is named for the folder: Homebrew only
// where "brew" lives, a system package in /usr/bin, a local install else.
TEST(ToolRowStateTest, SourceLineSaysWhereTheToolCameFrom) {
  L10n::ScopedTestMode keys;
  struct Case {
    const char* name;
    ExternalToolSource source;
    std::string path;
    bool brew;
    std::string key;
  };
  // The last two cases show that our own and chosen tools keep their key whatever the folder is. A
  // chosen /usr/bin/whisper-cli is custom, although the same path found by search is a system
  // package.
  const Case cases[] = {
      {"distribution package", ExternalToolSource::homebrew, "/usr/bin/whisper-cli", true, "tools.source.system"},
      {"no brew at all", ExternalToolSource::homebrew, "/usr/bin/whisper-cli", false, "tools.source.system"},
      {"beside brew", ExternalToolSource::homebrew, "/home/linuxbrew/.linuxbrew/bin/whisper-cli", true,
       "tools.source.homebrew"},
      {"installed by hand", ExternalToolSource::homebrew, "/usr/local/bin/whisper-cli", true, "tools.source.local"},
      {"our own install", ExternalToolSource::palvex, "/home/u/.local/share/Palvex/Tools/whisper/b1/whisper-cli", true,
       "tools.source.palvex"},
      {"chosen", ExternalToolSource::custom, "/usr/bin/whisper-cli", false, "tools.source.custom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolsSource source;
    if (c.brew) source.brew = FileURL::path("/home/linuxbrew/.linuxbrew/bin/brew");
    source.installed[ExternalToolID::whisper] = {c.path, "1", c.source, {}};
    EXPECT_EQ(toolRowState(describe(true, false, false), source, std::nullopt).sourceLine, c.key + " · " + c.path);
  }
}

// What a downloaded copy needs from the distribution to run is shown while
// the tool is missing or our own install; a system or chosen copy has it.
TEST(ToolRowStateTest, RunTimePackagesLineForMissingAndOwnInstalls) {
  ExternalToolDescriptor descriptor = describe(true, false, false);
  descriptor.runtimePackages = {"libvulkan1", "mesa-vulkan-drivers", "libgomp1"};
  // The packages follow the order of the descriptor, joined by single spaces behind one command.
  const std::optional<std::string> line = "sudo apt install libvulkan1 mesa-vulkan-drivers libgomp1";
  const std::optional<InstalledTool> records[] = {std::nullopt, found(ExternalToolSource::palvex, "1"),
                                                  found(ExternalToolSource::homebrew, "1"),
                                                  found(ExternalToolSource::custom, "1")};
  // Matched to records by index, so both arrays must keep the same length and order: missing, our
  // own, found by search, chosen.
  const std::optional<std::string> expected[] = {line, line, std::nullopt, std::nullopt};
  for (std::size_t i = 0; i < std::size(records); ++i) {
    SCOPED_TRACE(i);
    FakeToolsSource source;
    if (records[i]) source.installed[ExternalToolID::whisper] = *records[i];
    EXPECT_EQ(toolRowState(descriptor, source, std::nullopt).runtimeCommand, expected[i]);
  }
  // The tool is missing here too, but without runtime packages in the descriptor there is nothing
  // to show.
  EXPECT_FALSE(toolRowState(describe(true, false, false), FakeToolsSource(), std::nullopt).runtimeCommand);
}

TEST(ToolRowStateTest, VersionsAreCutToFortyCharactersOnOneLine) {
  EXPECT_EQ(shownVersion("1.2.3"), "1.2.3");
  // A line break and a tab each become one space, so the version cannot spread over several lines.
  EXPECT_EQ(shownVersion("a\nb\tc"), "a b c");
  EXPECT_EQ(shownVersion(std::string(50, 'x')), std::string(40, 'x'));
  // The letter takes two bytes in UTF-8, so 45 of them are 90 bytes. A cut after 40 bytes would
  // leave 20 letters, whereas the expected text keeps 40 whole ones, which is 80 bytes.
  std::string accented;
  for (int i = 0; i < 45; ++i) accented += "é";
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "é";
  EXPECT_EQ(shownVersion(accented), forty);
}

TEST(SpeechModelsStateTest, PickerEntriesHintAndBadge) {
  L10n::ScopedTestMode keys;
  const std::vector<SpeechModelFile> files = {{"ggml-small.bin", "small", 2000}, {"mine.bin", "mine", 5}};
  SpeechModelsState state = speechModelsState(files, "", speechModelName);
  // Two files give three options, because an entry that names no file comes first. The files
  // follow from index 1.
  EXPECT_EQ(state.options.size(), 3u);
  EXPECT_EQ(state.selected, 0u);
  EXPECT_EQ(state.hint, "tools.whisperModels.hint");
  EXPECT_EQ(state.badge, std::nullopt);

  state = speechModelsState(files, "ggml-small.bin", speechModelName);
  EXPECT_EQ(state.selected, 1u);
  EXPECT_EQ(state.badge, "small");

  // Letter case counts: a stored name no file has stays, marked missing.
  state = speechModelsState(files, "GGML-small.bin", speechModelName);
  EXPECT_TRUE(state.isChosenMissing);
  // The missing name gets an entry of its own behind the others: the first entry, two files and
  // this one make four, so its index is 3.
  EXPECT_EQ(state.selected, 3u);
  EXPECT_EQ(state.options.back().title, "tools.whisperModels.missing %@(GGML-small.bin)");
  EXPECT_EQ(state.hint, "tools.whisperModels.missingHint");
  // A name is stored, but a model that is not there earns no badge.
  EXPECT_EQ(state.badge, std::nullopt);
}

// The extra models the folder lacks are offered for download; none while the
// speech tool installs something, and the one downloading shows its progress.
TEST(SpeechModelsStateTest, OffersTheExtraModelsTheFolderLacks) {
  L10n::ScopedTestMode keys;
  // Only extra models with an address can be offered. The base model is required and the unpinned
  // one has no address, so neither appears in downloads, not even when the folder is empty.
  const std::vector<ToolPayload> payloads = {
      {"ggml-base.bin", "base", "https://example.org/b", std::string(64, 'a'), 147'951'465, ToolPayloadKind::required},
      {"ggml-base.en.bin", "base.en", "https://example.org/e", std::string(64, 'b'), 147'964'211,
       ToolPayloadKind::extra},
      {"ggml-small.bin", "small", "https://example.org/s", std::string(64, 'c'), 487'601'967, ToolPayloadKind::extra},
      {"ggml-unpinned.bin", "x", std::nullopt, std::nullopt, 5, ToolPayloadKind::extra},
  };
  const std::vector<SpeechModelFile> files = {{"ggml-small.bin", "small", 487'601'967}};
  SpeechModelsState state = speechModelsState(files, "", speechModelName, payloads);
  // The small model is in the folder, which leaves one line. Its 147'964'211 bytes are rounded to
  // 148 MB, while 487'601'967 bytes further down keep one decimal as 487.6 MB.
  EXPECT_EQ(state.downloads,
            (std::vector<SpeechModelDownload>{{"ggml-base.en.bin", "base.en · 148 MB", true, std::nullopt}}));
  // The downloaded one is a plain choice in the picker.
  EXPECT_EQ(state.options.size(), 2u);

  // With no files in the folder the small model is on offer again. The install names it, so the
  // 0.25 goes to that line alone, but both lines lose their download.
  state = speechModelsState({}, "", speechModelName, payloads, SpeechModelInstall{"ggml-small.bin", 0.25});
  EXPECT_EQ(state.downloads,
            (std::vector<SpeechModelDownload>{{"ggml-base.en.bin", "base.en · 148 MB", false, std::nullopt},
                                              {"ggml-small.bin", "small · 487.6 MB", false, 0.25}}));
  // Progress goes to a line only when the install names its file. The block on further downloads
  // does not depend on the name.
  state = speechModelsState({}, "", speechModelName, payloads, SpeechModelInstall{"", 0.5});
  EXPECT_FALSE(state.downloads[0].canDownload);
  EXPECT_FALSE(state.downloads[1].progress);
}

}  // namespace
}  // namespace palvex
