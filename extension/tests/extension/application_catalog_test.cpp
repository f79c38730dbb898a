// Which applications the menus rely on, with the desktop database replaced
// by lookups the test controls.

#include "palvex/extension/ApplicationCatalog.hpp"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace palvex {
namespace {

using namespace std::chrono_literals;

// The tests build an ApplicationCatalog on lambdas that stand in for its lookups and, in the first
// two, for its clock, then compare its answers with expected sets or lists. The lambdas capture
// the tests' locals by reference, so changing a local between two calls changes what the catalog
// would find next, and the order of statements matters. The first two tests cover which actions of
// a registry count as unavailable and how long that answer is reused. The last two cover the list
// of applications offered for a file, called directly and through the resolver.
ActionDefinition needing(const char* id, std::vector<std::string> applications) {
  ActionDefinition definition;
  definition.id = ActionID(id);
  definition.requiredApplications = std::move(applications);
  return definition;
}

// The path is separate from the id so that a test can make them disagree; without one, "a.desktop"
// gets "/usr/share/applications/a.desktop". Leaving out one or both names exercises the catalog's
// choice of title.
InstalledApplication app(const char* id, std::optional<std::string> displayName = std::nullopt,
                         std::optional<std::string> name = std::nullopt, const char* path = nullptr) {
  InstalledApplication application;
  application.identifier = id;
  application.url = FileURL::path(path != nullptr ? path : std::string("/usr/share/applications/") + id);
  application.displayName = std::move(displayName);
  application.name = std::move(name);
  return application;
}

TEST(ApplicationCatalog, AnActionIsUnavailableOnlyWhenNoneOfItsApplicationsIsInstalledAndTheAnswerLastsAMinute) {
  std::set<std::string> installed{"org.second"};
  int lookups = 0;
  Date now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1};
  ApplicationCatalog::Lookups lookupsTable;
  lookupsTable.applicationURL = [&](std::string_view id) -> std::optional<FileURL> {
    // Counted before the check, so misses count as well as hits.
    ++lookups;
    if (!installed.contains(std::string(id))) return std::nullopt;
    return FileURL::path("/usr/share/applications/" + std::string(id) + ".desktop");
  };
  // The clock reads `now` by reference, so adding to `now` moves the catalog's time without
  // waiting.
  ApplicationCatalog catalog(lookupsTable, [&] { return now; });
  const ActionRegistry registry({needing("doc.convert", {"org.first", "org.second"}),
                                 needing("doc.open", {"org.first", "org.third"}), needing("file.info", {})});

  // "doc.convert" misses org.first and hits org.second, "doc.open" misses both of its
  // applications, and "file.info" needs none and stays available. That makes 2 + 2 + 0 = 4
  // lookups, with org.first asked for once per action.
  EXPECT_EQ(catalog.unavailableActions(registry), std::set<ActionID>{ActionID("doc.open")});
  EXPECT_EQ(lookups, 4) << "lookups stop at the first installed application";

  // The swap reverses the right answer, so the old set at 59 seconds can only be the kept one. At
  // exactly 60 seconds the catalog looks again.
  installed = {"org.third"};
  now += 59s;
  EXPECT_EQ(catalog.unavailableActions(registry), std::set<ActionID>{ActionID("doc.open")});
  EXPECT_EQ(lookups, 4);
  now += 1s;
  EXPECT_EQ(catalog.unavailableActions(registry), std::set<ActionID>{ActionID("doc.convert")});
}

TEST(ApplicationCatalog, InvalidatingDropsTheReusedAnswerAndOneComputedMeanwhile) {
  std::set<std::string> installed;
  // The lookup has to exist before the catalog it invalidates, so it reaches the catalog through
  // this pointer, which must be set before the flag is raised.
  ApplicationCatalog* target = nullptr;
  bool invalidateDuringLookup = false;
  ApplicationCatalog::Lookups lookupsTable;
  lookupsTable.applicationURL = [&](std::string_view id) -> std::optional<FileURL> {
    // Read before the install below, so this lookup still answers "missing" although the
    // application is there when it returns.
    const bool present = installed.contains(std::string(id));
    // An application installed just after this lookup looked.
    if (std::exchange(invalidateDuringLookup, false)) {
      installed.insert("org.office");
      // This runs inside unavailableActions, so the catalog must accept invalidate() while one of
      // its own lookups is under way.
      target->invalidate();
    }
    if (!present) return std::nullopt;
    return FileURL::path("/usr/share/applications/" + std::string(id) + ".desktop");
  };
  // Time stands still here, so a fresh answer can come only from invalidate(), not from the minute
  // running out.
  const Date now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1};
  ApplicationCatalog catalog(lookupsTable, [&] { return now; });
  target = &catalog;
  const ActionRegistry registry({needing("doc.pdf", {"org.office"})});
  const std::set<ActionID> unavailable{ActionID("doc.pdf")};

  EXPECT_EQ(catalog.unavailableActions(registry), unavailable);
  installed.insert("org.office");
  EXPECT_EQ(catalog.unavailableActions(registry), unavailable) << "reused within the minute";
  catalog.invalidate();
  EXPECT_TRUE(catalog.unavailableActions(registry).empty());

  installed.clear();
  catalog.invalidate();
  // Works for one lookup: the exchange clears it, so the next call looks up undisturbed and finds
  // org.office.
  invalidateDuringLookup = true;
  EXPECT_EQ(catalog.unavailableActions(registry), unavailable);  // answered before the install
  EXPECT_TRUE(catalog.unavailableActions(registry).empty()) << "the stale answer was not kept";
}

TEST(ApplicationCatalog, RecommendsTheDefaultFirstThenEachApplicationOnceUpToTheLimit) {
  ApplicationCatalog::Lookups lookups;
  lookups.applications = [](const FileURL&) {
    // The second "a.desktop" differs in title and path, so only its identifier marks it as a
    // repeat. The entry with an empty identifier must be dropped.
    return std::vector<InstalledApplication>{
        app("a.desktop", "Alpha"),
        app("viewer.desktop", "Viewer"),  // the default, listed again later
        app("b.desktop", std::nullopt, "Bravo"),
        app("a.desktop", "Alpha copy", std::nullopt, "/opt/alpha/a.desktop"),
        app("", "Unreadable"),
        app("c.desktop", std::nullopt, std::nullopt, "/usr/share/applications/org.charlie.desktop"),
        app("d.desktop", "Delta"),
        app("e.desktop", "Echo"),
        app("f.desktop", "Foxtrot"),
    };
  };
  lookups.defaultApplication = [](const FileURL&) { return std::optional<InstalledApplication>(app("viewer.desktop", "Viewer")); };
  ApplicationCatalog catalog(lookups);

  // Titles come from the display name, then the name, then the file name without its extension:
  // "c.desktop" has neither name and becomes "org.charlie" from its path. Skipped entries use up
  // no places, so the default and a to e fill the six and Foxtrot is left out.
  const auto choices = catalog.recommendedApplications(FileURL::path("/home/u/photo.png"), 6);
  EXPECT_EQ(choices, (std::vector<ApplicationChoice>{{"viewer.desktop", "Viewer"},
                                                     {"a.desktop", "Alpha"},
                                                     {"b.desktop", "Bravo"},
                                                     {"c.desktop", "org.charlie"},
                                                     {"d.desktop", "Delta"},
                                                     {"e.desktop", "Echo"}}));
  // A limit of zero leaves out even the default application.
  EXPECT_TRUE(catalog.recommendedApplications(FileURL::path("/home/u/photo.png"), 0).empty());
}

TEST(ApplicationCatalog, TheResolverAsksForTheContextsFirstItemWithALimitOfSix) {
  std::vector<FileURL> asked;
  ApplicationCatalog::Lookups lookups;
  lookups.applications = [&](const FileURL& url) {
    asked.push_back(url);
    std::vector<InstalledApplication> many;
    // Seven candidates and no default: one more than the limit, so a result of six shows the cut.
    for (const char* id : {"1.desktop", "2.desktop", "3.desktop", "4.desktop", "5.desktop", "6.desktop", "7.desktop"})
      many.push_back(app(id, id));
    return many;
  };
  lookups.defaultApplication = [](const FileURL&) { return std::optional<InstalledApplication>(); };
  ApplicationCatalog catalog(lookups);
  const auto resolver = catalog.resolver();

  const auto first = FileURL::path("/home/u/a.png");
  const auto files = PalvexContext::files({first, FileURL::path("/home/u/b.png")}, FileKind::image,
                                          SelectionMode::multiple);
  EXPECT_EQ(resolver(ApplicationSource::recommended, files).size(), 6u);
  EXPECT_EQ(asked, std::vector<FileURL>{first});
  // With no first item there is nothing to ask about: the result is empty and the lookup count
  // stays at one.
  EXPECT_TRUE(resolver(ApplicationSource::recommended, PalvexContext::files({}, FileKind::generic, SelectionMode::multiple))
                  .empty());
  EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
}  // namespace palvex
