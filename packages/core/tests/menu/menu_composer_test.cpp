/*
 * Checks how MenuComposer turns action definitions, preferences and options into menu entries,
 * first for single entries and then for whole menus. Small helpers build the context, the
 * configuration and the options, and describe() or ids() flattens the resulting model into text
 * that can be compared. item() is used for one definition, the more specialised calls for
 * candidates, script actions and collapsing, and compose() for the walk over a scene's groups. The
 * fixture holds the text look-up in test mode, so titles appear as keys with their values in
 * parentheses. Times are counted back from the fixed moment in plainOptions(), which keeps results
 * independent of the clock.
 */
#include "palvex/core/menu/MenuComposer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/core/l10n/L10n.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;

// id "title" [symbol] -> action(case:value) {submenu; …}
std::string describe(const MenuItemModel& item) {
  // A separator is written as three dashes and its id, without a title, so it cannot be mistaken
  // for an entry.
  std::string text = item.isSeparator ? "---" + item.id : item.id + " \"" + item.title + "\"";
  if (item.symbol) text += " [" + *item.symbol + "]";
  if (item.invocation) {
    text += " -> " + item.invocation->actionID.rawValue();
    // The kind of parameter is written along with its value, so an option and a location that
    // happen to share the same text still read differently.
    if (const auto& parameter = item.invocation->parameter) {
      if (auto option = parameter->asOption()) text += "(option:" + *option + ")";
      if (auto location = parameter->asLocation()) text += "(location:" + location->string() + ")";
      if (auto application = parameter->asApplication()) text += "(application:" + *application + ")";
    }
  }
  if (!item.submenu.empty()) {
    text += " {";
    // Calls itself for nested entries, so a submenu of any depth ends up in braces on its parent's
    // line. The "; " goes in front of all but the first.
    for (std::size_t i = 0; i < item.submenu.size(); ++i) text += (i ? "; " : "") + describe(item.submenu[i]);
    text += "}";
  }
  return text;
}

// Gives one string per top-level entry; submenus stay inside their parent's string, so a
// comparison covers the number and order of entries as well as their content.
std::vector<std::string> describe(const std::vector<MenuItemModel>& items) {
  std::vector<std::string> lines;
  for (const auto& item : items) lines.push_back(describe(item));
  return lines;
}

// For tests that only care which entries appear and where. Submenus are not followed; a test that
// needs them calls this again on the submenu.
std::vector<std::string> ids(const std::vector<MenuItemModel>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.id);
  return out;
}

PalvexContext files(std::vector<std::string> paths, FileKind kind) {
  std::vector<FileURL> urls;
  for (const auto& path : paths) urls.push_back(FileURL::path(path));
  // One path makes a single selection, two or more a multiple one. The mode is worked out before
  // the call because the list is moved away in it.
  const auto selection = urls.size() == 1 ? SelectionMode::single : SelectionMode::multiple;
  return PalvexContext::files(std::move(urls), kind, selection);
}

const PalvexContext kBackground = PalvexContext::finderBackground(FileURL::path("/home/u/Work", true));
// A fixed id, so it can be written into expected texts. parse() returns an optional that is read
// unchecked while the program starts, so the literal must stay a valid UUID.
const UUID kLocationID = *UUID::parse("5A0B7C1D-2E3F-4A5B-8C6D-7E8F90A1B2C3");

// The base for most tests here: a fixed now and defaults for the rest. Tests set what they need on
// their own copy.
MenuComposeOptions plainOptions() {
  MenuComposeOptions options;
  options.now = Date(std::chrono::sys_days(std::chrono::year{2026} / 6 / 1));
  return options;
}

// Fills one scene and leaves the others without groups, so composing for a different scene gives
// an empty menu.
MenuConfiguration configurationOf(const MenuScene& scene, std::vector<MenuGroupConfiguration> groups) {
  MenuConfiguration configuration;
  configuration.setGroups(std::move(groups), scene);
  return configuration;
}

// All placements start out enabled. The character pointers are turned into ActionID values before
// the function returns, so a pointer into a temporary string is fine as long as the string lasts
// for the call.
MenuGroupConfiguration groupOf(MenuGroup group, std::vector<const char*> actions) {
  MenuGroupConfiguration result{group, {}};
  for (const char* id : actions) result.placements.emplace_back(ActionID(id), true);
  return result;
}

// The member switches test mode on before each test body and off after it, so no test has to do so
// itself.
class MenuComposerTest : public ::testing::Test {
  L10n::ScopedTestMode keys_;
};

// MARK: Quick multiple choice

ActionDefinition convertAction(bool rememberable, bool withTail) {
  ActionDefinition definition;
  definition.id = "test.convert";
  definition.nameKey = "action.test.convert";
  definition.symbol = "arrow";
  definition.contexts = {ContextKind::file};
  QuickMultiChoice spec;
  // Each option meets a different condition. png is open to all files, avif needs ffmpeg, webp is
  // limited to files with the extension png, and tiff is switched off by default. For a.jpg
  // without ffmpeg only png is left; for a.png with ffmpeg it is png, avif and webp.
  spec.options = {
      QuickOption{"png", "option.png", "photo", true, std::nullopt, std::nullopt},
      QuickOption{"avif", "option.avif", std::nullopt, true, ExternalToolID::ffmpeg, std::nullopt},
      QuickOption{"webp", "option.webp", std::nullopt, true, std::nullopt, std::set<std::string>{"png"}},
      QuickOption{"tiff", "option.tiff", std::nullopt, false, std::nullopt, std::nullopt},
  };
  // The tail holds choices that follow the ordinary options. It is offered even when the enabled
  // ids do not name it, and it never becomes the direct choice.
  if (withTail) spec.tail = {QuickOption{"custom", "option.custom", std::nullopt, true, std::nullopt, std::nullopt}};
  spec.rememberable = rememberable;
  definition.parameterKind = ParameterKind::quick(spec);
  return definition;
}

TEST_F(MenuComposerTest, MultipleChoiceDirectOptionsAndRememberedBehaviour) {
  const std::string submenuPngCustom =
      R"(test.convert "action.test.convert" [arrow] {test.convert/png "option.png" [photo] -> test.convert(option:png); )"
      R"(test.convert/custom "option.custom" -> test.convert(option:custom)})";
  // A direct entry has no submenu. Its title joins the action and the option, so the user can see
  // what a click will run, and the option travels in the invocation.
  const std::string directPng = R"(test.convert "action.test.convert · option.png" [arrow] -> test.convert(option:png))";
  struct Row {
    const char* name;
    bool rememberable = true;
    bool withTail = true;
    QuickBehavior behavior;
    std::optional<std::string> lastOption;
    std::vector<std::string> enabledIDs;  // empty: the defaults
    const char* file = "/p/a.jpg";
    bool ffmpegInstalled = false;
    std::string expected;  // empty: no entry
  };
  // Filtering comes before the remembered or fixed choice: a choice that was filtered out leads
  // back to the submenu. If one option is left, it runs directly under the plain title. With only
  // avif enabled and ffmpeg missing, that is the tail's custom. With avif and webp enabled for
  // a.jpg and no tail, nothing is left and there is no entry. Enabling tiff before png still lists
  // png first, as the definition does.
  const Row rows[] = {
      {"ask: offered options and tail in a submenu", true, true, {}, {}, {}, "/p/a.jpg", false, submenuPngCustom},
      {"tool installed and extension fits: all offered", true, true, {}, {}, {}, "/p/a.png", true,
       R"(test.convert "action.test.convert" [arrow] {test.convert/png "option.png" [photo] -> test.convert(option:png); )"
       R"(test.convert/avif "option.avif" -> test.convert(option:avif); )"
       R"(test.convert/webp "option.webp" -> test.convert(option:webp); )"
       R"(test.convert/custom "option.custom" -> test.convert(option:custom)})"},
      {"remember: remembered option offered", true, true, QuickBehavior::rememberLast(), "png", {}, "/p/a.jpg", false,
       directPng},
      {"remember: nothing remembered", true, true, QuickBehavior::rememberLast(), {}, {}, "/p/a.jpg", false,
       submenuPngCustom},
      {"remember: remembered option needs a missing tool", true, true, QuickBehavior::rememberLast(), "avif", {},
       "/p/a.jpg", false, submenuPngCustom},
      {"remember: a tail option is never direct", true, true, QuickBehavior::rememberLast(), "custom", {}, "/p/a.jpg",
       false, submenuPngCustom},
      {"fixed option offered", true, true, QuickBehavior::fixed("png"), {}, {}, "/p/a.jpg", false, directPng},
      {"fixed option switched off", true, true, QuickBehavior::fixed("tiff"), {}, {}, "/p/a.jpg", false,
       submenuPngCustom},
      {"not rememberable ignores a fixed mode", false, true, QuickBehavior::fixed("png"), {}, {}, "/p/a.jpg", false,
       submenuPngCustom},
      {"one option left runs it under the plain title", true, false, {}, {}, {}, "/p/a.jpg", false,
       R"(test.convert "action.test.convert" [arrow] -> test.convert(option:png))"},
      {"only the tail left", true, true, {}, {}, {"avif"}, "/p/a.jpg", false,
       R"(test.convert "action.test.convert" [arrow] -> test.convert(option:custom))"},
      {"nothing left", true, false, {}, {}, {"avif", "webp"}, "/p/a.jpg", false, ""},
      {"enabled options in the definition's order", true, false, {}, {}, {"tiff", "png"}, "/p/a.jpg", false,
       R"(test.convert "action.test.convert" [arrow] {test.convert/png "option.png" [photo] -> test.convert(option:png); )"
       R"(test.convert/tiff "option.tiff" -> test.convert(option:tiff)})"},
  };
  for (const auto& row : rows) {
    const auto definition = convertAction(row.rememberable, row.withTail);
    ActionPreferences preferences;
    // Preferences are written only where the row asks for them, so the other rows run with
    // preferences that hold no record of this action, as for a user who changed nothing.
    if (!row.enabledIDs.empty()) preferences.quickSelections[definition.id].enabledOptionIDs = row.enabledIDs;
    if (row.behavior != QuickBehavior()) preferences.setBehavior(row.behavior, definition);
    if (row.lastOption) preferences.recordOption(*row.lastOption, definition.id);
    auto options = plainOptions();
    if (row.ffmpegInstalled) options.installedTools = {ExternalToolID::ffmpeg};

    const auto item = MenuComposer::item(definition, files({row.file}, FileKind::image), preferences, options);
    // item() returns an empty optional when there is nothing to offer. It is written as an empty
    // string here, which cannot clash with a real entry because those have at least an id.
    EXPECT_EQ(item ? describe(*item) : "", row.expected) << row.name;
  }
}

TEST_F(MenuComposerTest, DirectOptionIsOneOfTheOffered) {
  const auto definition = convertAction(true, true);
  // Holds png alone, so the other options count as not offered although the definition has them.
  const std::vector<QuickOption> offered{std::get<QuickMultiChoice>(*definition.parameterKind.quickSpec()).options[0]};
  ActionPreferences preferences;
  EXPECT_EQ(MenuComposer::directOption(definition, offered, preferences), nullptr);
  preferences.setBehavior(QuickBehavior::rememberLast(), definition);
  preferences.recordOption("png", definition.id);
  // The addresses are compared: the result points into the list that was passed in, not into the
  // definition. It is valid only as long as that list is neither destroyed nor changed.
  EXPECT_EQ(MenuComposer::directOption(definition, offered, preferences), &offered[0]);
  // webp is now the remembered option but is not in the offered list, so there is no direct
  // option. The earlier png is not used in its place.
  preferences.recordOption("webp", definition.id);
  EXPECT_EQ(MenuComposer::directOption(definition, offered, preferences), nullptr);
}

// MARK: Submenus of locations, applications and templates

TEST_F(MenuComposerTest, SubmenuKinds) {
  const auto& registry = ActionRegistry::builtIn();
  auto options = plainOptions();
  options.locations = {LocationChoice{kLocationID, "Projects"}};
  options.newFileTemplates = {TemplateChoice{"md", "template.md", "doc.text"}};
  const ActionPreferences preferences;
  const auto archive = files({"/p/a.zip"}, FileKind::archive);
  const auto loc = kLocationID.string();

  // Gives the entry as text, or an empty string when there is none. The result of find() is used
  // unchecked, so only ids of built-in actions may be passed.
  auto compose = [&](const char* id, const PalvexContext& context, const MenuComposeOptions& with) {
    const auto item = MenuComposer::item(*registry.find(ActionID(id)), context, preferences, with);
    return item ? describe(*item) : std::string();
  };

  // The order is fixed: leading options, then the favourites, then "other". A favourite is named
  // by its UUID and carries a location, while the entries around it carry an option. The handler
  // can thus tell a chosen folder from a request to ask for one.
  EXPECT_EQ(compose("archive.extractTo", archive, options),
            R"(archive.extractTo "action.archive.extractTo" [arrow.down.doc] {)"
            R"(archive.extractTo/here "option.extract.here" [arrow.down.doc] -> archive.extractTo(option:here); )"
            R"(archive.extractTo/sameFolder "option.extract.sameFolder" [folder.badge.plus] -> archive.extractTo(option:sameFolder); )"
            R"(archive.extractTo/)" + loc + R"( "Projects" [folder] -> archive.extractTo(location:)" + loc + "); " +
            R"(archive.extractTo/other "menu.location.other" -> archive.extractTo(option:other)})");
  // This action lists favourites alone, with no leading options and no "other" at the end.
  EXPECT_EQ(compose("background.openFavorite", kBackground, options),
            R"(background.openFavorite "action.background.openFavorite" [folder] {background.openFavorite/)" + loc +
                R"( "Projects" [folder] -> background.openFavorite(location:)" + loc + ")}");
  // The two fixed choices come before the templates. A template's id is passed as an option, the
  // same way as "custom", so the handler tells them apart by value.
  EXPECT_EQ(compose("background.newFile", kBackground, options),
            R"(background.newFile "action.background.newFile" [doc.badge.plus] {)"
            R"(background.newFile/custom "menu.newFile.custom" -> background.newFile(option:custom); )"
            R"(background.newFile/fromTemplate "menu.newFile.fromTemplate" -> background.newFile(option:fromTemplate); )"
            R"(background.newFile/md "template.md" [doc.text] -> background.newFile(option:md)})");
  // No applications callback is set yet, so the submenu comes down to its "other" entry instead of
  // vanishing.
  EXPECT_EQ(compose("file.openWith", archive, options),
            R"(file.openWith "action.file.openWith" [square.grid.2x2] {)"
            R"(file.openWith/other "menu.application.other" -> file.openWith(option:other)})");

  auto withApps = options;
  std::vector<FileURL> askedFor;
  // The callback notes which files it was asked about. Together with the check below, this shows
  // that the selection reaches it and not just that its answer is listed, in the order given.
  withApps.applications = [&](ApplicationSource, const PalvexContext& context) {
    askedFor = context.urls();
    return std::vector<ApplicationChoice>{{"org.example.Viewer", "Viewer"}, {"org.example.Tool", "Tool"}};
  };
  EXPECT_EQ(compose("file.openWith", archive, withApps),
            R"(file.openWith "action.file.openWith" [square.grid.2x2] {)"
            R"(file.openWith/org.example.Viewer "Viewer" -> file.openWith(application:org.example.Viewer); )"
            R"(file.openWith/org.example.Tool "Tool" -> file.openWith(application:org.example.Tool); )"
            R"(file.openWith/other "menu.application.other" -> file.openWith(option:other)})");
  EXPECT_EQ(askedFor, archive.urls());

  // Without favourites: the favourites-only entry disappears, location entries keep leading options and "other".
  auto noLocations = options;
  noLocations.locations.clear();
  // With no favourites there is nothing to choose from, so the entry is left out rather than shown
  // with an empty submenu. Copy To remains, because "other" still lets the user pick a folder.
  EXPECT_EQ(compose("background.openFavorite", kBackground, noLocations), "");
  EXPECT_EQ(compose("file.copyTo", archive, noLocations),
            R"(file.copyTo "action.file.copyTo" [tray.and.arrow.down] {)"
            R"(file.copyTo/other "menu.location.other" -> file.copyTo(option:other)})");
  // The composer leaves open-with and script-action placeholders to the group walk.
  EXPECT_EQ(compose("open.terminal", kBackground, options), "");
  EXPECT_EQ(compose("extensions.customActions", kBackground, options), "");
}

TEST_F(MenuComposerTest, TitlesFollowTheSelectionAndIconsCanBeOff) {
  const auto& registry = ActionRegistry::builtIn();
  const ActionPreferences preferences;
  auto options = plainOptions();
  // This action has a second name for several files. One path gives the first title and two paths
  // give the batch title, with the same definition and options.
  const auto& upscale = *registry.find("image.upscale");
  EXPECT_EQ(MenuComposer::item(upscale, files({"/p/a.png"}, FileKind::image), preferences, options)->title,
            "action.image.upscale");
  EXPECT_EQ(MenuComposer::item(upscale, files({"/p/a.png", "/p/b.png"}, FileKind::image), preferences, options)->title,
            "action.image.batchUpscale");

  // Locations, templates and collapsing are set as well, so that the model also holds nested
  // entries and the "more" entry, which are built separately and must drop their symbols too.
  options.showIcons = false;
  options.locations = {LocationChoice{kLocationID, "Projects"}};
  options.newFileTemplates = {TemplateChoice{"md", "template.md", "doc.text"}};
  options.collapseRarelyUsed = true;
  const auto model = MenuComposer::compose(files({"/p/a.png"}, FileKind::image), DefaultMenuConfiguration::make(),
                                           preferences, registry, options);
  // An empty menu would pass the loops below without a single check.
  ASSERT_FALSE(model.isEmpty());
  // A std::function because the lambda calls itself, which a variable declared with auto could not
  // do in its own initialiser. It goes down through submenus at every depth.
  std::function<void(const MenuItemModel&)> check = [&](const MenuItemModel& item) {
    EXPECT_FALSE(item.symbol) << item.id;
    for (const auto& sub : item.submenu) check(sub);
  };
  for (const auto& section : model.sections)
    for (const auto& item : section.items) check(item);
}

// MARK: Companion suffix

TEST_F(MenuComposerTest, MissingCompanionGetsTheSuffix) {
  const auto& registry = ActionRegistry::builtIn();
  ActionPreferences preferences;
  auto options = plainOptions();
  const auto archive = files({"/p/a.zip"}, FileKind::archive);
  const auto& open = *registry.find("archive.openWithFendra");

  EXPECT_EQ(MenuComposer::item(open, archive, preferences, options)->title, "action.archive.openWithFendra");
  // Some companion is missing, but not the one this action needs, so the title stays as it is. The
  // action depends on "bundlet", which the next step reports as missing.
  options.missingCompanions = {"glimlet"};
  EXPECT_EQ(MenuComposer::item(open, archive, preferences, options)->title, "action.archive.openWithFendra");
  options.missingCompanions = {"bundlet"};
  const auto item = MenuComposer::item(open, archive, preferences, options);
  // Only the title changes. The entry keeps its symbol and its invocation, so it can still be
  // clicked while the companion is absent.
  EXPECT_EQ(describe(*item),
            R"(archive.openWithFendra "action.archive.openWithFendra · menu.companion.notInstalled" [archivebox] )"
            R"(-> archive.openWithFendra)");

  // With a fixed option the suffix comes before the option's title.
  const auto& protect = *registry.find("app.protectWithLockwell");
  // The registry's definition is constant, so a changed copy is used. It has to be rememberable,
  // since a fixed behaviour is ignored otherwise and the option's title would not be joined to the
  // entry.
  auto spec = std::get<QuickMultiChoice>(*protect.parameterKind.quickSpec());
  spec.rememberable = true;
  auto rememberable = protect;
  rememberable.parameterKind = ParameterKind::quick(spec);
  preferences.setBehavior(QuickBehavior::fixed("isolate"), rememberable);
  options.missingCompanions = {"lockwell"};
  // Three parts joined in this order: action, suffix, option. The suffix belongs to the action, so
  // it stays next to its name.
  EXPECT_EQ(MenuComposer::item(rememberable, files({"/p/A.app"}, FileKind::application), preferences, options)->title,
            "action.app.protectWithLockwell · menu.companion.notInstalled · option.protect.isolate");
}

// MARK: Open-with candidates

OpenApp terminal(const char* bundle, const char* name, bool enabled = true, bool installed = true) {
  // By default this builds an app that open.terminal accepts for a folder. Passing false for one
  // of the two flags gives an app that must be left out for that reason alone.
  OpenApp app;
  app.bundleIdentifier = bundle;
  app.displayName = name;
  app.role = OpenAppRole::terminal;
  app.scope = OpenAppScope::foldersOnly();
  app.isEnabled = enabled;
  app.isInstalled = installed;
  return app;
}

TEST_F(MenuComposerTest, OpenWithCandidates) {
  const auto& registry = ActionRegistry::builtIn();
  // The action under test sits between two ordinary ones, so the expected lists also show that
  // candidates appear at its place and not at the end of the group.
  const auto configuration =
      configurationOf(MenuScene::background(), {groupOf(MenuGroup::operations, {"background.copyPath", "open.terminal",
                                                                                  "background.addToFavorites"})});
  OpenApp editor = terminal("org.example.Editor", "Editor");
  editor.role = OpenAppRole::editor;
  // None of these may show up: one is switched off, one is not installed and one has the editor
  // role.
  const std::vector<OpenApp> noise{terminal("org.example.Off", "Off", false), terminal("org.example.Gone", "Gone", true, false),
                                   editor};
  const std::vector<OpenApp> terminals{terminal("org.example.A", "Alpha"), terminal("org.example.B", "Beta"),
                                       terminal("org.example.C", "Gamma")};
  const std::string copy = R"(background.copyPath "action.background.copyPath" [doc.on.doc] -> background.copyPath)";
  const std::string add =
      R"(background.addToFavorites "action.background.addToFavorites" [folder.badge.plus] -> background.addToFavorites)";
  auto inlineEntry = [](const char* bundle, const char* name) {
    // An inline entry stands without its parent, so its title has to name the action and the app.
    // In test mode that reads "action.open.in(Alpha)". Inside a submenu the app's name alone is
    // enough.
    return std::string("open.terminal/") + bundle + " \"action.open.in(" + name +
           ")\" [terminal] -> open.terminal(application:" + bundle + ")";
  };

  // The index is the number of candidates. None leaves no trace of the action, one or two become
  // entries of their own, and three are gathered in a submenu under the action's plain title.
  const std::vector<std::vector<std::string>> expected{
      {copy, add},
      {copy, inlineEntry("org.example.A", "Alpha"), add},
      {copy, inlineEntry("org.example.A", "Alpha"), inlineEntry("org.example.B", "Beta"), add},
      {copy,
       R"(open.terminal "action.open.terminal" [terminal] {)"
       R"(open.terminal/org.example.A "Alpha" -> open.terminal(application:org.example.A); )"
       R"(open.terminal/org.example.B "Beta" -> open.terminal(application:org.example.B); )"
       R"(open.terminal/org.example.C "Gamma" -> open.terminal(application:org.example.C)})",
       add},
  };
  for (std::size_t count = 0; count <= 3; ++count) {
    auto options = plainOptions();
    options.openApps.apps = noise;
    // The first count terminals go in after the first unsuitable app, so unsuitable ones stand on
    // both sides of them. The candidates must keep their order. With a count of zero the range is
    // empty and nothing is inserted.
    options.openApps.apps.insert(options.openApps.apps.begin() + 1, terminals.begin(), terminals.begin() + count);
    const auto model = MenuComposer::compose(kBackground, configuration, {}, registry, options);
    ASSERT_EQ(model.sections.size(), 1u);
    EXPECT_EQ(describe(model.sections[0].items), expected[count]) << count << " candidates";
  }

  // A selection of several files never gets candidates.
  auto options = plainOptions();
  // Role and scope are as wide as they can be here, so the number of files is the only thing that
  // differs between the two calls below: one file gives one entry, two files give none.
  OpenApp anything = terminal("org.example.Any", "Any");
  anything.role = OpenAppRole::app;
  anything.scope = OpenAppScope::anything();
  options.openApps.apps = {anything};
  const auto& openApp = *registry.find("open.app");
  EXPECT_EQ(MenuComposer::openAppItems(openApp, OpenAppQuery::launchers, files({"/p/a.txt"}, FileKind::generic), options)
                .size(),
            1u);
  EXPECT_TRUE(
      MenuComposer::openAppItems(openApp, OpenAppQuery::launchers, files({"/p/a.txt", "/p/b.txt"}, FileKind::generic),
                                 options)
          .empty());
}

// MARK: Script actions

ActionDefinition scriptAction(const char* uuid, const char* name, std::set<ContextKind> contexts) {
  ActionDefinition definition;
  // The "custom." prefix keeps script actions apart from built-in ids. The user's name for the
  // script goes in as the name key; having no entry in the table, it is shown as it stands.
  definition.id = ActionID(std::string("custom.") + uuid);
  definition.nameKey = name;
  definition.symbol = "terminal";
  definition.contexts = std::move(contexts);
  definition.group = MenuGroup::extensions;
  return definition;
}

TEST_F(MenuComposerTest, CustomActionsInlineAndAsSubmenu) {
  const auto first = scriptAction("11111111-1111-4111-8111-111111111111", "Zip It", {ContextKind::file});
  const auto folderOnly = scriptAction("22222222-2222-4222-8222-222222222222", "Folder Job", {ContextKind::folder});
  const auto second = scriptAction("33333333-3333-4333-8333-333333333333", "Äpfel & Birnen", {ContextKind::file});
  // The script actions join the built-in ones in one registry, and their order there is the order
  // in which they are listed later.
  const auto registry = ActionRegistry::builtIn().merging({first, folderOnly, second});
  const auto scene = MenuScene::file(FileKind::generic, SelectionMode::single);
  const auto configuration = configurationOf(
      scene, {groupOf(MenuGroup::extensions, {"extensions.screenshot", "extensions.customActions", "file.info"})});
  const auto context = files({"/p/notes.txt"}, FileKind::generic);
  auto options = plainOptions();
  // Hiding the screenshot action takes out the placement ahead of the placeholder, so the group
  // starts with the script actions.
  options.hiddenActions = {"extensions.screenshot"};

  const std::string zip = R"(custom.11111111-1111-4111-8111-111111111111 "Zip It" [terminal] -> )"
                          R"(custom.11111111-1111-4111-8111-111111111111)";
  const std::string apples = R"(custom.33333333-3333-4333-8333-333333333333 "Äpfel & Birnen" [terminal] -> )"
                             R"(custom.33333333-3333-4333-8333-333333333333)";
  const std::string info = R"(file.info "action.file.info" [info.circle] -> file.info)";

  // Fresh preferences gather the script actions in a submenu under the placeholder's title. The
  // folder job is missing from it because its contexts do not include files.
  ActionPreferences preferences;
  auto model = MenuComposer::compose(context, configuration, preferences, registry, options);
  ASSERT_EQ(model.sections.size(), 1u);
  EXPECT_EQ(describe(model.sections[0].items),
            (std::vector<std::string>{
                R"(extensions.customActions "action.extensions.customActions" [gearshape] {)" + zip + "; " + apples + "}",
                info}));

  // The setting is stored under the placeholder's id, not under that of a script action. Inline,
  // the placeholder itself disappears and its actions take its place ahead of file.info.
  preferences.setCustomActionsInline(true, "extensions.customActions");
  model = MenuComposer::compose(context, configuration, preferences, registry, options);
  EXPECT_EQ(describe(model.sections[0].items), (std::vector<std::string>{zip, apples, info}));

  // No script action fits: nothing, inline or not.
  const auto folderModel = [&](const ActionPreferences& with) {
    // The registry here knows only the folder job, while the selection holds two images. Both ways
    // of showing script actions must then give an empty list, so that no submenu without content
    // appears.
    return MenuComposer::customActionItems(*registry.find("extensions.customActions"),
                                           files({"/p/a.png", "/p/b.png"}, FileKind::image), with,
                                           ActionRegistry::builtIn().merging({folderOnly}), options);
  };
  EXPECT_TRUE(folderModel(preferences).empty());
  EXPECT_TRUE(folderModel(ActionPreferences()).empty());

  // A script action placed on its own is a plain entry, listed besides the placeholder's entries.
  const auto own = configurationOf(scene, {groupOf(MenuGroup::extensions, {first.id.rawValue().c_str()})});
  // The group no longer holds the placeholder, so the second script action stays out although it
  // fits the file as well.
  model = MenuComposer::compose(context, own, preferences, registry, options);
  EXPECT_EQ(describe(model.sections[0].items), (std::vector<std::string>{zip}));
}

// MARK: Collapsing rarely used entries

TEST_F(MenuComposerTest, CollapseRarelyUsedTable) {
  const auto options = plainOptions();
  // Taken from the options rather than written as a number, so the edge case below follows if the
  // length of the window changes.
  const auto window = MenuComposeOptions::rarelyUsedWindow;
  struct Row {
    const char* name;
    std::vector<std::string> entries;  // "---" makes a separator
    std::vector<std::pair<std::string, Date::duration>> usedAgo;
    std::vector<std::string> visible;
    std::vector<std::string> more;  // empty: unchanged
  };
  // The first five entries stay whatever their use: a1, last used 400 days ago, is still there.
  // From the sixth on, an entry stays only if it was used within the window, and the others move
  // to "more". If only one would move, nothing changes, as "more" would take up the same room. Use
  // is looked up under the full id, so a record for open.app does not count for
  // open.app/org.example.A.
  const Row rows[] = {
      {"six entries never collapse", {"a1", "a2", "a3", "a4", "a5", "a6"}, {}, {}, {}},
      {"a single rarely used entry stays",
       {"a1", "a2", "a3", "a4", "a5", "a6", "a7"},
       {{"a6", 24h}},
       {},
       {}},
      {"recent entries stay in place",
       {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"},
       {{"a7", 24h}, {"a1", 24h * 400}},
       {"a1", "a2", "a3", "a4", "a5", "a7"},
       {"a6", "a8"}},
      {"the window's edge counts as recent, the future too",
       {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9"},
       {{"a6", window}, {"a7", window + 1s}, {"a8", -24h}},
       {"a1", "a2", "a3", "a4", "a5", "a6", "a8"},
       {"a7", "a9"}},
      {"separators stay visible",
       {"a1", "a2", "a3", "a4", "a5", "---", "a7", "a8"},
       {},
       {"a1", "a2", "a3", "a4", "a5", "---"},
       {"a7", "a8"}},
      {"an entry with a suffix is never recent",
       {"a1", "a2", "a3", "a4", "a5", "open.app/org.example.A", "open.app", "a8"},
       {{"open.app", 1h}},
       {"a1", "a2", "a3", "a4", "a5", "open.app"},
       {"open.app/org.example.A", "a8"}},
  };
  for (const auto& row : rows) {
    std::vector<MenuItemModel> entries;
    for (const auto& id : row.entries) {
      if (id == "---") {
        entries.push_back(MenuItemModel::separator(id));
      } else {
        MenuItemModel item;
        item.id = id;
        item.title = id;
        entries.push_back(item);
      }
    }
    ActionPreferences preferences;
    // A negative age puts the use after now, as happens when the clock was set back. Such a use
    // counts as recent.
    for (const auto& [id, ago] : row.usedAgo) preferences.recordUse(ActionID(id), options.now - ago);

    const auto result = MenuComposer::collapseRarelyUsed(entries, MenuGroup::typed, preferences, options);
    if (row.more.empty()) {
      // The whole entries are compared, not just their ids, so an unchanged list must be unchanged
      // in every field.
      EXPECT_EQ(result, entries) << row.name;
      continue;
    }
    auto expectedVisible = row.visible;
    // The new entry goes last and takes its id from the group, here "typed.more", so two collapsed
    // groups in one menu do not share an id.
    expectedVisible.push_back("typed.more");
    EXPECT_EQ(ids(result), expectedVisible) << row.name;
    EXPECT_EQ(result.back().title, "menu.more");
    EXPECT_EQ(result.back().symbol, "ellipsis.circle");
    // It only opens its submenu; with an invocation, a click on it would run something.
    EXPECT_FALSE(result.back().invocation);
    EXPECT_EQ(ids(result.back().submenu), row.more) << row.name;
  }
}

TEST_F(MenuComposerTest, ComposeCollapsesEveryGroupButExtensions) {
  const auto& registry = ActionRegistry::builtIn();
  const auto scene = MenuScene::file(FileKind::image, SelectionMode::single);
  auto configuration = DefaultMenuConfiguration::make();
  // Eight entries in the extensions group too.
  configuration.setGroups({configuration.groups(scene)[0], configuration.groups(scene)[1],
                           groupOf(MenuGroup::extensions, {"file.copyPath", "file.copyName", "file.info", "image.ocr",
                                                           "image.readQRCode", "image.compress", "image.crop",
                                                           "image.stripMetadata"})},
                          scene);
  auto options = plainOptions();
  options.collapseRarelyUsed = true;
  options.showIcons = false;
  ActionPreferences preferences;
  // image.ocr is the ninth entry of the typed group, well past the five that always stay, so its
  // place in the visible part depends on this record alone.
  preferences.recordUse("image.ocr", options.now - 24h);

  const auto model =
      MenuComposer::compose(files({"/p/a.png"}, FileKind::image), configuration, preferences, registry, options);
  // Later checks index the sections directly, so their number has to be right before the test goes
  // on.
  ASSERT_EQ(model.sections.size(), 3u);
  // Common: copy path, copy name, copy to, move to, open with, info; open-with applications have no candidates.
  EXPECT_EQ(ids(model.sections[0].items),
            (std::vector<std::string>{"file.copyPath", "file.copyName", "file.copyTo", "file.moveTo", "file.openWith",
                                      "file.info"}));
  // The group has twelve entries: five stay by position, image.ocr stays because of its recent
  // use, and the other six move to "more". rename.smart is among them because these options do not
  // hide it.
  EXPECT_EQ(ids(model.sections[1].items),
            (std::vector<std::string>{"image.compress", "image.resize", "image.crop", "image.removeBackground",
                                      "image.upscale", "image.ocr", "typed.more"}));
  EXPECT_EQ(ids(model.sections[1].items.back().submenu),
            (std::vector<std::string>{"image.convert", "image.rotate", "image.stripMetadata", "image.readQRCode",
                                      "image.toPDF", "rename.smart"}));
  // The "more" entry is made during collapsing rather than from a definition, so the icon setting
  // has to be respected there separately.
  EXPECT_FALSE(model.sections[1].items.back().symbol);
  // Eight entries, none of them recent apart from image.ocr, would collapse in any other group;
  // here all of them must remain.
  EXPECT_EQ(model.sections[2].items.size(), 8u);
}

// MARK: Walking the configuration

TEST_F(MenuComposerTest, PlacementsThatLeaveNoEntry) {
  const auto& registry = ActionRegistry::builtIn();
  const auto scene = MenuScene::file(FileKind::generic, SelectionMode::single);
  auto configuration = configurationOf(
      scene, {groupOf(MenuGroup::typed, {"no.such.action", "archive.joinWithFendra", "document.toPDF"}),
              groupOf(MenuGroup::common, {"file.copyName", "file.hash", "file.info", "rename.batch"})});
  // Switched off for this scene in the configuration, whereas file.hash below is hidden through
  // the options. Both routes must keep an entry out.
  configuration.setEnabled(false, "file.info", scene);
  auto options = plainOptions();
  options.hiddenActions = {"file.hash"};
  const auto context = files({"/p/report.docx"}, FileKind::generic);

  auto model = MenuComposer::compose(context, configuration, {}, registry, options);
  // Typed: unknown action, the ".001" join does not fit the file, convert to PDF does (and then hidden).
  ASSERT_EQ(model.sections.size(), 2u);
  // Sections follow the order of the configuration, which puts the typed group first here.
  EXPECT_EQ(model.sections[0].group, MenuGroup::typed);
  EXPECT_EQ(ids(model.sections[0].items), (std::vector<std::string>{"document.toPDF"}));
  EXPECT_EQ(ids(model.sections[1].items), (std::vector<std::string>{"file.copyName"}));

  // This was the last entry of the typed group. The whole section has to go with it, otherwise a
  // title or a divider could appear with nothing beneath it.
  options.hiddenActions.insert("document.toPDF");
  model = MenuComposer::compose(context, configuration, {}, registry, options);
  ASSERT_EQ(model.sections.size(), 1u);
  EXPECT_EQ(model.sections[0].group, MenuGroup::common);

  // The configuration only covers the file scene, so the background has no groups. The second
  // check is the stricter one: isEmpty() would also accept sections that hold no items.
  EXPECT_TRUE(MenuComposer::compose(kBackground, configuration, {}, registry, options).isEmpty());
  EXPECT_TRUE(MenuComposer::compose(kBackground, configuration, {}, registry, options).sections.empty());
}

TEST_F(MenuComposerTest, DefaultBackgroundMenu) {
  auto options = plainOptions();
  options.locations = {LocationChoice{kLocationID, "Projects"}};
  // A single terminal and no editor: the terminal is shown inline and open.editor leaves nothing
  // behind.
  options.openApps.apps = {terminal("org.example.A", "Alpha")};
  const auto model = MenuComposer::compose(kBackground, DefaultMenuConfiguration::make(), {},
                                           ActionRegistry::builtIn(), options);
  ASSERT_EQ(model.sections.size(), 2u);
  // Seven of the eight default placements give an entry, in the order of the configuration. In the
  // second section the script placeholder is gone because the built-in registry has no script
  // actions.
  EXPECT_EQ(ids(model.sections[0].items),
            (std::vector<std::string>{"background.newFile", "open.terminal/org.example.A", "background.copyPath",
                                      "background.openFavorite", "background.addToFavorites", "background.hideAll",
                                      "background.unhideAll"}));
  EXPECT_EQ(ids(model.sections[1].items), (std::vector<std::string>{"extensions.screenshot"}));
}

TEST(MenuModel, EmptinessAndFlatItems) {
  auto item = [](const char* id) {
    MenuItemModel made;
    made.id = id;
    made.title = id;
    // Each entry gets a child named after it, such as a/x, which lets the test tell whether
    // submenus are followed and compared.
    made.submenu = {MenuItemModel{std::string(id) + "/x", "x", {}, {}, {}, false}};
    return made;
  };
  // A model is empty when none of its sections has an item, whether there are no sections or only
  // bare ones. A separator on its own counts as an item, so it makes the model non-empty.
  EXPECT_TRUE(MenuModel{}.isEmpty());
  EXPECT_TRUE((MenuModel{{MenuSectionModel{MenuGroup::common, {}}, MenuSectionModel{MenuGroup::typed, {}}}}.isEmpty()));
  EXPECT_FALSE((MenuModel{{MenuSectionModel{MenuGroup::common, {MenuItemModel::separator("s")}}}}.isEmpty()));

  const MenuModel model{{MenuSectionModel{MenuGroup::common, {item("a"), item("b")}},
                         MenuSectionModel{MenuGroup::typed, {item("c")}}}};
  // The items of all sections come in one list, in section order. The children a/x, b/x and c/x
  // are missing from it, so a caller who needs them has to go into the submenus.
  EXPECT_EQ(ids(model.flatItems()), (std::vector<std::string>{"a", "b", "c"}));

  // Only a title inside the submenu differs. The entries must still compare as unequal, or a
  // change below the top level would go unnoticed in the comparisons of whole entries.
  auto changed = item("a");
  changed.submenu[0].title = "y";
  EXPECT_NE(changed, item("a"));
}

}  // namespace
}  // namespace palvex
