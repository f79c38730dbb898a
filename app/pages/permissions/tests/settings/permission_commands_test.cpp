// Reading the helper's listing, telling stale copies and planning repairs.

#include <gtest/gtest.h>

#include <filesystem>

#include "palvex/pages/permissions/PermissionCommands.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using Kind = ExtensionRegistration::Kind;

// Pairs the kind with the mark as it was read, since Kind::other alone would not tell which
// character stood there.
ExtensionRegistration registration(Kind kind, std::string mark, std::string version, std::string path) {
  return {{kind, std::move(mark)}, std::move(version), std::move(path)};
}

// A line has four tab-separated fields: mark with name and version, two that are ignored, and the
// path. A line that does not fit is dropped without affecting its neighbours, so of /short.so and
// /kept.so only the second remains.
TEST(PermissionCommandsTest, ListingLinesBecomeRegistrations) {
  struct Case {
    const char* name;
    std::string listing;
    std::vector<ExtensionRegistration> expected;
  };
  const std::string id = "com.tomsel.palvex.finder";
  // Everything after the third tab belongs to the path, so "/with\ttab/x.so" stays whole. Of
  // "name(a)(b)" the version is b, and the name itself is not checked against the id. Empty
  // parentheses give an empty version, but a line without parentheses is skipped. A mark outside
  // ASCII is kept as its full byte sequence, here the two bytes C3 A9.
  const std::vector<Case> cases = {
      {"installed copy", "+    " + id + "(0.1.0)\t-\t-\t/ext/palvex-nautilus.so\n",
       {registration(Kind::enabled, "+", "0.1.0", "/ext/palvex-nautilus.so")}},
      {"stale copy without a version", "-    " + id + "()\t42\t-\t/old/palvex-nautilus.so (deleted)",
       {registration(Kind::disabled, "-", "", "/old/palvex-nautilus.so (deleted)")}},
      {"space mark", "     " + id + "(2)\ta\tb\t/x.so", {registration(Kind::unspecified, " ", "2", "/x.so")}},
      {"other mark keeps its character", "=    " + id + "(1)\ta\tb\t/x.so",
       {registration(Kind::other, "=", "1", "/x.so")}},
      {"multi-byte other mark", "\xC3\xA9 " + id + "(1)\ta\tb\t/x.so",
       {registration(Kind::other, "\xC3\xA9", "1", "/x.so")}},
      {"tab inside the path is kept", "+ " + id + "(1)\ta\tb\t/with\ttab/x.so",
       {registration(Kind::enabled, "+", "1", "/with\ttab/x.so")}},
      {"CRLF and blank lines", "\r\n+ " + id + "(1)\ta\tb\t/one.so\r\n\r\n- " + id + "(2)\ta\tb\t/two.so\r\n",
       {registration(Kind::enabled, "+", "1", "/one.so"), registration(Kind::disabled, "-", "2", "/two.so")}},
      {"Unicode line separator and spaces trimmed",
       "+ " + id + "(1)\xE2\x80\x83\ta\tb\t\xC2\xA0/one.so \xE2\x80\xA8- " + id + "(2)\ta\tb\t/two.so",
       {registration(Kind::enabled, "+", "1", "/one.so"), registration(Kind::disabled, "-", "2", "/two.so")}},
      {"version is the last parentheses", "+ name(a)(b)\ta\tb\t/p", {registration(Kind::enabled, "+", "b", "/p")}},
      {"three fields skipped, the rest kept",
       "+ " + id + "(1)\ta\t/short.so\n+ " + id + "(1)\ta\tb\t/kept.so",
       {registration(Kind::enabled, "+", "1", "/kept.so")}},
      {"no version in parentheses skipped", "+ " + id + "\ta\tb\t/x.so", {}},
      {"empty path skipped", "+ " + id + "(1)\ta\tb\t  ", {}},
      {"empty listing", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PermissionCommands::parseRegistrations(c.listing), c.expected);
  }
}

TEST(PermissionCommandsTest, StaleCopiesAreThoseAtAnotherPath) {
  testing::TempDir dir;
  fs::create_directories(dir / "ext");
  testing::writeFile(dir / "ext" / "palvex-nautilus.so", "module");
  // The module and the link exist on disk because the path through link/ can only be matched with
  // the own one by resolving the link.
  fs::create_directory_symlink(dir / "ext", dir / "link");
  const std::string own = (dir / "ext" / "palvex-nautilus.so").string();
  const std::string folder = dir.path().string();

  struct Case {
    const char* name;
    std::string listed;
    bool stale;
  };
  // Different spellings of the same file count as the own copy. The suffix " (deleted)" makes
  // another path, so that entry is stale although it begins with the own path, and so is a /proc
  // entry that names no module.
  const std::vector<Case> cases = {
      {"same path", own, false},
      {"trailing slash", own + "/", false},
      {"dot component", folder + "/ext/./palvex-nautilus.so", false},
      {"dot-dot component", folder + "/ext/../ext/palvex-nautilus.so", false},
      {"symbolic link to the folder", folder + "/link/palvex-nautilus.so", false},
      {"deleted after an update", own + " (deleted)", true},
      {"another copy", folder + "/other/palvex-nautilus.so", true},
      {"a Files with none loaded", "/proc/1234", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each entry is marked disabled, even the own copy, so the result can depend only on the path.
    const std::vector<ExtensionRegistration> listed = {registration(Kind::disabled, "-", "", c.listed)};
    const auto stale = PermissionCommands::staleRegistrations(listed, own);
    EXPECT_EQ(stale, c.stale ? listed : std::vector<ExtensionRegistration>{});
  }
}

TEST(PermissionCommandsTest, RepairPlanRemovesStaleCopiesThenAddsAndEnables) {
  const std::string id = "com.tomsel.palvex.finder";
  const std::string own = "/ext/palvex-nautilus.so";
  using Plan = std::vector<PermissionCommands::Arguments>;
  struct Case {
    const char* name;
    std::vector<ExtensionRegistration> registrations;
    Plan expected;
  };
  // Add and enable close each plan, even when the own copy is already listed and enabled. The last
  // case gives four commands: two removals, then add and enable, with no removal for the own entry
  // between the stale ones. "/old/./palvex-nautilus.so" is not normalised, so the helper gets back
  // the spelling it printed.
  const std::vector<Case> cases = {
      {"nothing listed", {}, {{"-a", own}, {"-e", "use", "-i", id}}},
      {"only the own copy", {registration(Kind::enabled, "+", "1", own)}, {{"-a", own}, {"-e", "use", "-i", id}}},
      {"stale copies in listing order, paths as listed",
       {registration(Kind::disabled, "-", "", "/old/./palvex-nautilus.so"), registration(Kind::enabled, "+", "1", own),
        registration(Kind::disabled, "-", "", own + " (deleted)")},
       {{"-r", "/old/./palvex-nautilus.so"}, {"-r", own + " (deleted)"}, {"-a", own}, {"-e", "use", "-i", id}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PermissionCommands::repairPlan(c.registrations, id, own), c.expected);
  }
  // "-m" has to come first, since the scripted runner of the permission center tests recognises a
  // listing by its first argument.
  EXPECT_EQ(PermissionCommands::listArguments(id), (PermissionCommands::Arguments{"-m", "-v", "-i", id}));
}

}  // namespace
}  // namespace palvex
