// The catalogue of the companion applications and their version test.

#include "palvex/core/channel/CompanionApp.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace palvex {
namespace {

// Rows stand in the order of allCompanionApps, so a new application needs its row at the same
// position.
TEST(CompanionApp, CatalogueHoldsTheFixedPartsOfTheExchange) {
  using Optional = std::optional<std::string_view>;
  const struct {
    CompanionApp app;
    std::string_view name, bundleIdentifier, scheme;
    Optional minimum, extension;
    std::string_view productURL;
  } cases[] = {
      {CompanionApp::glimlet, "Glimlet", "com.glimlet.Glimlet", "glimlet", "1.2.5", std::nullopt,
       "https://tomsel.com/glimlet"},
      {CompanionApp::lockwell, "Lockwell", "com.tomsel.lockwell", "lockwell", std::nullopt, std::nullopt,
       "https://tomsel.com/lockwell"},
      {CompanionApp::bundlet, "Bundlet", "com.tomsel.bundlet", "bundlet", "1.0.0", "com.tomsel.bundlet.finder",
       "https://tomsel.com/bundlet"},
  };
  // Has to stop the test on a mismatch, because the loop indexes allCompanionApps by the number of
  // rows.
  ASSERT_EQ(allCompanionApps.size(), std::size(cases));
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const auto& c = cases[index];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(allCompanionApps[index], c.app);
    EXPECT_EQ(Companion::displayName(c.app), c.name);
    EXPECT_EQ(Companion::bundleIdentifier(c.app), c.bundleIdentifier);
    EXPECT_EQ(Companion::urlScheme(c.app), c.scheme);
    // Both sides are optionals: lockwell must report no minimum at all, and an empty string would
    // not equal nullopt.
    EXPECT_EQ(Companion::deepLinkMinimumVersion(c.app), c.minimum);
    EXPECT_EQ(Companion::finderExtensionBundleIdentifier(c.app), c.extension);
    EXPECT_EQ(Companion::productURL(c.app), c.productURL);
  }
}

// Parts compare as numbers, so 1.10.0 reaches 1.2.5 because 10 is above 2, where text order would
// put it below. A missing part counts as zero: 1.0 reaches 1.0.0, while 1.2 falls short of 1.2.5.
// An empty version does not reach 1.0.0.
TEST(CompanionApp, VersionsCompareByNumberPartByPart) {
  const struct {
    std::string_view version, minimum;
    bool reaches;
  } cases[] = {
      {"1.3.0", "1.2.5", true},  {"1.2", "1.2.5", false},   {"1.10.0", "1.2.5", true}, {"1.0", "1.0.0", true},
      {"0.9", "1.0.0", false},   {"1.4.0", "1.4.0", true},  {"1.3.9", "1.4.0", false}, {"", "1.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Companion::versionReaches(c.version, c.minimum), c.reaches) << c.version;
}

}  // namespace
}  // namespace palvex
