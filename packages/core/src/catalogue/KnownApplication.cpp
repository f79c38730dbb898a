/*
 * Links the known editors to their names, their bundle identifiers and the Linux desktop files
 * that may stand for them. The lookup has two steps: an enumerator picks a row in the editor
 * table, and each bundle identifier in that row is a key into the desktop file table. The second
 * table also holds terminals and an office suite, which have no editor row and are reached only by
 * passing their identifier to desktopFileIDs(). Both tables are built on first use and never
 * change, so references and views into them stay valid.
 */
#include "palvex/core/catalogue/KnownApplication.hpp"

#include <algorithm>
#include <cstddef>
#include <map>

namespace palvex {

namespace {

// One editor's row. The raw text is the key that knownApplicationFromRawValue() matches, while the
// display name is never searched. The order of the identifiers matters, because it decides the
// order of the desktop files in desktopFileIDs(KnownApplication).
struct EditorInfo {
  std::string_view raw;
  std::string_view displayName;
  std::vector<std::string> identifiers;
};

// Rows are found by position, so their order must match the numeric values of the KnownApplication
// enumerators; moving a row alone would give editors each other's names and identifiers.
const std::array<EditorInfo, 24>& editorTable() {
  // The array size is fixed at 24. A surplus row doesn't compile, but a missing one does and
  // leaves an empty row at the end, so change the size and the rows together.
  static const std::array<EditorInfo, 24> table = {{
      {"vsCode", "VS Code",
       {"com.microsoft.VSCode", "com.microsoft.VSCodeInsiders", "com.vscodium", "com.visualstudio.code.oss"}},
      {"cursor", "Cursor", {"com.todesktop.230313mzl4w4u92"}},
      {"windsurf", "Windsurf", {"com.exafunction.windsurf"}},
      {"trae", "Trae", {"com.trae.app", "com.trae.cn"}},
      {"zed", "Zed", {"dev.zed.Zed", "dev.zed.Zed-Preview"}},
      {"sublime", "Sublime Text", {"com.sublimetext.4", "com.sublimetext.3"}},
      {"nova", "Nova", {"com.panic.Nova"}},
      {"bbedit", "BBEdit", {"com.barebones.bbedit"}},
      {"cotEditor", "CotEditor", {"com.coteditor.CotEditor"}},
      {"textMate", "TextMate", {"com.macromates.TextMate"}},
      {"xcode", "Xcode", {"com.apple.dt.Xcode"}},
      {"intellij", "IntelliJ IDEA", {"com.jetbrains.intellij", "com.jetbrains.intellij.ce"}},
      {"pycharm", "PyCharm", {"com.jetbrains.pycharm", "com.jetbrains.pycharm.ce"}},
      {"webStorm", "WebStorm", {"com.jetbrains.WebStorm"}},
      {"goland", "GoLand", {"com.jetbrains.goland"}},
      {"clion", "CLion", {"com.jetbrains.CLion"}},
      {"phpStorm", "PhpStorm", {"com.jetbrains.PhpStorm"}},
      {"rubyMine", "RubyMine", {"com.jetbrains.rubymine"}},
      {"rider", "Rider", {"com.jetbrains.rider"}},
      {"androidStudio", "Android Studio", {"com.google.android.studio"}},
      {"fleet", "Fleet", {"com.jetbrains.fleet"}},
      {"macVim", "MacVim", {"org.vim.MacVim"}},
      {"neovide", "Neovide", {"com.neovide.neovide"}},
      {"emacs", "Emacs", {"org.gnu.Emacs"}},
  }};
  return table;
}

// The enumerator's value is used directly as the index with no range check, so it must lie between
// 0 and 23.
const EditorInfo& info(KnownApplication application) {
  return editorTable()[static_cast<std::size_t>(application)];
}

// Distribution packages first, then Flathub, then Snap names. Identifiers of
// applications without a Linux build (Trae, Nova, BBEdit, CotEditor, TextMate, Xcode)
// have no entry. JetBrains IDEs use the names their "create desktop entry"
// command and the Toolbox write.
const std::map<std::string, std::vector<std::string>, std::less<>>& desktopTable() {
  // The std::less<> comparator lets find() take a string_view without building a std::string.
  // Different keys may list the same files: both Sublime Text identifiers have identical lists, as
  // do the two Warp ones. A key written twice would keep only its first list, because a map
  // ignores later duplicates in its initialiser.
  static const std::map<std::string, std::vector<std::string>, std::less<>> table = {
      {"com.microsoft.VSCode", {"code.desktop", "com.visualstudio.code.desktop", "code_code.desktop"}},
      {"com.microsoft.VSCodeInsiders", {"code-insiders.desktop", "code-insiders_code-insiders.desktop"}},
      {"com.vscodium", {"codium.desktop", "com.vscodium.codium.desktop", "codium_codium.desktop"}},
      {"com.visualstudio.code.oss", {"code-oss.desktop"}},
      {"com.todesktop.230313mzl4w4u92", {"cursor.desktop"}},
      {"com.exafunction.windsurf", {"windsurf.desktop"}},
      {"dev.zed.Zed", {"dev.zed.Zed.desktop"}},
      {"dev.zed.Zed-Preview", {"dev.zed.Zed-Preview.desktop"}},
      {"com.sublimetext.4", {"sublime_text.desktop", "com.sublimetext.three.desktop"}},
      {"com.sublimetext.3", {"sublime_text.desktop", "com.sublimetext.three.desktop"}},
      {"com.jetbrains.intellij",
       {"jetbrains-idea.desktop", "com.jetbrains.IntelliJ-IDEA-Ultimate.desktop",
        "intellij-idea-ultimate_intellij-idea-ultimate.desktop"}},
      {"com.jetbrains.intellij.ce",
       {"jetbrains-idea-ce.desktop", "com.jetbrains.IntelliJ-IDEA-Community.desktop",
        "intellij-idea-community_intellij-idea-community.desktop"}},
      {"com.jetbrains.pycharm",
       {"jetbrains-pycharm.desktop", "com.jetbrains.PyCharm-Professional.desktop",
        "pycharm-professional_pycharm-professional.desktop"}},
      {"com.jetbrains.pycharm.ce",
       {"jetbrains-pycharm-ce.desktop", "com.jetbrains.PyCharm-Community.desktop",
        "pycharm-community_pycharm-community.desktop"}},
      {"com.jetbrains.WebStorm", {"jetbrains-webstorm.desktop", "com.jetbrains.WebStorm.desktop", "webstorm_webstorm.desktop"}},
      {"com.jetbrains.goland", {"jetbrains-goland.desktop", "com.jetbrains.GoLand.desktop", "goland_goland.desktop"}},
      {"com.jetbrains.CLion", {"jetbrains-clion.desktop", "com.jetbrains.CLion.desktop", "clion_clion.desktop"}},
      {"com.jetbrains.PhpStorm", {"jetbrains-phpstorm.desktop", "com.jetbrains.PhpStorm.desktop", "phpstorm_phpstorm.desktop"}},
      {"com.jetbrains.rubymine", {"jetbrains-rubymine.desktop", "com.jetbrains.RubyMine.desktop", "rubymine_rubymine.desktop"}},
      {"com.jetbrains.rider", {"jetbrains-rider.desktop", "com.jetbrains.Rider.desktop", "rider_rider.desktop"}},
      {"com.google.android.studio",
       {"jetbrains-studio.desktop", "com.google.AndroidStudio.desktop", "android-studio_android-studio.desktop"}},
      {"com.jetbrains.fleet", {"jetbrains-fleet.desktop"}},
      {"org.vim.MacVim", {"gvim.desktop", "org.vim.Vim.desktop"}},
      {"com.neovide.neovide", {"neovide.desktop"}},
      {"org.gnu.Emacs", {"emacs.desktop", "org.gnu.emacs.desktop"}},
      // The office suite that converts documents.
      {"org.libreoffice.script", {"libreoffice-startcenter.desktop", "org.libreoffice.LibreOffice.desktop",
                                  "libreoffice_libreoffice.desktop"}},

      // ---- Terminals (KnownTerminal, OpenApps.hpp) ----
      // "Terminal" stands for the desktop's own terminal: the first of these
      // that is installed. Terminals without a Linux build (iTerm2) have no entry.
      {"com.apple.Terminal",
       {"org.gnome.Terminal.desktop", "org.gnome.Console.desktop", "org.gnome.Ptyxis.desktop",
        "org.kde.konsole.desktop", "xfce4-terminal.desktop", "debian-xterm.desktop", "xterm.desktop"}},
      {"dev.warp.Warp-Stable", {"dev.warp.Warp.desktop"}},
      {"dev.warp.Warp", {"dev.warp.Warp.desktop"}},
      {"com.mitchellh.ghostty", {"com.mitchellh.ghostty.desktop"}},
      {"net.kovidgoyal.kitty", {"kitty.desktop"}},
      {"org.alacritty", {"Alacritty.desktop", "org.alacritty.Alacritty.desktop"}},
      {"com.github.wez.wezterm", {"org.wezfurlong.wezterm.desktop"}},
      {"co.zeit.hyper", {"hyper.desktop"}},
      {"org.tabby", {"tabby.desktop"}},
  };
  return table;
}

}  // namespace

// The view points at a string literal in the table, so callers may keep it.
std::string_view rawValue(KnownApplication application) { return info(application).raw; }

// The inverse of rawValue(), limited to the applications in knownEditors. The comparison is exact
// and case-sensitive: "zed" can match, but the display name "Zed" can't.
std::optional<KnownApplication> knownApplicationFromRawValue(std::string_view text) {
  for (KnownApplication application : knownEditors)
    if (rawValue(application) == text) return application;
  // Unknown text is an ordinary outcome and gives an empty optional, not an error.
  return std::nullopt;
}

std::string_view displayName(KnownApplication application) { return info(application).displayName; }

// Returns the table's own list, not a copy. An editor can have several identifiers, one for each
// edition or channel: VS Code has four, Cursor one.
const std::vector<std::string>& bundleIdentifiers(KnownApplication application) {
  return info(application).identifiers;
}

// Looks up a single identifier by exact, case-sensitive match. One without an entry, such as
// "com.panic.Nova", gives an empty list, so callers can loop over the result without testing it
// first.
const std::vector<std::string>& desktopFileIDs(std::string_view bundleIdentifier) {
  // A static empty list is needed because the function returns a reference; a local or temporary
  // one would be gone by the time the caller read it.
  static const std::vector<std::string> none;
  const auto& table = desktopTable();
  auto it = table.find(bundleIdentifier);
  return it == table.end() ? none : it->second;
}

// Joins the lists of all the editor's identifiers, keeping the order of the identifiers and then
// the order within each list, so earlier entries remain the preferred ones. Sublime Text shows why
// repeats are dropped: its two identifiers yield the same two files, and the result has two
// entries, not four. VS Code's lists share nothing and give 3 + 2 + 3 + 1 = 9. An editor with no
// desktop entries, such as Nova, gives an empty vector.
std::vector<std::string> desktopFileIDs(KnownApplication application) {
  std::vector<std::string> out;
  for (const auto& identifier : bundleIdentifiers(application))
    for (const auto& desktopID : desktopFileIDs(identifier))
      if (std::find(out.begin(), out.end(), desktopID) == out.end()) out.push_back(desktopID);
  // Returned by value because the joined list is made for this call, unlike the single-identifier
  // overload, which refers to stored data.
  return out;
}

}  // namespace palvex
