// Hand-offs to the companion applications over a locator double that
// records what was opened: installed tests, version tests, outcomes, and the
// deep links themselves.

#include "palvex/pipeline/CompanionAppRegistry.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace palvex {
namespace {

using Kind = CompanionLaunchOutcome::Kind;

// An entry without a version stands for an application that is installed but whose version cannot
// be read; one that is not installed has no entry at all.
struct Installed {
  FileURL application;
  std::optional<std::string> version;
};

// Answers from a map that a test can change after the registry has been built, and logs what was
// opened instead of starting anything. A call that throws leaves no log entry, so an empty log
// means that nothing was opened successfully.
class FakeLocator : public CompanionLocating {
 public:
  std::map<CompanionApp, Installed> installed;
  // Affects both open overloads, while launchFails affects openApplication alone, so a test can
  // break one route and leave the other working.
  bool openFails = false;
  bool launchFails = false;
  std::vector<std::string> opened;  // what was opened, as "<url> with <application>", "<url>" or "launch <app>"

  std::optional<FileURL> installedURL(CompanionApp app) override {
    const auto found = installed.find(app);
    if (found == installed.end()) return std::nullopt;
    return found->second.application;
  }
  // No value comes back both for a missing application and for an unreadable version; installedURL
  // is what tells the two apart.
  std::optional<std::string> installedVersion(CompanionApp app) override {
    const auto found = installed.find(app);
    if (found == installed.end()) return std::nullopt;
    return found->second.version;
  }
  void open(const std::string& url, const FileURL& withApplicationAt) override {
    // Thrown before the log is written. A later test expects this exact text inside the failed
    // outcome.
    if (openFails) throw std::runtime_error("The application refused the link");
    // Logs the bare file name, so /apps/x.desktop appears as "x.desktop" in the expected strings.
    opened.push_back(url + " with " + withApplicationAt.lastPathComponent());
  }
  // The overload without an application is the one that product pages go through.
  void open(const std::string& url) override {
    if (openFails) throw std::runtime_error("No browser");
    opened.push_back(url);
  }
  void openApplication(const FileURL& at) override {
    if (launchFails) throw std::runtime_error("Could not start");
    opened.push_back("launch " + at.lastPathComponent());
  }
};

Installed installed(const std::string& file, std::optional<std::string> version) {
  return {FileURL::path("/apps/" + file), std::move(version)};
}

const auto kImage = FileURL::path("/home/u/shot.png");
const auto kArchive = FileURL::path("/home/u/a.zip");

// With a version at or above the request's minimum, the link is opened. Below it or with no
// readable version, the application is merely launched, except that an image edit is reported as
// unsupported and opens nothing. A protect request has no minimum, so its link is opened even when
// the version is unknown.
TEST(CompanionAppRegistry, HandsOffByDeepLinkWhenTheVersionTakesItElseLaunches) {
  // The version rows fix how numbers compare. 1.10.0 reaches 1.2.5 because 10 is greater than 2,
  // although it sorts lower as text, and 1.0 counts as 1.0.0 because the missing part is zero. 1.2
  // therefore stays below 1.2.5.
  const struct {
    const char* what;
    std::map<CompanionApp, Installed> apps;
    CompanionRequest request;
    CompanionLaunchOutcome outcome;
    std::vector<std::string> opened;
  } cases[] = {
      {"a capture for Glimlet 1.3.0", {{CompanionApp::glimlet, installed("glimlet.desktop", "1.3.0")}},
       CompanionRequest::capture("area"), {Kind::deepLinkOpened, {}},
       {"glimlet://capture?mode=area&x-source=palvex&v=1 with glimlet.desktop"}},
      {"an image edit for Glimlet 1.3.0", {{CompanionApp::glimlet, installed("glimlet.desktop", "1.3.0")}},
       CompanionRequest::editImage(kImage), {Kind::unsupported, {}}, {}},
      {"an image edit for Glimlet 1.4.0", {{CompanionApp::glimlet, installed("glimlet.desktop", "1.4.0")}},
       CompanionRequest::editImage(kImage), {Kind::deepLinkOpened, {}},
       {"glimlet://edit?path=/home/u/shot.png&x-source=palvex&v=1 with glimlet.desktop"}},
      {"a capture for Glimlet 1.2", {{CompanionApp::glimlet, installed("glimlet.desktop", "1.2")}},
       CompanionRequest::capture("window"), {Kind::launchedOnly, {}}, {"launch glimlet.desktop"}},
      {"numbers, not characters: 1.10.0 reaches 1.2.5",
       {{CompanionApp::glimlet, installed("glimlet.desktop", "1.10.0")}}, CompanionRequest::capture("area"),
       {Kind::deepLinkOpened, {}}, {"glimlet://capture?mode=area&x-source=palvex&v=1 with glimlet.desktop"}},
      {"Bundlet 1.0 is Bundlet 1.0.0", {{CompanionApp::bundlet, installed("bundlet.desktop", "1.0")}},
       CompanionRequest::openArchive(kArchive), {Kind::deepLinkOpened, {}},
       {"bundlet://open?path=/home/u/a.zip&x-source=palvex&v=1 with bundlet.desktop"}},
      {"Bundlet below 1.0.0", {{CompanionApp::bundlet, installed("bundlet.desktop", "0.9.8")}},
       CompanionRequest::extractArchives({kArchive}), {Kind::launchedOnly, {}}, {"launch bundlet.desktop"}},
      {"Lockwell in any version", {{CompanionApp::lockwell, installed("lockwell.desktop", "0.1")}},
       CompanionRequest::protect("lock", "org.example.App"), {Kind::deepLinkOpened, {}},
       {"lockwell://protect?action=lock&bundle=org.example.App&x-source=palvex&v=1 with lockwell.desktop"}},
      {"Lockwell missing", {{CompanionApp::glimlet, installed("glimlet.desktop", "9")}},
       CompanionRequest::protect("lock", "org.example.App"), {Kind::notInstalled, {}}, {}},
      {"an unreadable version: launch for a request with a minimum",
       {{CompanionApp::bundlet, installed("bundlet.desktop", std::nullopt)}},
       CompanionRequest::joinVolumes(kArchive), {Kind::launchedOnly, {}}, {"launch bundlet.desktop"}},
      {"an unreadable version: nothing for an image edit",
       {{CompanionApp::glimlet, installed("glimlet.desktop", std::nullopt)}}, CompanionRequest::editImage(kImage),
       {Kind::unsupported, {}}, {}},
      {"an unreadable version: a deep link for a protect request",
       {{CompanionApp::lockwell, installed("lockwell.desktop", std::nullopt)}},
       CompanionRequest::protect("unlock", "a.b"), {Kind::deepLinkOpened, {}},
       {"lockwell://protect?action=unlock&bundle=a.b&x-source=palvex&v=1 with lockwell.desktop"}},
  };
  for (const auto& c : cases) {
    // The rows share the same expectation lines, so this text is what tells which one failed.
    SCOPED_TRACE(c.what);
    // A fresh locator for each row keeps the log of one case out of the next.
    auto locator = std::make_shared<FakeLocator>();
    locator->installed = c.apps;
    CompanionAppRegistry registry(locator);
    EXPECT_EQ(registry.perform(c.request), c.outcome);
    // Comparing the whole log also shows that no launch follows an opened link, and that nothing
    // is opened when the list is empty.
    EXPECT_EQ(locator->opened, c.opened);
  }
}

// Sends one request down both routes, first the link and then the launch, and expects the
// exception text to come back in the outcome instead of an exception.
TEST(CompanionAppRegistry, FailuresBecomeOutcomesAndTheDeepLinkIsNotReplacedByALaunch) {
  auto locator = std::make_shared<FakeLocator>();
  locator->installed = {{CompanionApp::bundlet, installed("bundlet.desktop", "1.1.0")}};
  CompanionAppRegistry registry(locator);
  locator->openFails = true;
  EXPECT_EQ(registry.perform(CompanionRequest::openArchive(kArchive)),
            CompanionLaunchOutcome::failed("The application refused the link"));
  // launchFails is still false here, so a fallback launch would have succeeded and left an entry.
  // The empty log shows that none was tried.
  EXPECT_TRUE(locator->opened.empty());

  // 0.5 is below the 1.0.0 that an archive request needs, so the same request now takes the launch
  // route. openFails is still set, and the different message shows that no link was tried.
  locator->installed[CompanionApp::bundlet].version = "0.5";
  locator->launchFails = true;
  EXPECT_EQ(registry.perform(CompanionRequest::openArchive(kArchive)),
            CompanionLaunchOutcome::failed("Could not start"));
}

// Covers three questions: isInstalled ignores the version, supportsDeepLinks judges the
// application as a whole, and supports judges a single request against its own minimum.
TEST(CompanionAppRegistry, AnswersWhetherCompanionsAreInstalledAndNewEnough) {
  auto locator = std::make_shared<FakeLocator>();
  locator->installed = {{CompanionApp::glimlet, installed("glimlet.desktop", "1.2")},
                        {CompanionApp::lockwell, installed("lockwell.desktop", std::nullopt)},
                        {CompanionApp::bundlet, installed("bundlet.desktop", "2.0.1")}};
  CompanionAppRegistry registry(locator);
  EXPECT_TRUE(registry.isInstalled(CompanionApp::glimlet));
  // Installed even though its version is unknown; the same entry fails the supportsDeepLinks check
  // below.
  EXPECT_TRUE(registry.isInstalled(CompanionApp::lockwell));
  EXPECT_FALSE(registry.supportsDeepLinks(CompanionApp::glimlet));   // below 1.2.5
  EXPECT_FALSE(registry.supportsDeepLinks(CompanionApp::lockwell));  // no version known
  EXPECT_TRUE(registry.supportsDeepLinks(CompanionApp::bundlet));
  EXPECT_FALSE(registry.supports(CompanionRequest::capture("area")));
  EXPECT_TRUE(registry.supports(CompanionRequest::extractArchives({kArchive})));

  // Emptied after the registry was built, so the answers below hold only if it asks the locator
  // again rather than keeping earlier results.
  locator->installed.clear();
  EXPECT_FALSE(registry.isInstalled(CompanionApp::bundlet));
  EXPECT_FALSE(registry.supportsDeepLinks(CompanionApp::lockwell));
  // supports compares versions and does not ask whether the application is there. A protect
  // request has no minimum, so the answer is true with nothing installed, while the archive
  // request has no version to compare and gets false.
  EXPECT_TRUE(registry.supports(CompanionRequest::protect("lock", "a.b")));
  EXPECT_FALSE(registry.supports(CompanionRequest::openArchive(kArchive)));
  // Installation is what perform reports on: the outcome is notInstalled, not a launch, and no
  // product page is opened in its place.
  EXPECT_EQ(registry.perform(CompanionRequest::openArchive(kArchive)),
            (CompanionLaunchOutcome{Kind::notInstalled, {}}));
  EXPECT_TRUE(locator->opened.empty());
}

// An application that is not installed gets its product page opened instead. The installed one is
// launched at version 1.0, below the minimum for its links, because opening it involves no version
// check.
TEST(CompanionAppRegistry, OpensTheCompanionOrItsProductPageAndSwallowsFailures) {
  auto locator = std::make_shared<FakeLocator>();
  locator->installed = {{CompanionApp::glimlet, installed("glimlet.desktop", "1.0")}};
  CompanionAppRegistry registry(locator);
  registry.openApplication(CompanionApp::bundlet);
  registry.openApplication(CompanionApp::glimlet);
  registry.openProductPage(CompanionApp::lockwell);
  EXPECT_EQ(locator->opened, (std::vector<std::string>{"https://tomsel.com/bundlet", "launch glimlet.desktop",
                                                        "https://tomsel.com/lockwell"}));
  // With both switches set, the three calls below cover both throwing routes: a product page in
  // place of a missing application, a launch, and a product page asked for directly.
  locator->openFails = true;
  locator->launchFails = true;
  EXPECT_NO_THROW(registry.openApplication(CompanionApp::bundlet));
  EXPECT_NO_THROW(registry.openApplication(CompanionApp::glimlet));
  EXPECT_NO_THROW(registry.openProductPage(CompanionApp::glimlet));
}

// Tests requests on their own, without a locator: which companion they address, the minimum
// version they need and the exact link text.
TEST(CompanionRequest, CarriesItsCompanionMinimumAndDeepLink) {
  // In a path the slashes stay, while characters that would split the query are escaped: & becomes
  // %26, = becomes %3D, + becomes %2B, # becomes %23 and % becomes %25. Escaping works byte by
  // byte, so a two-byte character gives %C3%A9 and a lone FF byte, which is not valid UTF-8, still
  // comes through as %FF. Several archives give one path item each, in the order passed and not
  // sorted.
  const struct {
    CompanionRequest request;
    CompanionApp companion;
    std::optional<std::string_view> minimum;
    std::string link;
  } cases[] = {
      {CompanionRequest::capture("full screen"), CompanionApp::glimlet, "1.2.5",
       "glimlet://capture?mode=full%20screen&x-source=palvex&v=1"},
      {CompanionRequest::editImage(FileURL::path("/Photos/a&b=c+d #1%.png")), CompanionApp::glimlet, "1.4.0",
       "glimlet://edit?path=/Photos/a%26b%3Dc%2Bd%20%231%25.png&x-source=palvex&v=1"},
      {CompanionRequest::protect("lock", "org.example.App"), CompanionApp::lockwell, std::nullopt,
       "lockwell://protect?action=lock&bundle=org.example.App&x-source=palvex&v=1"},
      {CompanionRequest::openArchive(FileURL::path("/a/caf\xC3\xA9.zip")), CompanionApp::bundlet, "1.0.0",
       "bundlet://open?path=/a/caf%C3%A9.zip&x-source=palvex&v=1"},
      {CompanionRequest::extractArchives({FileURL::path("/b/2.rar"), FileURL::path("/a/1.zip")}),
       CompanionApp::bundlet, "1.0.0", "bundlet://extract?path=/b/2.rar&path=/a/1.zip&mode=folder&x-source=palvex&v=1"},
      {CompanionRequest::joinVolumes(FileURL::path("/v/x.7z.001")), CompanionApp::bundlet, "1.0.0",
       "bundlet://join?path=/v/x.7z.001&x-source=palvex&v=1"},
      {CompanionRequest::openArchive(FileURL::path("/raw/\xFF.zip")), CompanionApp::bundlet, "1.0.0",
       "bundlet://open?path=/raw/%FF.zip&x-source=palvex&v=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(c.request.companion(), c.companion);
    // An empty minimum is an expected value here: it marks a request that suits every version.
    EXPECT_EQ(c.request.minimumCompanionVersion(), c.minimum);
    EXPECT_EQ(c.request.deepLink(), c.link);
  }
  EXPECT_EQ(CompanionRequest::capture("a"), CompanionRequest::capture("a"));
  // Equality has to look at the contents and not just the kind of request, as both are captures.
  EXPECT_NE(CompanionRequest::capture("a"), CompanionRequest::capture("b"));
}

}  // namespace
}  // namespace palvex
