/*
 * Checks the fixed list of editors and the mapping from an editor to its application identifiers
 * and on to Linux desktop files. The last step has two entry points: one takes a single
 * identifier, the other an editor, whose identifiers are looked up in order and joined without
 * repeats. Order matters at each stage, so most comparisons are of whole lists or their first
 * element.
 */
#include "palvex/core/catalogue/KnownApplication.hpp"

#include <gtest/gtest.h>

namespace palvex {
namespace {

TEST(KnownApplication, EditorsInOrderWithIdentifiers) {
  ASSERT_EQ(knownEditors.size(), 24u);
  EXPECT_EQ(knownEditors.front(), KnownApplication::vsCode);
  EXPECT_EQ(knownEditors.back(), KnownApplication::emacs);
  for (std::size_t i = 0; i < knownEditors.size(); ++i) {
    KnownApplication editor = knownEditors[i];
    // Each enumerator's number equals its place in the list, so inserting an editor in only one of
    // the two shifts all later ones.
    EXPECT_EQ(static_cast<std::size_t>(editor), i);
    EXPECT_EQ(knownApplicationFromRawValue(rawValue(editor)), editor);
    EXPECT_FALSE(bundleIdentifiers(editor).empty()) << rawValue(editor);
  }
  struct Row {
    KnownApplication editor;
    const char* raw;
    const char* name;
    std::vector<std::string> identifiers;
  };
  const Row rows[] = {
      {KnownApplication::vsCode, "vsCode", "VS Code",
       {"com.microsoft.VSCode", "com.microsoft.VSCodeInsiders", "com.vscodium", "com.visualstudio.code.oss"}},
      {KnownApplication::zed, "zed", "Zed", {"dev.zed.Zed", "dev.zed.Zed-Preview"}},
      {KnownApplication::sublime, "sublime", "Sublime Text", {"com.sublimetext.4", "com.sublimetext.3"}},
      {KnownApplication::webStorm, "webStorm", "WebStorm", {"com.jetbrains.WebStorm"}},
      {KnownApplication::rubyMine, "rubyMine", "RubyMine", {"com.jetbrains.rubymine"}},
      {KnownApplication::androidStudio, "androidStudio", "Android Studio", {"com.google.android.studio"}},
      {KnownApplication::emacs, "emacs", "Emacs", {"org.gnu.Emacs"}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(rawValue(row.editor), row.raw);
    EXPECT_EQ(displayName(row.editor), row.name);
    EXPECT_EQ(bundleIdentifiers(row.editor), row.identifiers);
  }
  // Display names are not raw values, and case counts: "VS Code" and "vscode" are both unknown.
  for (const char* text : {"VSCode", "vscode", "VS Code", ""})
    EXPECT_EQ(knownApplicationFromRawValue(text), std::nullopt) << text;
}

TEST(KnownApplication, LinuxDesktopFiles) {
  EXPECT_EQ(desktopFileIDs("com.microsoft.VSCode").front(), "code.desktop");
  EXPECT_EQ(desktopFileIDs("com.vscodium").front(), "codium.desktop");
  EXPECT_EQ(desktopFileIDs("dev.zed.Zed").front(), "dev.zed.Zed.desktop");
  EXPECT_EQ(desktopFileIDs("com.sublimetext.4").front(), "sublime_text.desktop");
  EXPECT_EQ(desktopFileIDs("com.jetbrains.pycharm").front(), "jetbrains-pycharm.desktop");
  EXPECT_EQ(desktopFileIDs("org.libreoffice.script").front(), "libreoffice-startcenter.desktop");
  // An identifier without a desktop file gives an empty list, not an error.
  EXPECT_TRUE(desktopFileIDs("com.panic.Nova").empty());
  // Lookups are exact: identifiers keep their capitals.
  EXPECT_TRUE(desktopFileIDs("com.microsoft.vscode").empty());
  // An editor's IDs follow its identifiers' order, each once.
  EXPECT_EQ(desktopFileIDs(KnownApplication::sublime),
            (std::vector<std::string>{"sublime_text.desktop", "com.sublimetext.three.desktop"}));
  auto intellij = desktopFileIDs(KnownApplication::intellij);
  // The elements are indexed below, so a shorter list has to stop the test here.
  ASSERT_GE(intellij.size(), 2u);
  EXPECT_EQ(intellij[0], "jetbrains-idea.desktop");
  // Only the presence of the second edition is required, not its position.
  EXPECT_NE(std::find(intellij.begin(), intellij.end(), "jetbrains-idea-ce.desktop"), intellij.end());
  // An editor with no desktop file at all passes, since its inner loop does not run.
  for (KnownApplication editor : knownEditors)
    for (const auto& id : desktopFileIDs(editor)) EXPECT_TRUE(id.ends_with(".desktop")) << id;
}

}  // namespace
}  // namespace palvex
