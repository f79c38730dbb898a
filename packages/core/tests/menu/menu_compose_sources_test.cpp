// The one function both programs build their compose options with: what it
// hides, what it marks, and what it takes over unchanged.

#include "palvex/core/menu/MenuComposeSources.hpp"

#include <gtest/gtest.h>

#include "palvex/core/catalogue/FeatureFlags.hpp"

namespace palvex {
namespace {

TEST(MenuComposeSourcesTest, HidesFlagsSwitchesCompanionUnavailableAndToollessActions) {
  const ActionRegistry& registry = ActionRegistry::builtIn();
  // Given an empty set, the registry names the actions that need some tool. The sources below name
  // no installed tool either, so the same actions must be hidden. An empty list would leave that
  // rule untested, hence the assertion.
  const auto toolless = registry.actionsRequiringMissingTools({});
  ASSERT_FALSE(toolless.empty());

  struct Case {
    const char* name;
    bool smartRename;
    std::set<ActionID> companion;
    std::set<ActionID> unavailable;
    std::set<ActionID> expectedExtra;
  };
  const std::vector<Case> cases = {
      {"defaults", true, {}, {}, {}},
      {"smart rename off", false, {}, {}, {ActionID("rename.smart")}},
      {"companion", true, {ActionID("archive.extractHere")}, {}, {ActionID("archive.extractHere")}},
      {"unavailable", true, {}, {ActionID("open.editor")}, {ActionID("open.editor")}},
  };
  for (const Case& check : cases) {
    SCOPED_TRACE(check.name);
    MenuComposeSources sources;
    sources.smartRenameEnabled = check.smartRename;
    sources.companionHidden = check.companion;
    MenuApplicationFacts facts;
    facts.unavailable = check.unavailable;
    facts.missingCompanions = {"bundlet"};
    const MenuComposeOptions options = makeMenuComposeOptions(sources, registry, facts);

    // The expected set is the union of the flags, the actions lacking a tool and the row's own
    // additions. Equality also catches an action that is hidden without a reason. Missing
    // companions only mark entries, so they hide nothing here.
    std::set<ActionID> expected = FeatureFlags::hiddenActions();
    expected.insert(toolless.begin(), toolless.end());
    expected.insert(check.expectedExtra.begin(), check.expectedExtra.end());
    EXPECT_EQ(options.hiddenActions, expected);
    EXPECT_EQ(options.missingCompanions, std::set<std::string>{"bundlet"});
  }
}

TEST(MenuComposeSourcesTest, TakesOverTheSettingsAndLists) {
  MenuComposeSources sources;
  sources.showIcons = false;
  sources.collapseRarelyUsed = true;
  sources.locations = {LocationChoice{UUID::random(), "Home"}};
  // A fixed instant rather than the clock's, so the check below can show that the value is passed
  // on as given.
  sources.now = Date(std::chrono::seconds(1000));
  const auto options = makeMenuComposeOptions(sources, ActionRegistry::builtIn(), {});
  EXPECT_FALSE(options.showIcons);
  EXPECT_TRUE(options.collapseRarelyUsed);
  EXPECT_EQ(options.locations, sources.locations);
  EXPECT_EQ(options.now, sources.now);
  // The applications callback stays empty; a caller that wants applications listed has to set it
  // on the result.
  EXPECT_FALSE(options.applications);
}

}  // namespace
}  // namespace palvex
