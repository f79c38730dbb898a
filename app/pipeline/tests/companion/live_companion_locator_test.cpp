// The companions as installed desktop entries: found through their scheme's
// handler or their identifier, their AppStream versions, and hand-offs that
// reach a stand-in program. GIO reads the data folders once per process, so
// the program's one private home is set before anything asks.

#include "palvex/pipeline/LiveCompanionLocator.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "palvex/testing/LaunchRecorder.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

struct Desktop : testing::PrivateDesktop {
  // Bundlet is installed, but another application is the default for its scheme.
  fs::path bundlet = entry("com.tomsel.bundlet", "Bundlet", "MimeType=x-scheme-handler/bundlet;\n");
  fs::path impostor = entry("org.example.Other", "Other", "MimeType=x-scheme-handler/bundlet;\n");
  // Glimlet's own entry is the default for its scheme.
  fs::path glimlet = entry("com.glimlet.Glimlet", "Glimlet", "MimeType=x-scheme-handler/glimlet;\n");

  Desktop() {
    fs::create_directories(home.configHome());
    testing::writeFile(home.configHome() / "mimeapps.list",
                       "[Default Applications]\nx-scheme-handler/bundlet=org.example.Other.desktop\n"
                       "x-scheme-handler/glimlet=com.glimlet.Glimlet.desktop\n");
    fs::create_directories(home.dataHome() / "metainfo");
    testing::writeFile(home.dataHome() / "metainfo" / "com.tomsel.bundlet.metainfo.xml",
                       "<component><id>com.tomsel.bundlet</id><releases><release version=\"1.2.0\"/>"
                       "<release version=\"1.1.0\"/></releases></component>");
  }

  fs::path entry(const std::string& id, const std::string& name, const std::string& extra) {
    fs::create_directories(applications);
    const auto file = applications / (id + ".desktop");
    testing::writeFile(file, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" +
                                 recorder.program().string() + " %u\n" + extra);
    return file;
  }
};

Desktop& desktop() {
  static Desktop instance;
  return instance;
}

FileURL fileURL(const fs::path& path) { return FileURL::path(path.native()); }

std::vector<std::string> arguments(const std::vector<std::string>& recorded) {
  if (recorded.empty()) return {};
  return {recorded.begin() + 1, recorded.end()};
}

TEST(LiveCompanionLocator, FindsCompanionsByTheirOwnSchemeHandlerOrTheirIdentifier) {
  auto& d = desktop();
  LiveCompanionLocator locator;
  // The scheme's default handler is another application: passed over.
  EXPECT_EQ(locator.installedURL(CompanionApp::bundlet), fileURL(d.bundlet));
  EXPECT_EQ(locator.installedVersion(CompanionApp::bundlet), "1.2.0");
  EXPECT_EQ(locator.installedURL(CompanionApp::lockwell), std::nullopt);
  EXPECT_EQ(locator.installedVersion(CompanionApp::lockwell), std::nullopt);
  // Without metadata the version is unknown.
  EXPECT_EQ(locator.installedURL(CompanionApp::glimlet), fileURL(d.glimlet));
  EXPECT_EQ(locator.installedVersion(CompanionApp::glimlet), std::nullopt);
  EXPECT_EQ(LiveCompanionLocator::bundleIdentifier(fileURL(d.bundlet)), "com.tomsel.bundlet");
  EXPECT_EQ(LiveCompanionLocator::shortVersion(fileURL(d.bundlet)), "1.2.0");
  EXPECT_EQ(LiveCompanionLocator::bundleIdentifier(fileURL(d.home.home() / "none.desktop")), std::nullopt);
  EXPECT_EQ(LiveCompanionLocator::shortVersion(fileURL(d.impostor)), std::nullopt);
}

TEST(LiveCompanionLocator, TheSchemesHandlerCountsWhenItIsTheCompanionsOwnEntry) {
  auto& d = desktop();
  InstalledApplications::SchemeApplicationLookup lookup;
  std::vector<std::string> asked;
  lookup.schemeHandler = [&](std::string_view scheme) {
    asked.emplace_back(scheme);
    return DesktopApplications::handler(scheme);
  };
  // Nothing is found by identifier: only the handlers can answer.
  lookup.bundleLookup = [](std::string_view) -> std::optional<DesktopApplication> { return std::nullopt; };
  LiveCompanionLocator locator(lookup);
  EXPECT_EQ(locator.installedURL(CompanionApp::glimlet), fileURL(d.glimlet));
  EXPECT_EQ(locator.installedURL(CompanionApp::bundlet), std::nullopt);  // its handler is another application
  EXPECT_EQ(asked, (std::vector<std::string>{"glimlet", "bundlet"}));
}

TEST(LiveCompanionLocator, HandsOffToTheInstalledCompanion) {
  auto& d = desktop();
  CompanionAppRegistry registry(std::make_shared<LiveCompanionLocator>());
  const auto archive = FileURL::path("/home/u/My Archive.zip");

  EXPECT_EQ(registry.perform(CompanionRequest::openArchive(archive)),
            (CompanionLaunchOutcome{CompanionLaunchOutcome::Kind::deepLinkOpened, {}}));
  EXPECT_EQ(arguments(d.recorder.recorded()),
            (std::vector<std::string>{"bundlet://open?path=/home/u/My%20Archive.zip&x-source=palvex&v=1"}));

  registry.openApplication(CompanionApp::bundlet);
  EXPECT_EQ(arguments(d.recorder.recorded()), std::vector<std::string>{});

  EXPECT_EQ(registry.perform(CompanionRequest::protect("lock", "a.b")),
            (CompanionLaunchOutcome{CompanionLaunchOutcome::Kind::notInstalled, {}}));

  // Opened with its default handler, a link goes to whoever claims the scheme.
  LiveCompanionLocator().open("bundlet://open?path=%2Fx");
  EXPECT_EQ(arguments(d.recorder.recorded()), (std::vector<std::string>{"bundlet://open?path=%2Fx"}));
}

TEST(LiveCompanionLocator, OpeningFailsWithTheDesktopsError) {
  auto& d = desktop();
  LiveCompanionLocator locator;
  EXPECT_ANY_THROW(locator.open("bundlet://x", fileURL(d.home.home() / "absent.desktop")));
  EXPECT_ANY_THROW(locator.openApplication(fileURL(d.home.home() / "absent.desktop")));
  EXPECT_ANY_THROW(locator.open("palvex-no-handler://x"));
}

}  // namespace
}  // namespace palvex
