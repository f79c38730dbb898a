/*
 * Checks which applications are offered for a selection, and how a stored list is brought in line
 * with the applications detected on the machine. A query chooses entries by role, and candidates()
 * keeps those that are switched on, installed and have a scope matching the context. Merging
 * combines the user's stored choices with the detected entries, and the JSON tests settle which
 * keys may be missing. The terminal catalogue supplies argument templates in which {dir} stands
 * for the folder. Apart from one constant folder, the tests share no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palvex/core/catalogue/KnownApplication.hpp"
#include "palvex/core/channel/OpenApps.hpp"

namespace palvex {
namespace {

// The blank in the name lets LaunchArguments show that a path stays a single argument, neither
// split nor quoted.
const FileURL kFolder = FileURL::path("/home/u/My Folder", true);

// The kind is not derived from the path: "/a.png" counts as generic unless the caller passes
// FileKind::image.
PalvexContext single(const char* path, FileKind kind = FileKind::generic) {
  return PalvexContext::files({FileURL::path(path)}, kind, SelectionMode::single);
}

// The identifier doubles as the display name, as it does when a document gives no name. The entry
// is not marked as built in, so tests that need a detected application set isBuiltIn themselves.
OpenApp entry(std::string id, OpenAppRole role, OpenAppScope scope, bool enabled = true, bool installed = true) {
  OpenApp app;
  app.bundleIdentifier = std::move(id);
  app.displayName = app.bundleIdentifier;
  app.role = role;
  app.scope = std::move(scope);
  app.isEnabled = enabled;
  app.isInstalled = installed;
  return app;
}

// Keeps the order of the list, so the comparisons check the order of the entries as well as their
// presence.
std::vector<std::string> ids(const std::vector<OpenApp>& apps) {
  std::vector<std::string> out;
  for (const auto& app : apps) out.push_back(app.bundleIdentifier);
  return out;
}

TEST(OpenAppScope, Matching) {
  // Leaves folders at its default of false, which is why this scope refuses the folder row below.
  OpenAppScope kindsOnly;
  kindsOnly.kinds = {FileKind::image};
  const PalvexContext two =
      PalvexContext::files({FileURL::path("/a.md"), FileURL::path("/b.md")}, FileKind::generic, SelectionMode::multiple);
  struct Row {
    const char* what;
    OpenAppScope scope;
    PalvexContext context;
    bool matches;
  };
  // A file matches by extension or by kind. README.MD passes the editor scope because the case of
  // its extension is ignored, and main.swift passes as a developer file although swift is no text
  // extension. The picture and Makefile have neither. Two selected files are refused even by
  // anything().
  const Row rows[] = {
      {"background, folders", OpenAppScope::foldersOnly(), PalvexContext::finderBackground(kFolder), true},
      {"folder, folders", OpenAppScope::foldersOnly(), PalvexContext::folder(kFolder), true},
      {"folder, no folders", kindsOnly, PalvexContext::folder(kFolder), false},
      {"file, folders only", OpenAppScope::foldersOnly(), single("/a.txt"), false},
      {"file, anything", OpenAppScope::anything(), single("/a"), true},
      {"two files, anything", OpenAppScope::anything(), two, false},
      {"two files, editor", OpenAppScope::editor(), two, false},
      {"upper-case .MD, editor", OpenAppScope::editor(), single("/notes/README.MD"), true},
      {"developer kind, editor", OpenAppScope::editor(), single("/main.swift", FileKind::developer), true},
      {"image, editor", OpenAppScope::editor(), single("/a.png", FileKind::image), false},
      {"no extension, editor", OpenAppScope::editor(), single("/Makefile"), false},
      {"image kind", kindsOnly, single("/a.heic", FileKind::image), true},
  };
  for (const auto& row : rows) EXPECT_EQ(row.scope.matches(row.context), row.matches) << row.what;
  // Spelled out in full, so a new extension needs a change here and in the scope dump of
  // DocumentDefaultsAndRefusals.
  EXPECT_EQ(OpenAppScope::textExtensions(),
            (std::set<std::string>{"txt", "md", "markdown", "csv", "tsv", "log", "ini", "cfg", "conf", "env", "toml",
                                   "rst", "tex"}));
}

TEST(OpenAppScope, NormalizedExtensions) {
  struct Row {
    std::string text;
    std::set<std::string> expected;
  };
  // Text is split at commas, semicolons and white space, dots are stripped from both ends, and
  // empty pieces vanish. So "..tar.gz.." keeps its inner dot, while a lone dot leaves nothing.
  // Splitting and lower-casing reach beyond ASCII: the no-break space (C2 A0) separates Md from
  // json, and É becomes é.
  const Row rows[] = {
      {" .TXT; md,,Log ", {"txt", "md", "log"}},
      {"", {}},
      {" ,;\t\n ", {}},
      {"..tar.gz.. Md\xc2\xa0json", {"tar.gz", "md", "json"}},
      {"\xc3\x89TE . .", {"\xc3\xa9te"}},
  };
  for (const auto& row : rows) EXPECT_EQ(OpenAppScope::normalizedExtensions(row.text), row.expected) << row.text;
}

TEST(OpenApps, CandidatesPerQuery) {
  OpenApps list;
  // Each of term.off and term.missing fails a single flag, although its scope would match a
  // folder. Neither may turn up among the candidates.
  list.apps = {
      entry("term.a", OpenAppRole::terminal, OpenAppScope::foldersOnly()),
      entry("term.off", OpenAppRole::terminal, OpenAppScope::foldersOnly(), false, true),
      entry("term.missing", OpenAppRole::terminal, OpenAppScope::foldersOnly(), true, false),
      entry("term.b", OpenAppRole::terminal, OpenAppScope::anything()),
      entry("editor", OpenAppRole::editor, OpenAppScope::editor()),
      entry("app.any", OpenAppRole::app, OpenAppScope::anything()),
  };
  struct Row {
    const char* what;
    OpenAppQuery query;
    PalvexContext context;
    std::vector<std::string> expected;
  };
  // For a text file term.a drops out, as its scope takes folders alone, and term.b stays.
  // Launchers are the entries with the editor or app role. The editor is offered for a folder too,
  // because its scope includes folders, but not for a picture.
  const Row rows[] = {
      {"terminals, background", OpenAppQuery::terminals, PalvexContext::finderBackground(kFolder), {"term.a", "term.b"}},
      {"terminals, text file", OpenAppQuery::terminals, single("/a.txt"), {"term.b"}},
      {"launchers, folder", OpenAppQuery::launchers, PalvexContext::folder(kFolder), {"editor", "app.any"}},
      {"launchers, markdown", OpenAppQuery::launchers, single("/a.md"), {"editor", "app.any"}},
      {"launchers, image", OpenAppQuery::launchers, single("/a.png", FileKind::image), {"app.any"}},
      {"launchers, two files", OpenAppQuery::launchers,
       PalvexContext::files({FileURL::path("/a"), FileURL::path("/b")}, FileKind::generic, SelectionMode::multiple),
       {}},
  };
  for (const auto& row : rows) EXPECT_EQ(ids(list.candidates(row.query, row.context)), row.expected) << row.what;

  // Listing by role ignores the flags.
  EXPECT_EQ(ids(list.appsFor(OpenAppQuery::terminals)),
            (std::vector<std::string>{"term.a", "term.off", "term.missing", "term.b"}));
  EXPECT_EQ(ids(list.appsFor(OpenAppQuery::launchers)), (std::vector<std::string>{"editor", "app.any"}));

  // The duplicate goes to the end with another role, so the role reveals which of the two entries
  // a lookup returned.
  list.apps.push_back(entry("term.a", OpenAppRole::app, OpenAppScope::anything()));
  ASSERT_NE(list["term.a"], nullptr);
  EXPECT_EQ(list["term.a"]->role, OpenAppRole::terminal);  // the first of that identifier
  // Identifiers are compared with case, and a miss gives a null pointer, so a caller has to test
  // the result before using it.
  EXPECT_EQ(list["TERM.A"], nullptr);
  EXPECT_EQ(OpenApps::flatLimit, 2u);
}

TEST(OpenApps, LaunchArguments) {
  OpenApp wezterm = entry("com.github.wez.wezterm", OpenAppRole::terminal, OpenAppScope::foldersOnly());
  wezterm.launchArguments = launchArguments(KnownTerminal::wezterm);
  EXPECT_EQ(wezterm.arguments(kFolder), (std::vector<std::string>{"start", "--cwd", "/home/u/My Folder"}));
  // The placeholder may be part of a longer argument or occur more than once, and each occurrence
  // is replaced. An argument without it passes unchanged.
  wezterm.launchArguments = std::vector<std::string>{"--working-directory={dir}", "{dir}{dir}", "x"};
  EXPECT_EQ(wezterm.arguments(FileURL::path("/a", true)),
            (std::vector<std::string>{"--working-directory=/a", "/a/a", "x"}));
  // An empty list and no list are different answers: the first gives a present but empty vector,
  // the second nullopt. A caller must not treat them as the same.
  wezterm.launchArguments = std::vector<std::string>{};
  EXPECT_EQ(wezterm.arguments(kFolder), std::vector<std::string>{});
  wezterm.launchArguments.reset();
  EXPECT_EQ(wezterm.arguments(kFolder), std::nullopt);
}

TEST(OpenApps, MergeKeepsTheUsersChoices) {
  OpenAppScope narrowed;
  narrowed.folders = true;
  narrowed.extensions = {"md"};
  // Narrowed and switched off, which are the two choices of the user that have to survive. The old
  // name gives way to the detected one.
  OpenApp storedEditor = entry("editor", OpenAppRole::editor, narrowed, false);
  storedEditor.isBuiltIn = true;
  storedEditor.displayName = "Old Name";
  // Switched on, but behind the entry that is off. The first entry of an identifier counts, so the
  // merged editor stays off.
  OpenApp duplicate = storedEditor;
  duplicate.isEnabled = true;
  OpenApp gone = entry("gone", OpenAppRole::terminal, OpenAppScope::foldersOnly());
  // A built-in entry that was not detected is dropped, whereas the user's own entries stay even
  // when they are no longer installed.
  gone.isBuiltIn = true;
  // Stored as installed, and user.added as not installed, the opposite of what the callback
  // answers for each. Both flags therefore have to be refreshed.
  OpenApp userKept = entry("user.removed", OpenAppRole::app, OpenAppScope::anything(), true, true);
  OpenApp userNew = entry("user.added", OpenAppRole::app, OpenAppScope::anything(), true, false);

  OpenApps stored;
  stored.schemaVersion = 3;
  stored.apps = {userKept, storedEditor, gone, duplicate, userNew};

  OpenApp detectedTerminal = entry("term", OpenAppRole::terminal, OpenAppScope::foldersOnly(), true, true);
  detectedTerminal.isBuiltIn = true;
  detectedTerminal.launchArguments = std::vector<std::string>{"{dir}"};
  OpenApp detectedEditor = entry("editor", OpenAppRole::editor, OpenAppScope::editor(), true, true);
  detectedEditor.isBuiltIn = true;
  detectedEditor.displayName = "New Name";

  // The callback would answer false for term and editor, yet both are expected back as installed.
  // It decides for the user's own entries, and detected ones bring their own flag.
  const OpenApps merged =
      stored.merged({detectedTerminal, detectedEditor}, [](const OpenApp& app) { return app.bundleIdentifier == "user.added"; });
  EXPECT_EQ(merged.schemaVersion, 3);
  // Detected entries come first in the order of detection, and the user's follow in stored order.
  // The stored position of editor is not kept.
  EXPECT_EQ(ids(merged.apps), (std::vector<std::string>{"term", "editor", "user.removed", "user.added"}));
  EXPECT_EQ(merged.apps[0], detectedTerminal);
  OpenApp expectedEditor = detectedEditor;
  expectedEditor.scope = narrowed;
  expectedEditor.isEnabled = false;
  EXPECT_EQ(merged.apps[1], expectedEditor);
  EXPECT_FALSE(merged.apps[2].isInstalled);
  EXPECT_TRUE(merged.apps[3].isInstalled);
}

TEST(OpenApps, DocumentDefaultsAndRefusals) {
  // An entry needs nothing but its identifier, which then serves as the name too. The missing
  // schemaVersion becomes 1.
  const auto document = Json::parse(R"({"apps":[{"bundleIdentifier":"org.x"}]})").get<OpenApps>();
  EXPECT_EQ(document.schemaVersion, 1);
  ASSERT_EQ(document.apps.size(), 1u);
  OpenApp expected;
  expected.bundleIdentifier = "org.x";
  expected.displayName = "org.x";
  EXPECT_EQ(document.apps[0], expected);
  EXPECT_EQ(expected.role, OpenAppRole::app);
  EXPECT_EQ(expected.scope, OpenAppScope::anything());
  EXPECT_TRUE(expected.isEnabled);
  EXPECT_FALSE(expected.isBuiltIn || expected.isInstalled);
  EXPECT_EQ(Json::parse("{}").get<OpenApps>(), OpenApps{});

  // An empty scope is not a missing one: a missing scope means anything(), while {} gives the
  // default scope, which does not include folders.
  const auto scope = Json::parse(R"({"bundleIdentifier":"a","scope":{}})").get<OpenApp>().scope;
  EXPECT_EQ(scope, OpenAppScope{});

  struct Row {
    const char* app;
    bool accepted;
  };
  // Values of the wrong type are refused and not converted: "yes" or 1 for a flag, or a bare
  // string where a list belongs. Unknown names such as shell and movie fail as well, and one bad
  // entry refuses the whole document.
  const Row rows[] = {
      {R"({"bundleIdentifier":"a","role":"terminal","launchArguments":["--x"]})", true},
      {R"({"displayName":"A"})", false},
      {R"({"bundleIdentifier":"a","role":"shell"})", false},
      {R"({"bundleIdentifier":"a","isEnabled":"yes"})", false},
      {R"({"bundleIdentifier":"a","scope":{"kinds":["image","movie"]}})", false},
      {R"({"bundleIdentifier":"a","scope":{"extensions":"md"}})", false},
      {R"({"bundleIdentifier":"a","scope":{"folders":1}})", false},
      {R"({"bundleIdentifier":"a","launchArguments":"--x"})", false},
  };
  for (const auto& row : rows) {
    // Cleared by DecodingError alone, so another kind of exception fails the test instead of
    // counting as a refusal.
    bool accepted = true;
    try {
      (void)Json::parse(std::string(R"({"schemaVersion":1,"apps":[)") + row.app + "]}").get<OpenApps>();
    } catch (const DecodingError&) {
      accepted = false;
    }
    EXPECT_EQ(accepted, row.accepted) << row.app;
  }

  OpenApp terminal = entry("net.kovidgoyal.kitty", OpenAppRole::terminal, OpenAppScope::editor());
  terminal.launchArguments = launchArguments(KnownTerminal::kitty);
  OpenApps list;
  list.apps = {terminal, expected};
  const Json json = list;
  // Keys and extensions are written in sorted order, which makes the exact comparison of the text
  // possible.
  EXPECT_EQ(json["apps"][0]["scope"].dump(),
            R"({"allFiles":false,"extensions":["cfg","conf","csv","env","ini","log","markdown","md","rst","tex","toml","tsv","txt"],"folders":true,"kinds":["developer"]})");
  EXPECT_EQ(json["apps"][0]["role"], "terminal");
  // Without argument templates the key is left out and not written as null.
  EXPECT_FALSE(json["apps"][1].contains("launchArguments"));
  EXPECT_EQ(json.get<OpenApps>(), list);
  // Unequal entries may share a hash in general; for this pair a difference shows that the hash
  // depends on the content.
  EXPECT_NE(std::hash<OpenApp>{}(terminal), std::hash<OpenApp>{}(expected));
}

TEST(KnownTerminals, CatalogueAndLinuxDesktopFiles) {
  struct Row {
    KnownTerminal terminal;
    const char* raw;
    const char* name;
    std::vector<std::string> identifiers;
    std::optional<std::vector<std::string>> arguments;
    std::vector<std::string> desktopFiles;  // the first IDs looked up
  };
  using Args = std::vector<std::string>;
  // Rows follow the order of knownTerminals. No arguments at all means that the terminal has no
  // template, which arguments() passes on as nullopt.
  const Row rows[] = {
      {KnownTerminal::terminal, "terminal", "Terminal", {"com.apple.Terminal"}, std::nullopt,
       {"org.gnome.Terminal.desktop", "org.gnome.Console.desktop", "org.gnome.Ptyxis.desktop",
        "org.kde.konsole.desktop"}},
      {KnownTerminal::iterm2, "iterm2", "iTerm2", {"com.googlecode.iterm2"}, std::nullopt, {}},
      {KnownTerminal::warp, "warp", "Warp", {"dev.warp.Warp-Stable", "dev.warp.Warp"}, std::nullopt,
       {"dev.warp.Warp.desktop"}},
      {KnownTerminal::ghostty, "ghostty", "Ghostty", {"com.mitchellh.ghostty"}, Args{"--working-directory={dir}"},
       {"com.mitchellh.ghostty.desktop"}},
      {KnownTerminal::kitty, "kitty", "kitty", {"net.kovidgoyal.kitty"}, Args{"--directory", "{dir}"},
       {"kitty.desktop"}},
      {KnownTerminal::alacritty, "alacritty", "Alacritty", {"org.alacritty"}, Args{"--working-directory", "{dir}"},
       {"Alacritty.desktop"}},
      {KnownTerminal::wezterm, "wezterm", "WezTerm", {"com.github.wez.wezterm"}, Args{"start", "--cwd", "{dir}"},
       {"org.wezfurlong.wezterm.desktop"}},
      {KnownTerminal::hyper, "hyper", "Hyper", {"co.zeit.hyper"}, std::nullopt, {"hyper.desktop"}},
      {KnownTerminal::tabby, "tabby", "Tabby", {"org.tabby"}, std::nullopt, {"tabby.desktop"}},
  };
  ASSERT_EQ(knownTerminals.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    EXPECT_EQ(knownTerminals[i], row.terminal);
    EXPECT_EQ(rawValue(row.terminal), row.raw);
    EXPECT_EQ(knownTerminalFromRawValue(row.raw), row.terminal);
    EXPECT_EQ(displayName(row.terminal), row.name);
    EXPECT_EQ(bundleIdentifiers(row.terminal), row.identifiers);
    EXPECT_EQ(launchArguments(row.terminal), row.arguments);
    // Looks up the first identifier alone, which for warp is the one ending in -Stable.
    const auto& desktop = desktopFileIDs(row.identifiers.front());
    // Must come before std::equal, which is given just the start of the second range and would
    // read past the end of a shorter list. The empty row of iterm2 accepts whatever the lookup
    // returns.
    ASSERT_GE(desktop.size(), row.desktopFiles.size()) << row.raw;
    EXPECT_TRUE(std::equal(row.desktopFiles.begin(), row.desktopFiles.end(), desktop.begin())) << row.raw;
  }
  const auto& system = desktopFileIDs("com.apple.Terminal");
  // The row above fixes the first four IDs, so this one comes somewhere after them, and its exact
  // place is left open.
  EXPECT_NE(std::find(system.begin(), system.end(), "debian-xterm.desktop"), system.end());
  // Raw values are matched with case: "terminal" is known, while the display name "Terminal" is
  // not a raw value.
  EXPECT_EQ(knownTerminalFromRawValue("Terminal"), std::nullopt);
}

}  // namespace
}  // namespace palvex
