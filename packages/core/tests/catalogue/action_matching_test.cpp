// Action identifiers, quick options, the scene and context matching rules, and the registry.

#include <gtest/gtest.h>

#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/catalogue/BuiltInActions.hpp"
#include "palvex/core/catalogue/ExternalTool.hpp"

namespace palvex {
namespace {

// Builds the smallest action the matching and registry tests need; a test then changes single
// fields on the result before using it. The name key is derived from the identifier, so
// "image.upscale" gets "action.image.upscale", which the name key test relies on. Leaving out the
// kinds gives an empty set, which does not restrict the action to any kind.
ActionDefinition definition(ActionID id, std::set<ContextKind> contexts, std::set<FileKind> kinds = {},
                            SelectionSupport selection = SelectionSupport::any) {
  ActionDefinition made;
  made.id = id;
  made.nameKey = "action." + id.rawValue();
  made.symbol = "gear";
  made.contexts = std::move(contexts);
  made.fileKinds = std::move(kinds);
  made.selection = selection;
  return made;
}

// Each call draws a random identifier, so two script actions with equal scopes are still separate
// registry entries. The merging test depends on this for its x and y.
ActionDefinition scriptAction(FileTypeScope scope) {
  auto made = definition(ActionID::custom(UUID::random()), {ContextKind::file});
  made.fileTypes = std::move(scope);
  return made;
}

PalvexContext files(std::vector<FileURL> urls, FileKind kind) {
  // The count is read in its own statement because the next one moves the list away. One URL gives
  // a single selection; any other count, zero included, gives multiple.
  const auto selection = urls.size() == 1 ? SelectionMode::single : SelectionMode::multiple;
  return PalvexContext::files(std::move(urls), kind, selection);
}

MenuScene fileScene(FileKind kind, SelectionMode mode) { return MenuScene::file(kind, mode); }

TEST(ActionIDTest, CustomIdentifiers) {
  // The UUID is parsed from lower case but written in upper case, so the raw value is the same
  // however the input was spelled.
  const auto id = ActionID::custom(*UUID::parse("0f8fad5b-d9cb-469f-a165-70867728950e"));
  EXPECT_EQ(id.rawValue(), "custom.0F8FAD5B-D9CB-469F-A165-70867728950E");
  EXPECT_TRUE(id.isCustom());
  // The prefix alone decides: nothing has to follow the dot, but the dot must be there and the
  // letter case must match.
  EXPECT_TRUE(ActionID("custom.").isCustom());
  EXPECT_FALSE(ActionID("Custom.x").isCustom());
  EXPECT_FALSE(ActionID("customx").isCustom());
  EXPECT_EQ(Json(ActionID("image.convert")).dump(), R"("image.convert")");
  // Decoding takes any JSON string without checking that such an action exists; only a value of
  // another type, such as a number, throws.
  EXPECT_EQ(parseJson(R"("anything at all")").get<ActionID>(), ActionID("anything at all"));
  EXPECT_THROW(parseJson("3").get<ActionID>(), DecodingError);
}

TEST(ActionModelTest, RawValues) {
  // Lookups match the exact spelling. An unknown value gives nullopt here, while decoding the same
  // value from JSON throws.
  EXPECT_EQ(menuGroupFromRawValue("typed"), MenuGroup::typed);
  EXPECT_EQ(menuGroupFromRawValue("Typed"), std::nullopt);
  EXPECT_EQ(menuGroupFromRawValue(""), std::nullopt);
  EXPECT_THROW(parseJson(R"("Typed")").get<MenuGroup>(), DecodingError);
  EXPECT_EQ(complexUIKindFromRawValue("cropWindow"), ComplexUIKind::cropWindow);
  EXPECT_EQ(complexUIKindFromRawValue("crop"), std::nullopt);
  EXPECT_TRUE(supports(SelectionSupport::any, SelectionMode::multiple));
  EXPECT_FALSE(supports(SelectionSupport::single, SelectionMode::multiple));
  EXPECT_FALSE(supports(SelectionSupport::multiple, SelectionMode::single));
}

TEST(QuickOptionTest, AppliesBySourceExtensions) {
  // As built, the option has no list of source extensions and so applies to whatever files are
  // selected.
  QuickOption option{"x", "option.x", std::nullopt, true, std::nullopt, std::nullopt};
  const std::vector<FileURL> markdown{FileURL::path("/a.MD"), FileURL::path("/b.md")};
  const std::vector<FileURL> withText{FileURL::path("/a.md"), FileURL::path("/c.txt")};
  const std::vector<FileURL> withBare{FileURL::path("/a.md"), FileURL::path("/README")};
  EXPECT_TRUE(option.applies(withText));
  // With a list set, every file must have a listed extension, compared without regard to case:
  // "/a.MD" passes for "md", while one "/c.txt" or a bare "/README" refuses the whole selection.
  // No files at all still pass, as none fails.
  option.sourceExtensions = std::set<std::string>{"md"};
  EXPECT_TRUE(option.applies(markdown));
  EXPECT_FALSE(option.applies(withText));
  EXPECT_FALSE(option.applies(withBare));
  EXPECT_TRUE(option.applies({}));
  // An empty list is not the same as no list: it matches no extension, so any file is refused, and
  // only the empty selection still applies.
  option.sourceExtensions = std::set<std::string>{};
  EXPECT_FALSE(option.applies(markdown));
  EXPECT_TRUE(option.applies({}));
}

TEST(ActionMatchingTest, NameKeyForScene) {
  auto action = definition("image.upscale", {ContextKind::finderBackground, ContextKind::file});
  // The second key is used only for a multiple file selection. The background and a single file
  // keep the ordinary key, and so does a multiple selection once the second key is reset.
  action.multipleNameKey = "action.image.batchUpscale";
  EXPECT_EQ(action.nameKeyFor(MenuScene::background()), "action.image.upscale");
  EXPECT_EQ(action.nameKeyFor(fileScene(FileKind::image, SelectionMode::single)), "action.image.upscale");
  EXPECT_EQ(action.nameKeyFor(fileScene(FileKind::image, SelectionMode::multiple)), "action.image.batchUpscale");
  action.multipleNameKey.reset();
  EXPECT_EQ(action.nameKeyFor(fileScene(FileKind::image, SelectionMode::multiple)), "action.image.upscale");
}

TEST(ActionMatchingTest, SceneRules) {
  const auto backgroundImages = definition("t.bg", {ContextKind::finderBackground}, {FileKind::image});
  const auto imagesOnly = definition("t.img", {ContextKind::file}, {FileKind::image});
  // The two rules contradict each other on purpose: selection asks for one file and fileSelection
  // for several, so the results show which of them decides in a file scene.
  auto multipleInFiles = definition("t.sel", {ContextKind::file}, {}, SelectionSupport::single);
  multipleInFiles.fileSelection = SelectionSupport::multiple;
  const auto scriptImages = scriptAction(FileTypeScope{{FileKind::image}, {}});
  const auto scriptMarkdown = scriptAction(FileTypeScope{{}, {"md"}});

  // The action is held by reference, so the definitions above must outlive the table. The name is
  // printed when a case fails.
  struct Case {
    const char* name;
    const ActionDefinition& action;
    MenuScene scene;
    bool expected;
  };
  // A scene carries a kind and a selection mode but no file names. A generic multiple selection
  // may therefore contain images and passes for a script limited to images, while one generic file
  // does not. An action limited by its own file kinds gets no such allowance. An extension scope
  // cannot be judged here and passes in every file scene.
  const Case cases[] = {
      {"kinds are not consulted in the background", backgroundImages, MenuScene::background(), true},
      {"background-only action in a folder", backgroundImages, MenuScene::folder(), false},
      {"background-only action on images", backgroundImages, fileScene(FileKind::image, SelectionMode::single), false},
      {"image action on images", imagesOnly, fileScene(FileKind::image, SelectionMode::multiple), true},
      {"image action on a mixed selection", imagesOnly, fileScene(FileKind::generic, SelectionMode::multiple), false},
      {"file selection replaces selection", multipleInFiles, fileScene(FileKind::pdf, SelectionMode::multiple), true},
      {"file selection refuses single", multipleInFiles, fileScene(FileKind::pdf, SelectionMode::single), false},
      {"script images on a mixed selection", scriptImages, fileScene(FileKind::generic, SelectionMode::multiple), true},
      {"script images on one generic file", scriptImages, fileScene(FileKind::generic, SelectionMode::single), false},
      {"script images on a video", scriptImages, fileScene(FileKind::video, SelectionMode::single), false},
      {"script images on an image", scriptImages, fileScene(FileKind::image, SelectionMode::single), true},
      {"script extensions pass every file scene", scriptMarkdown, fileScene(FileKind::audio, SelectionMode::single), true},
      {"script actions stay out of folders", scriptMarkdown, MenuScene::folder(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.action.supports(c.scene), c.expected) << c.name;

  // Covers the scenes without files: an action for the background alone must match there and
  // nowhere else, whatever its file kinds.
  for (const auto& scene : MenuScene::allCases()) {
    if (scene.isFile()) continue;
    const auto context = scene.isBackground() ? ContextKind::finderBackground : ContextKind::folder;
    EXPECT_EQ(backgroundImages.supports(scene), context == ContextKind::finderBackground) << scene.key();
  }
}

TEST(ActionMatchingTest, ContextRules) {
  const auto scriptImages = scriptAction(FileTypeScope{{FileKind::image}, {}});
  const auto scriptMarkdown = scriptAction(FileTypeScope{{}, {"md"}});
  auto pdfOnly = definition("t.pdf", {ContextKind::file});
  // Unlike a script's file type scope, which a folder URL always passes, this list applies to
  // folders too, so "/Folder" is refused for having no extension.
  pdfOnly.fileExtensions = {"pdf"};
  const auto folderAction = definition("t.folder", {ContextKind::folder});

  struct Case {
    const char* name;
    const ActionDefinition& action;
    PalvexContext context;
    bool expected;
  };
  // A context is tested as a scene first and then item by item. "/a.png" with "/b.mov" passes the
  // scene test for the image script, being a generic multiple selection, but fails here because
  // the second item resolves to a video.
  const Case cases[] = {
      {"generic kind is resolved per item: a video fails", scriptImages,
       files({FileURL::path("/a.png"), FileURL::path("/b.mov")}, FileKind::generic), false},
      {"a folder URL always matches the scope", scriptImages,
       files({FileURL::path("/a.png"), FileURL::path("/d", true)}, FileKind::generic), true},
      {"extension scope accepts matching items", scriptMarkdown,
       files({FileURL::path("/a.md"), FileURL::path("/B.MD")}, FileKind::generic), true},
      {"extension scope refuses one other item", scriptMarkdown,
       files({FileURL::path("/a.md"), FileURL::path("/b.png")}, FileKind::generic), false},
      {"file extensions refuse a folder without extension", pdfOnly,
       files({FileURL::path("/a.pdf"), FileURL::path("/Folder", true)}, FileKind::generic), false},
      {"file extensions accept upper case", pdfOnly, files({FileURL::path("/a.PDF")}, FileKind::pdf), true},
      {"an empty files context passes once its scene does", pdfOnly,
       PalvexContext::files({}, FileKind::pdf, SelectionMode::multiple), true},
      {"a folder context needs only its scene", folderAction, PalvexContext::folder(FileURL::path("/x", true)), true},
      {"scene test comes first", folderAction, files({FileURL::path("/a.pdf")}, FileKind::pdf), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.action.supports(c.context), c.expected) << c.name;
}

TEST(ActionRegistryTest, RegisteringKeepsFirstPlaceAndLastDefinition) {
  auto first = definition("a.x", {ContextKind::file});
  first.nameKey = "A";
  auto second = definition("a.x", {ContextKind::file});
  second.nameKey = "B";
  // The identifiers arrive as a.x, a.y, a.x. The repeat replaces the definition but keeps the
  // first position, so the order is a.x, a.y and a.x has the name key "B".
  const ActionRegistry registry({first, definition("a.y", {ContextKind::folder}), second});
  ASSERT_EQ(registry.order(), (std::vector<ActionID>{"a.x", "a.y"}));
  EXPECT_EQ(registry.find("a.x")->nameKey, "B");
  EXPECT_EQ(registry.find("never"), nullptr);

  ActionRegistry copy = registry;
  // Removing an unknown identifier changes nothing; removing a known one drops it from both the
  // order and the definitions.
  copy.unregisterAction("never");
  EXPECT_EQ(copy, registry);
  copy.unregisterAction("a.x");
  EXPECT_EQ(copy.order(), std::vector<ActionID>{"a.y"});
  EXPECT_EQ(copy.definitions().size(), 1u);
}

TEST(ActionRegistryTest, MergingScriptActions) {
  const auto& builtIn = ActionRegistry::builtIn();
  const auto before = builtIn.order();
  // Stops the test if the count differs, since the indexes 72 and 73 below assume exactly 72
  // built-in actions ahead of the merged ones. Adding or removing a built-in action means updating
  // all of these numbers.
  ASSERT_EQ(before.size(), 72u);
  const auto x = scriptAction(FileTypeScope::allFiles());
  const auto y = scriptAction(FileTypeScope::allFiles());

  const auto once = builtIn.merging({x, y});
  EXPECT_EQ(builtIn.order(), before);  // the receiver is unchanged
  ASSERT_EQ(once.order().size(), 74u);
  EXPECT_EQ(once.order()[72], x.id);
  EXPECT_EQ(once.order()[73], y.id);
  // Merging the same scripts again adds no duplicates.
  EXPECT_EQ(once.merging({x, y}), once);

  // Merging replaces the script actions merged earlier instead of adding to them: x is gone when
  // only y is given, and an empty list leaves just the built-in order.
  const auto again = once.merging({y});
  EXPECT_EQ(again.order().back(), y.id);
  EXPECT_EQ(again.find(x.id), nullptr);
  EXPECT_EQ(once.merging({}).order(), before);

  // An action with a built-in identifier is not appended: it takes over that entry's definition
  // and keeps its position.
  auto replacement = BuiltInActions::trash();
  replacement.symbol = "xmark.bin";
  const auto replaced = builtIn.merging({replacement});
  EXPECT_EQ(replaced.order(), before);
  EXPECT_EQ(replaced.find("file.trash")->symbol, "xmark.bin");
}

TEST(ActionRegistryTest, DefinitionsSupportingAScene) {
  // Filtered from the built-in list in its own order, so comparing the vectors checks the sequence
  // as well as the members.
  std::vector<ActionID> expected;
  for (const auto& action : BuiltInActions::all()) {
    if (action.contexts.count(ContextKind::finderBackground)) expected.push_back(action.id);
  }
  std::vector<ActionID> actual;
  for (const auto& action : ActionRegistry::builtIn().definitionsSupporting(MenuScene::background())) {
    actual.push_back(action.id);
  }
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(actual.front(), ActionID("extensions.customActions"));
  EXPECT_EQ(actual.size(), 10u);
}

TEST(ActionRegistryTest, ActionsRequiringMissingTools) {
  const auto& registry = ActionRegistry::builtIn();
  // The argument is the set of tools that are present. With none, every action that needs a tool
  // is reported; with pandoc and whisper, only image.upscale remains.
  EXPECT_EQ(registry.actionsRequiringMissingTools({}),
            (std::set<ActionID>{"document.convert", "image.upscale", "media.transcribe"}));
  EXPECT_EQ(registry.actionsRequiringMissingTools({ExternalToolID::pandoc, ExternalToolID::whisper}),
            std::set<ActionID>{"image.upscale"});
  const std::set<ExternalToolID> everything(allExternalTools.begin(), allExternalTools.end());
  EXPECT_TRUE(registry.actionsRequiringMissingTools(everything).empty());
}

}  // namespace
}  // namespace palvex
