// Which installed application a stored identifier names: the one rule that
// the stores, the extension and the companion monitor share. GIO reads the
// data folders once per process, so this program holds one test that sets
// them before anything asks.

#include "palvex/platform/DesktopApplications.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

// Builds a minimal application entry. `extra` lands in the same [Desktop Entry] group, as that is
// the last one open, and has to bring its own line ends.
std::string entry(const std::string& name, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true %u\n" + extra;
}

// Fills three applications folders with entries that shadow, hide or fail each other, then checks
// which file each identifier leads to. The last table checks the candidate IDs by themselves,
// without regard to files.
TEST(DesktopApplicationsInstalled, OneRuleForStoredIdentifiersIDsAndPaths) {
  testing::ScopedHome home;
  testing::TempDir first;
  testing::TempDir second;
  // The order matters: the user's data home comes first, then `first`, then `second`, and an
  // earlier folder wins over a later one.
  testing::ScopedEnv dataDirs("XDG_DATA_DIRS", first.path().string() + ":" + second.path().string());
  // Names a folder that is never created, so the configuration of the machine running the test has
  // no say.
  testing::ScopedEnv configDirs("XDG_CONFIG_DIRS", (home.home() / "no-system-config").string());
  const auto user = home.dataHome() / "applications";
  const auto system = first / "applications";
  const auto later = second / "applications";
  // Creating user/vendor creates the user's applications folder along with it.
  for (const auto& folder : {user / "vendor", system, later}) fs::create_directories(folder);
  const std::string missingProgram = "TryExec=palvex-no-such-program\n";

  // The same ID in two folders, told apart by the name inside: "User" must win over "System", and
  // below "First" over "Second".
  testing::writeFile(user / "org.example.Both.desktop", entry("User"));
  testing::writeFile(system / "org.example.Both.desktop", entry("System"));
  testing::writeFile(system / "org.example.Order.desktop", entry("First"));
  testing::writeFile(later / "org.example.Order.desktop", entry("Second"));
  testing::writeFile(later / "org.example.Later.desktop", entry("Later"));
  // Hidden=true still claims the ID, so the system's entry of the same name must not show through.
  // A failing TryExec, as in the Fallback pair below, only passes the entry over and lets the next
  // folder supply it.
  testing::writeFile(user / "org.example.Deleted.desktop", entry("Deleted", "Hidden=true\n"));
  testing::writeFile(system / "org.example.Deleted.desktop", entry("Deleted"));
  testing::writeFile(user / "org.example.Hidden.desktop", entry("Hidden", "Hidden=true\n"));
  testing::writeFile(user / "org.example.Gone.desktop", entry("Gone", missingProgram));
  testing::writeFile(user / "org.example.Fallback.desktop", entry("Fallback", missingProgram));
  testing::writeFile(system / "org.example.Fallback.desktop", entry("Fallback"));
  testing::writeFile(user / "org.example.Present.desktop", entry("Present", "TryExec=sh\n"));
  testing::writeFile(user / "org.example.Quiet.desktop", entry("Quiet", "NoDisplay=true\n"));
  // OnlyShowIn names a made-up desktop, so the entry stays out of the running desktop's menus and
  // yet must be found by its ID.
  testing::writeFile(user / "org.example.Elsewhere.desktop", entry("Elsewhere", "OnlyShowIn=Palvex-None;\n"));
  testing::writeFile(user / "org.example.Link.desktop",
                     "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n");
  // The ID of an entry in a subfolder joins the parts with a dash: vendor/tool.desktop becomes
  // vendor-tool.desktop.
  testing::writeFile(user / "vendor" / "tool.desktop", entry("Vendor Tool"));
  // The stored "org.example.desktop" looks like a complete ID, but no such file exists. The lookup
  // has to go on to the same text with the suffix added, which is this file.
  testing::writeFile(user / "org.example.desktop.desktop", entry("Suffixed"));
  // These lie outside the data folders, so no ID leads to them and only their full path can.
  const auto portable = home.home() / "portable.desktop";
  const auto portableHidden = home.home() / "portable-hidden.desktop";
  const auto portableGone = home.home() / "portable-gone.desktop";
  testing::writeFile(portable, entry("Portable"));
  testing::writeFile(portableHidden, entry("Portable", "Hidden=true\n"));
  testing::writeFile(portableGone, entry("Portable", missingProgram));

  // `file` is the expected result, nullopt where nothing may be found. Once `knownIDs` has members
  // the identifier itself is not looked up: Both is installed, yet asking for it with only a
  // missing known ID finds nothing. The NUL case passes its length, 18, for the 16 characters of
  // org.example.Both, the NUL and the x; a lookup that stopped at the NUL would wrongly find Both.
  const struct {
    const char* name;
    std::string identifier;
    std::vector<std::string> knownIDs;
    std::optional<fs::path> file;
  } cases[] = {
      {"a user entry shadows the system's", "org.example.Both", {}, user / "org.example.Both.desktop"},
      {"a desktop-file ID names its entry", "org.example.Both.desktop", {}, user / "org.example.Both.desktop"},
      {"the data folders count in order", "org.example.Order", {}, system / "org.example.Order.desktop"},
      {"the last data folder", "org.example.Later", {}, later / "org.example.Later.desktop"},
      {"a hidden user entry deletes the system's", "org.example.Deleted", {}, std::nullopt},
      {"a hidden entry", "org.example.Hidden", {}, std::nullopt},
      {"a missing TryExec program", "org.example.Gone", {}, std::nullopt},
      {"an entry passed over for its TryExec", "org.example.Fallback", {}, system / "org.example.Fallback.desktop"},
      {"a TryExec program on the PATH", "org.example.Present", {}, user / "org.example.Present.desktop"},
      {"NoDisplay keeps it out of menus only", "org.example.Quiet", {}, user / "org.example.Quiet.desktop"},
      {"OnlyShowIn keeps it out of menus only", "org.example.Elsewhere", {}, user / "org.example.Elsewhere.desktop"},
      {"no application entry", "org.example.Link", {}, std::nullopt},
      {"an entry in a subfolder", "vendor-tool", {}, user / "vendor" / "tool.desktop"},
      {"an ID read back without its suffix", "org.example.desktop", {}, user / "org.example.desktop.desktop"},
      {"the first installed of the known IDs", "com.example.Known",
       {"org.example.Missing.desktop", "org.example.Hidden.desktop", "org.example.Later.desktop"},
       later / "org.example.Later.desktop"},
      {"known IDs replace the identifier's own", "org.example.Both", {"org.example.Missing.desktop"}, std::nullopt},
      {"an unknown ID", "org.example.Unknown", {}, std::nullopt},
      {"nothing", "", {}, std::nullopt},
      {"a NUL byte", std::string("org.example.Both\0x", 18), {}, std::nullopt},
      {"a desktop file by its path", portable.string(), {}, portable},
      {"a hidden desktop file", portableHidden.string(), {}, std::nullopt},
      {"a desktop file without its TryExec program", portableGone.string(), {}, std::nullopt},
      {"a path to no file", (home.home() / "nothing.desktop").string(), {}, std::nullopt},
      {"a path to a hidden installed entry", (user / "org.example.Hidden.desktop").string(), {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = DesktopApplications::installed(c.identifier, c.knownIDs);
    // Compares the paths, since several folders hold the same ID and finding just any entry would
    // not prove the order.
    EXPECT_EQ(found ? std::optional(found->file) : std::nullopt, c.file);
  }

  // The stored names of the entries found above.
  EXPECT_EQ(DesktopApplications::installed("org.example.Both", {})->id, "org.example.Both.desktop");
  // The name is read from the winning file; "System" here would mean that the shadowed entry was
  // read.
  EXPECT_EQ(DesktopApplications::installed("org.example.Both", {})->name, "User");
  // An entry reached by its path outside the data folders has no desktop-file ID, so the field is
  // empty.
  EXPECT_EQ(DesktopApplications::installed(portable.string(), {})->id, "");

  // An identifier ending in .desktop gives two candidates, first as it stands and then with the
  // suffix added; one without it gives only the suffixed form. Known IDs are passed through in
  // order, and a path or an empty identifier gives none.
  const struct {
    const char* identifier;
    std::vector<std::string> knownIDs;
    std::vector<std::string> ids;
  } candidates[] = {
      {"org.example.App", {}, {"org.example.App.desktop"}},
      {"org.example.App.desktop", {}, {"org.example.App.desktop", "org.example.App.desktop.desktop"}},
      {"com.example.Known", {"a.desktop", "b.desktop"}, {"a.desktop", "b.desktop"}},
      {"/home/u/portable.desktop", {}, {}},
      {"", {}, {}},
  };
  for (const auto& c : candidates)
    EXPECT_EQ(DesktopApplications::desktopFileIDs(c.identifier, c.knownIDs), c.ids) << c.identifier;
}

}  // namespace
}  // namespace palvex
