// GIO reads the data folders once per process, so this program holds one
// test that sets them before anything asks.

#include "palvex/platform/DesktopApplications.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <string>
#include <vector>

#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

}  // namespace

// GoogleTest finds PrintTo through the namespace of its argument, so it stands in palvex itself;
// the unnamed namespace is closed above and reopened below for that reason. Failed comparisons
// then show the ID, file and name.
void PrintTo(const DesktopApplication& application, std::ostream* out) {
  *out << "{" << application.id << ", " << application.file << ", " << application.name << "}";
}

namespace {

// The German name differs from the plain one, so a lookup that picked the wrong language would
// show in the expected names. `extra` continues the same group and brings its own line ends.
std::string entry(const std::string& name, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nName[de]=" + name + " (de)\nExec=true %U\n" + extra;
}

// One pass through lookup, reading, scheme handlers, the menu list, release versions and change
// notices, all on the same folders. The steps build on each other: entries written near the end
// would upset the exact list checked earlier.
TEST(DesktopApplications, FindsReadsAndAsksForSchemeHandlers) {
  testing::ScopedHome home;
  testing::TempDir system;
  testing::ScopedEnv dataDirs("XDG_DATA_DIRS", system.path().string());
  // LANGUAGE is removed and LC_ALL set to C, so that names come from the plain Name line whatever
  // the language of the session running the test.
  testing::ScopedEnv language("LANGUAGE", std::nullopt);
  testing::ScopedEnv all("LC_ALL", "C");
  const auto apps = home.dataHome() / "applications";
  fs::create_directories(apps / "vendor");
  fs::create_directories(system / "applications");
  testing::writeFile(apps / "org.example.Editor.desktop", entry("Example Editor", "MimeType=x-scheme-handler/exed;\n"));
  testing::writeFile(apps / "vendor" / "tool.desktop", entry("Vendor Tool"));
  testing::writeFile(apps / "hidden.desktop", entry("Hidden", "Hidden=true\n"));
  testing::writeFile(apps / "missing.desktop", entry("Missing", "TryExec=palvex-no-such-program\n"));
  // NoDisplay keeps an entry out of the list from all() further down, though it is a valid
  // application.
  testing::writeFile(apps / "settings-only.desktop", entry("Settings Only", "NoDisplay=true\n"));
  testing::writeFile(apps / "link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n");
  // Has the ID of the user's editor entry; its name would turn up in the results if the system
  // folder won.
  testing::writeFile(system / "applications" / "org.example.Editor.desktop", entry("Shadowed"));
  testing::writeFile(system / "applications" / "org.example.System.desktop", entry("System App"));
  // GIO takes the handlers of a type from this cache, which a desktop normally generates, and not
  // from the MimeType lines. Without it the entry would not be found for exed.
  testing::writeFile(apps / "mimeinfo.cache", "[MIME Cache]\nx-scheme-handler/exed=org.example.Editor.desktop;\n");
  fs::create_directories(home.home() / "Downloads");
  const auto outside = home.home() / "Downloads" / "portable.desktop";
  testing::writeFile(outside, entry("Portable"));

  // The first three must match in ID, file and name. The rest give nullopt: deleted, lacking its
  // program, not an application, not there, and an empty ID.
  const struct {
    const char* id;
    std::optional<DesktopApplication> expected;
  } lookups[] = {
      {"org.example.Editor.desktop",
       DesktopApplication{"org.example.Editor.desktop", apps / "org.example.Editor.desktop", "Example Editor"}},
      {"vendor-tool.desktop", DesktopApplication{"vendor-tool.desktop", apps / "vendor" / "tool.desktop", "Vendor Tool"}},
      {"org.example.System.desktop",
       DesktopApplication{"org.example.System.desktop", system / "applications" / "org.example.System.desktop",
                          "System App"}},
      {"hidden.desktop", std::nullopt},
      {"missing.desktop", std::nullopt},
      {"link.desktop", std::nullopt},
      {"nothing.desktop", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& lookup : lookups) EXPECT_EQ(DesktopApplications::find(lookup.id), lookup.expected) << lookup.id;

  // The file lies in no data folder, so it can be read but gets an empty ID.
  EXPECT_EQ(DesktopApplications::read(outside), (DesktopApplication{"", outside, "Portable"}));
  // Here the ID is worked back from the path, with the subfolder joined by a dash.
  EXPECT_EQ(DesktopApplications::read(apps / "vendor" / "tool.desktop")->id, "vendor-tool.desktop");
  // A file that its ID does not lead to (another one shadows it) has no ID.
  EXPECT_EQ(DesktopApplications::read(system / "applications" / "org.example.Editor.desktop")->id, "");
  EXPECT_EQ(DesktopApplications::read(apps / "link.desktop"), std::nullopt);
  // Hidden=true deletes an entry wherever it is read.
  EXPECT_EQ(DesktopApplications::read(apps / "hidden.desktop"), std::nullopt);
  EXPECT_EQ(DesktopApplications::read(home.home() / "nothing.desktop"), std::nullopt);

  EXPECT_EQ(DesktopApplications::handler("exed")->id, "org.example.Editor.desktop");
  EXPECT_EQ(DesktopApplications::handler("palvex-nothing"), std::nullopt);

  // The chooser's list: what belongs in menus, by name, each ID once.
  std::vector<std::string> names;
  // Of the entries above, hidden, missing, settings-only and link drop out and the shadowed editor
  // is not listed again. Three remain, and the comparison also fixes their order by name.
  for (const auto& application : DesktopApplications::all()) names.push_back(application.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Example Editor", "System App", "Vendor Tool"}));

  // Release versions come from the AppStream metadata, newest release first.
  fs::create_directories(home.dataHome() / "metainfo");
  // Metadata is covered under both names, metainfo with .metainfo.xml in the user's folder and
  // appdata with .appdata.xml in the system's.
  fs::create_directories(system / "appdata");
  // The 9 in the description is a decoy: only release elements count. Of 2.4.1 and 2.3 the first
  // in the document is expected.
  testing::writeFile(home.dataHome() / "metainfo" / "org.example.Editor.metainfo.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a comment -->\n"
                     "<component type=\"desktop-application\"><id>org.example.Editor</id>"
                     "<description><p>Version 9 is not a release</p></description>"
                     "<releases><release version=\"2.4.1\" date=\"2025-01-01\"/><release version=\"2.3\"/></releases>"
                     "</component>\n");
  testing::writeFile(system / "appdata" / "org.example.System.appdata.xml",
                     "<component><releases><release version=\"0.9\"><description/></release></releases></component>");
  // This document breaks off inside its releases and the next one has none; both must give
  // nullopt, not an error.
  testing::writeFile(home.dataHome() / "metainfo" / "org.example.Broken.metainfo.xml", "<component><releases>");
  testing::writeFile(home.dataHome() / "metainfo" / "org.example.None.metainfo.xml", "<component/>");
  EXPECT_EQ(DesktopApplications::releaseVersion("org.example.Editor"), "2.4.1");
  EXPECT_EQ(DesktopApplications::releaseVersion("org.example.System"), "0.9");
  EXPECT_EQ(DesktopApplications::releaseVersion("org.example.Broken"), std::nullopt);
  EXPECT_EQ(DesktopApplications::releaseVersion("org.example.None"), std::nullopt);
  EXPECT_EQ(DesktopApplications::releaseVersion("org.example.Missing"), std::nullopt);
  // Joined to the metainfo folder, this text would lead back to the editor's file, which exists
  // and has a version. It must give nothing, as an identifier may not walk through folders.
  EXPECT_EQ(DesktopApplications::releaseVersion("../metainfo/org.example.Editor"), std::nullopt);

  // A new entry is noticed through the main loop.
  int changes = 0;
  {
    // The observation lasts as long as the returned object, so it is kept in a variable; the inner
    // block ends it at a known point.
    auto observation = DesktopApplications::observeChanges([&] { ++changes; });
    testing::writeFile(apps / "org.example.New.desktop", entry("New"));
    // The notice arrives through the default main context, so the loop turns it without blocking
    // and gives up after 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (changes == 0 && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    // Writing one file can raise several notices, so the test asks for at least one rather than an
    // exact count.
    EXPECT_GE(changes, 1);
    // The lookup shows that the new entry is really visible after the notice, not merely that
    // something was reported.
    EXPECT_TRUE(DesktopApplications::find("org.example.New.desktop"));
  }
  // Taken once the observation is gone, as the number of notices so far is not fixed.
  const int seen = changes;
  testing::writeFile(apps / "org.example.Later.desktop", entry("Later"));
  // That nothing happens cannot be waited for, so the loop runs its full 500 ms to give a stray
  // notice the chance to arrive.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(changes, seen);  // nothing after the observation ended
}

}  // namespace
}  // namespace palvex
