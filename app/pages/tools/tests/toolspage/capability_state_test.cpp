/*
 * Checks the capability section's logic against a fake source whose installations, activities,
 * choices and preferences are set directly. Each test arranges the fake, computes a state or runs
 * installAll, and compares the result or the calls the fake recorded. Some tests use descriptors
 * stripped to known install routes, while others use the real catalogue and so also pin its
 * content and order.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "helpers/FakeToolsSource.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pages/tools/CapabilityState.hpp"
#include "palvex/services/tools/ExternalToolCatalog.hpp"

namespace palvex {
namespace {

using testing::FakeToolsSource;
using Activity = ToolsSource::Activity;

// Starts from the catalogue entry and replaces only the download and the formula, so the Debian
// package stays the real one. The download is for the universal architecture, which keeps the
// outcome the same on every machine.
ExternalToolDescriptor tool(ExternalToolID id, bool downloadable, bool formula) {
  ExternalToolDescriptor descriptor = ExternalToolCatalog::descriptor(id);
  descriptor.downloads.clear();
  descriptor.homebrewFormula.reset();
  if (downloadable)
    descriptor.downloads.push_back(
        {ToolArchitecture::universal, "1", "https://example.org/a", "", {}, "bin/x", {}, std::nullopt});
  if (formula) descriptor.homebrewFormula = "f";
  return descriptor;
}

// With no missing payloads the tool counts as complete; the path and version play no part in the
// capability state.
InstalledTool complete() { return {"/usr/bin/x", "1", ExternalToolSource::homebrew, {}}; }

TEST(CapabilityStateTest, BadgeInstallAllAndPackageNote) {
  // In this mode a lookup gives back its key, with format arguments in parentheses, so the
  // expectations do not depend on any translation.
  L10n::ScopedTestMode keys;
  // ffmpeg downloadable, gifski formula only, gifsicle nothing.
  const std::vector<ExternalToolDescriptor> video = {tool(ExternalToolID::ffmpeg, true, false),
                                                     tool(ExternalToolID::gifski, false, true),
                                                     tool(ExternalToolID::gifsicle, false, false)};
  // The first four members and the installing one set up the fake; the badge and the members after
  // it are what the state must hold.
  struct Row {
    const char* name;
    std::vector<ExternalToolID> installed;
    std::vector<ExternalToolID> incomplete;
    bool brew;
    std::optional<ExternalToolID> installing;
    ToolBadge badge;
    std::vector<ExternalToolID> installable;
    std::optional<std::string> button;
    bool needsPackages;
  };
  // In the first row ffmpeg has a download, gifski's formula is useless without a brew, and
  // gifsicle is missing but packaged; the note stays off because ffmpeg is installable. Once
  // ffmpeg and gifski are installed, gifsicle alone is left with no automatic route, and the note
  // comes on. In the last row gifsicle is not installable itself, yet its activity hides the
  // button while ffmpeg stays listed.
  const Row rows[] = {
      {"nothing installed", {}, {}, false, std::nullopt, {"tools.capability.status.off", ToolBadgeStyle::neutral},
       {ExternalToolID::ffmpeg}, "tools.capability.action.enable", false},
      {"one of three", {ExternalToolID::gifsicle}, {}, false, std::nullopt,
       {"tools.capability.status.partial %lld %lld(1, 3)", ToolBadgeStyle::neutral}, {ExternalToolID::ffmpeg},
       "tools.capability.action.complete", false},
      {"brew makes the formula installable", {ExternalToolID::gifsicle}, {}, true, std::nullopt,
       {"tools.capability.status.partial %lld %lld(1, 3)", ToolBadgeStyle::neutral},
       {ExternalToolID::ffmpeg, ExternalToolID::gifski}, "tools.capability.action.complete", false},
      {"only a packaged tool missing", {ExternalToolID::ffmpeg, ExternalToolID::gifski}, {}, false, std::nullopt,
       {"tools.capability.status.partial %lld %lld(2, 3)", ToolBadgeStyle::neutral}, {}, std::nullopt, true},
      {"all ready", {ExternalToolID::ffmpeg, ExternalToolID::gifski, ExternalToolID::gifsicle}, {}, false,
       std::nullopt, {"tools.capability.status.ready", ToolBadgeStyle::accent}, {}, std::nullopt, false},
      {"incomplete counts neither way", {ExternalToolID::gifski, ExternalToolID::gifsicle}, {ExternalToolID::ffmpeg},
       false, std::nullopt, {"tools.capability.status.partial %lld %lld(2, 3)", ToolBadgeStyle::neutral}, {},
       std::nullopt, false},
      {"installing hides the button", {}, {}, false, ExternalToolID::gifsicle,
       {"tools.capability.status.off", ToolBadgeStyle::neutral}, {ExternalToolID::ffmpeg}, std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeToolsSource source;
    if (row.brew) source.brew = FileURL::path("/home/linuxbrew/.linuxbrew/bin/brew");
    for (ExternalToolID id : row.installed) source.installed[id] = complete();
    // The missing payload "m" is not one of ffmpeg's payloads, so it cannot be fetched: the tool
    // is neither complete nor installable, and the count stays at 2 of 3.
    for (ExternalToolID id : row.incomplete) source.installed[id] = {"/x", "1", ExternalToolSource::palvex, {"m"}};
    if (row.installing) source.activities.emplace(*row.installing, Activity::installing(std::nullopt));
    const CapabilityState state = capabilityState(ToolCapability::video, video, source);
    EXPECT_EQ(state.title, "tools.capability.video");
    EXPECT_EQ(state.badge, row.badge);
    EXPECT_EQ(state.installable, row.installable);
    EXPECT_EQ(state.installAllTitle, row.button);
    EXPECT_EQ(state.needsPackages, row.needsPackages);
    // Off exactly while no tool is complete: the gains then carry no tick.
    EXPECT_EQ(state.isOff, row.badge.text == "tools.capability.status.off");
  }
}

TEST(CapabilityStateTest, NoPackageNoteWhenNothingMissingIsPackaged) {
  L10n::ScopedTestMode keys;
  FakeToolsSource source;
  // The entry is taken by position, so the assertion below stops the test if the catalogue is
  // reordered.
  const auto upscale = ExternalToolCatalog::capabilities()[5];
  ASSERT_EQ(upscale.capability, ToolCapability::upscale);
  EXPECT_FALSE(capabilityState(ToolCapability::upscale, upscale.descriptors, source).needsPackages);
}

// The state is built by hand and the fake has no brew, which shows that installAll relies on the
// list it is given and only chooses the route. The test mode for strings is not needed, as no text
// is compared.
TEST(CapabilityStateTest, InstallAllUsesTheDownloadWhereThereIsOneAndHomebrewOtherwise) {
  FakeToolsSource source;
  CapabilityState state;
  state.installable = {ExternalToolID::ffmpeg, ExternalToolID::gifski};
  installAll(state, source);
  // Debian packages ffmpeg, so it has no download; gifski's is x86_64 only.
  EXPECT_EQ(source.calls, (std::vector<std::string>{"installWithHomebrew ffmpeg",
                                                    currentToolArchitecture() == ToolArchitecture::x86_64
                                                        ? "install gifski"
                                                        : "installWithHomebrew gifski"}));
}

// On a stock system with nothing installed, every capability has a way in:
// a download for each tool Debian does not package, the package line for
// the rest.
TEST(CapabilityStateTest, EveryCapabilityHasAWayInOnAStockSystem) {
  if (currentToolArchitecture() != ToolArchitecture::x86_64) GTEST_SKIP() << "the downloads are x86_64 only";
  L10n::ScopedTestMode keys;
  FakeToolsSource source;
  for (const auto& [capability, descriptors] : ExternalToolCatalog::capabilities()) {
    SCOPED_TRACE(std::string(rawValue(capability)));
    const CapabilityState state = capabilityState(capability, descriptors, source);
    for (const ExternalToolDescriptor& descriptor : descriptors) {
      // The fake has no brew, so formulas do not count and a listed tool must have a download.
      const bool downloadable =
          std::find(state.installable.begin(), state.installable.end(), descriptor.id) != state.installable.end();
      EXPECT_TRUE(downloadable || descriptor.debianPackage) << rawValue(descriptor.id);
    }
  }
  const auto upscale = ExternalToolCatalog::capabilities()[5];
  // The list keeps the order of the descriptors, so this comparison also fixes the order in which
  // installAll would start them.
  EXPECT_EQ(capabilityState(ToolCapability::upscale, upscale.descriptors, source).installable,
            (std::vector<ExternalToolID>{ExternalToolID::realesrgan, ExternalToolID::realcugan, ExternalToolID::waifu2x,
                                         ExternalToolID::srmd}));
  const auto speech = ExternalToolCatalog::capabilities()[6];
  EXPECT_EQ(capabilityState(ToolCapability::speech, speech.descriptors, source).installAllTitle,
            "tools.capability.action.enable");
}

// A found tool that lacks a payload with an address is completed by the
// capability's button: the payload, not the tool again.
TEST(CapabilityStateTest, InstallAllFetchesThePayloadAFoundToolLacks) {
  L10n::ScopedTestMode keys;
  const auto speech = ExternalToolCatalog::capabilities()[6];
  FakeToolsSource source;
  // The tool is found without a version and lacks one payload that the catalogue can fetch.
  source.installed[ExternalToolID::whisper] = {"/usr/bin/whisper-cli", std::nullopt, ExternalToolSource::homebrew,
                                               {"ggml-base.bin"}};
  CapabilityState state = capabilityState(ToolCapability::speech, speech.descriptors, source);
  EXPECT_EQ(state.installable, std::vector<ExternalToolID>{ExternalToolID::whisper});
  // An incomplete tool does not raise the installed count, which is 0 here, so the title is the
  // one for enabling and not for completing.
  EXPECT_EQ(state.installAllTitle, "tools.capability.action.enable");
  installAll(state, source);
  EXPECT_EQ(source.calls, std::vector<std::string>{"installPayload ggml-base.bin whisper"});

  // A payload nobody can fetch leaves nothing to do.
  source.installed[ExternalToolID::whisper].missingPayloads = {"ggml-unknown.bin"};
  // The name matches no payload of the descriptor, so there is no address and the tool drops out
  // of the list although it is still incomplete.
  EXPECT_TRUE(capabilityState(ToolCapability::speech, speech.descriptors, source).installable.empty());
}

TEST(CapabilityStateTest, SlotPickers) {
  L10n::ScopedTestMode keys;
  const auto image = ExternalToolCatalog::capabilities()[1];
  ASSERT_EQ(image.capability, ToolCapability::image);
  FakeToolsSource source;

  // No candidate installed: no picker at all.
  EXPECT_TRUE(capabilityState(ToolCapability::image, image.descriptors, source).pickers.empty());

  // The choices are given in the order the picker must keep; oxipng is third, hence the selected
  // index 2 below.
  source.slotChoices[ToolSlot::pngCompressor] = {ToolChoice::automatic(), ToolChoice::tool(ExternalToolID::pngquant),
                                                 ToolChoice::tool(ExternalToolID::oxipng), ToolChoice::system()};
  source.preferences[ToolSlot::pngCompressor] = ToolChoice::tool(ExternalToolID::oxipng);
  CapabilityState state = capabilityState(ToolCapability::image, image.descriptors, source);
  ASSERT_EQ(state.pickers.size(), 1u);
  const ToolSlotPicker& picker = state.pickers[0];
  EXPECT_EQ(picker.slot, ToolSlot::pngCompressor);
  std::vector<std::string> titles;
  for (const auto& option : picker.options) titles.push_back(option.title);
  // In the PNG slot oxipng has a title of its own, while pngquant shows its catalogue name.
  EXPECT_EQ(titles, (std::vector<std::string>{"tools.choice.automatic", "pngquant", "tools.choice.oxipngOnly",
                                              "tools.choice.system"}));
  EXPECT_EQ(picker.selected, 2u);

  // A stored tool that is gone stays selected, marked, until another is picked.
  source.slotChoices[ToolSlot::pngCompressor] = {ToolChoice::automatic(), ToolChoice::tool(ExternalToolID::pngquant),
                                                 ToolChoice::system()};
  state = capabilityState(ToolCapability::image, image.descriptors, source);
  // Assigning the new state replaced the pickers, so a fresh reference is needed; the earlier one
  // must not be read from here on.
  const ToolSlotPicker& stale = state.pickers[0];
  ASSERT_EQ(stale.options.size(), 4u);
  // The three current choices take indexes 0 to 2, and the stored oxipng is appended as index 3.
  EXPECT_EQ(stale.selected, 3u);
  EXPECT_EQ(stale.options[3].title, "tools.choice.notInstalled %@(tools.choice.oxipngOnly)");
  EXPECT_EQ(stale.options[3].choice, ToolChoice::tool(ExternalToolID::oxipng));

  // The special title belongs to the PNG slot alone; in another slot the same tool falls back to
  // its catalogue name.
  EXPECT_EQ(choiceTitle(ToolChoice::tool(ExternalToolID::oxipng), ToolSlot::jpegCompressor), "Oxipng");
}

TEST(CapabilityStateTest, PackageGuideListsExactlyTheMissingPackagedTools) {
  FakeToolsSource source;
  source.libreOffice = true;
  // Starts with the whole catalogue and the office suite present, so each package in the later
  // commands comes from a removal made here.
  for (const auto& descriptor : ExternalToolCatalog::all()) source.installed[descriptor.id] = complete();
  EXPECT_EQ(packageGuideCommand(source), std::nullopt);

  source.installed.erase(ExternalToolID::pandoc);
  source.installed.erase(ExternalToolID::ffmpeg);
  source.installed.erase(ExternalToolID::gifski);  // not packaged
  // ffmpeg comes first although pandoc was removed first, because the command follows the
  // catalogue. gifski adds nothing, having no Debian package.
  EXPECT_EQ(packageGuideCommand(source), "sudo apt install ffmpeg pandoc");
  source.libreOffice = false;
  // The office package is appended after the tools, whatever their order.
  EXPECT_EQ(packageGuideCommand(source), "sudo apt install ffmpeg pandoc libreoffice");
}

}  // namespace
}  // namespace palvex
