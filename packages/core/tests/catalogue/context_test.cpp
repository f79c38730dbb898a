// Menu scenes, resolving a selection into a context, and the context's JSON form.

#include <gtest/gtest.h>

#include "palvex/core/catalogue/Context.hpp"

namespace palvex {
namespace {

// The two flags tell the helpers apart: both off for a plain file, the first on for a folder, both
// on for a package. The second member stays empty in all three, so the expected kinds have to
// follow from the path and the flags.
FileDescriptor file(const std::string& path) { return FileDescriptor{FileURL::path(path), std::nullopt, false, false}; }
FileDescriptor folder(const std::string& path) {
  return FileDescriptor{FileURL::path(path, true), std::nullopt, true, false};
}
FileDescriptor package(const std::string& path) {
  return FileDescriptor{FileURL::path(path, true), std::nullopt, true, true};
}

// Gives distinct paths from /pics/0.png up to count - 1, so a URL out of place shows up in an
// order check. A count of zero gives an empty selection.
std::vector<FileDescriptor> images(size_t count) {
  std::vector<FileDescriptor> items;
  for (size_t i = 0; i < count; ++i) items.push_back(file("/pics/" + std::to_string(i) + ".png"));
  return items;
}

// The order is fixed: the two plain scenes first, then single and multiple for each of eight file
// kinds, 2 + 8 * 2 = 18 in all. With kinds counted from zero, a scene's index is 2 + 2 * kind,
// plus 1 for multiple. Index 5 below is therefore image, multiple: 2 + 2 * 1 + 1.
TEST(MenuSceneTest, AllScenesInOrderWithTheirKeys) {
  const std::vector<std::string> expected{
      "background",          "folder",
      "file.generic.single", "file.generic.multiple",
      "file.image.single",   "file.image.multiple",
      "file.video.single",   "file.video.multiple",
      "file.audio.single",   "file.audio.multiple",
      "file.pdf.single",     "file.pdf.multiple",
      "file.archive.single", "file.archive.multiple",
      "file.application.single", "file.application.multiple",
      "file.developer.single",   "file.developer.multiple"};
  const auto& scenes = MenuScene::allCases();
  // Must stop the test on a mismatch, because the loop indexes expected with the size of scenes.
  ASSERT_EQ(scenes.size(), expected.size());
  for (size_t i = 0; i < scenes.size(); ++i) {
    EXPECT_EQ(scenes[i].key(), expected[i]);
    EXPECT_EQ(MenuScene::fromKey(expected[i]), scenes[i]) << expected[i];
  }
  EXPECT_EQ(scenes[5].fileKind(), FileKind::image);
  EXPECT_EQ(scenes[5].selection(), SelectionMode::multiple);
  EXPECT_EQ(scenes[0].fileKind(), std::nullopt);
  EXPECT_EQ(scenes[1].selection(), std::nullopt);
}

TEST(MenuSceneTest, KeyParsingIsStrict) {
  for (const char* key : {"file.image", "file.Image.single", "file.image.single.extra", "files.image.single",
                          "Background", "", "file.image.Single", "file.picture.single"}) {
    EXPECT_EQ(MenuScene::fromKey(key), std::nullopt) << key;
  }
  // Empty pieces between dots are ignored, so a doubled, leading or trailing dot still parses:
  // file..image.single leaves file, image and single. A fourth piece with text in it is refused,
  // as are the wrongly cased keys above.
  EXPECT_EQ(MenuScene::fromKey("file..image.single"), MenuScene::file(FileKind::image, SelectionMode::single));
  EXPECT_EQ(MenuScene::fromKey(".file.pdf.multiple."), MenuScene::file(FileKind::pdf, SelectionMode::multiple));
}

TEST(MenuSceneTest, JsonUsesTheKeyedCaseForm) {
  EXPECT_EQ(Json(MenuScene::background()).dump(), R"({"background":{}})");
  EXPECT_EQ(Json(MenuScene::file(FileKind::video, SelectionMode::single)).dump(),
            R"({"file":{"kind":"video","selection":"single"}})");
  for (const auto& scene : MenuScene::allCases()) EXPECT_EQ(Json(scene).get<MenuScene>(), scene);
  // Just the keys that name a case are counted: other is skipped, while background together with
  // folder makes two and throws. A file scene needs both of its values, each with a known text.
  EXPECT_EQ(parseJson(R"({"folder":{},"other":1})").get<MenuScene>(), MenuScene::folder());
  EXPECT_THROW(parseJson(R"({"background":{},"folder":{}})").get<MenuScene>(), DecodingError);
  EXPECT_THROW(parseJson(R"({"file":{"kind":"video"}})").get<MenuScene>(), DecodingError);
  EXPECT_THROW(parseJson(R"({"file":{"kind":"movie","selection":"single"}})").get<MenuScene>(), DecodingError);
}

TEST(ContextResolverTest, MenuKinds) {
  const auto target = folder("/home/u/Docs");
  EXPECT_EQ(ContextResolver::resolve(FinderMenuKind::sidebar, images(2), target), std::nullopt);
  EXPECT_EQ(ContextResolver::resolve(FinderMenuKind::toolbar, images(2), target), std::nullopt);
  EXPECT_EQ(ContextResolver::resolve(FinderMenuKind::container, {}, target),
            PalvexContext::finderBackground(FileURL::path("/home/u/Docs", true)));
  // A container menu needs a target that is a directory. No target or a plain file gives no
  // context, while a package passes because it is a directory too.
  EXPECT_EQ(ContextResolver::resolve(FinderMenuKind::container, {}, std::nullopt), std::nullopt);
  EXPECT_EQ(ContextResolver::resolve(FinderMenuKind::container, {}, file("/home/u/a.txt")), std::nullopt);
  EXPECT_EQ(ContextResolver::resolve(FinderMenuKind::container, {}, package("/Apps/X.app")),
            PalvexContext::finderBackground(FileURL::path("/Apps/X.app", true)));
  // An item menu with nothing selected falls back to the target.
  EXPECT_EQ(ContextResolver::resolve(FinderMenuKind::items, {}, target),
            PalvexContext::folder(FileURL::path("/home/u/Docs", true)));
  EXPECT_EQ(ContextResolver::resolve(FinderMenuKind::items, {}, std::nullopt), std::nullopt);
  EXPECT_EQ(finderMenuKindFromRawValue(1), FinderMenuKind::container);
  EXPECT_EQ(finderMenuKindFromRawValue(4), std::nullopt);
}

// Each row has at least two items, so the selection is always multiple; what varies is the kind. A
// shared kind survives up to 50 items: 50 images stay image, while 51 images become generic
// although they all match. Two folders also give a files context, of kind generic, and not a
// folder context.
TEST(ContextResolverTest, ResolvesSelections) {
  struct Case {
    const char* name;
    std::vector<FileDescriptor> items;
    FileKind kind;
  };
  auto imagesThen = [](size_t count, FileDescriptor last) {
    auto items = images(count);
    items.push_back(std::move(last));
    return items;
  };
  // Replaces index 54, the 55th item, and so keeps the count at 60.
  auto sixtyWithFolderAt55 = [] {
    auto items = images(60);
    items[54] = folder("/pics/sub");
    return items;
  };
  const std::vector<Case> cases{
      {"two folders", {folder("/a"), folder("/b")}, FileKind::generic},
      {"three images", images(3), FileKind::image},
      {"two images and a pdf", imagesThen(2, file("/d/x.pdf")), FileKind::generic},
      {"50 images", images(50), FileKind::image},
      {"51 images", images(51), FileKind::generic},
      {"folder past the sample", sixtyWithFolderAt55(), FileKind::generic},
      {"folder 40th of 40", imagesThen(39, folder("/pics/sub")), FileKind::generic},
      {"pdf 51st is outside the sample but the count is over", imagesThen(50, file("/x.pdf")), FileKind::generic},
  };
  for (const auto& c : cases) {
    auto context = ContextResolver::resolveItems(c.items);
    ASSERT_TRUE(context) << c.name;
    const auto* files = context->asFiles();
    ASSERT_NE(files, nullptr) << c.name;
    EXPECT_EQ(files->kind, c.kind) << c.name;
    EXPECT_EQ(files->selection, SelectionMode::multiple) << c.name;
    // The limit of 50 affects the kind and not the list: with 60 items, all 60 URLs must still be
    // there in the order they were selected. The size is settled first because the loop indexes
    // urls.
    ASSERT_EQ(files->urls.size(), c.items.size()) << c.name;
    for (size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(files->urls[i], c.items[i].url) << c.name;
  }
}

// One item takes a different path from several: a folder becomes the folder context, while a
// package counts as a file of kind application although it is a directory. An .AppImage file gets
// the same kind from its extension.
TEST(ContextResolverTest, SingleItems) {
  EXPECT_EQ(ContextResolver::resolveItems({folder("/a/Plain")}), PalvexContext::folder(FileURL::path("/a/Plain", true)));
  EXPECT_EQ(ContextResolver::resolveItems({package("/Apps/Tool.app")}),
            PalvexContext::files({FileURL::path("/Apps/Tool.app", true)}, FileKind::application, SelectionMode::single));
  EXPECT_EQ(ContextResolver::resolveItems({file("/a/run.AppImage")}),
            PalvexContext::files({FileURL::path("/a/run.AppImage")}, FileKind::application, SelectionMode::single));
  EXPECT_EQ(ContextResolver::resolveItems({}), std::nullopt);
}

TEST(PalvexContextTest, DerivedValues) {
  const auto background = PalvexContext::finderBackground(FileURL::path("/d", true));
  EXPECT_EQ(background.kind(), ContextKind::finderBackground);
  EXPECT_EQ(background.scene(), MenuScene::background());
  EXPECT_EQ(background.urls(), std::vector<FileURL>{FileURL::path("/d", true)});
  const auto files = PalvexContext::files({FileURL::path("/a.pdf"), FileURL::path("/b.pdf")}, FileKind::pdf,
                                          SelectionMode::multiple);
  // kind() says only that files are selected; the file kind and the selection mode come out
  // through scene().
  EXPECT_EQ(files.kind(), ContextKind::file);
  EXPECT_EQ(files.scene(), MenuScene::file(FileKind::pdf, SelectionMode::multiple));
  EXPECT_EQ(files.urls().size(), 2u);
}

TEST(PalvexContextTest, JsonRoundTripAndForm) {
  const std::vector<PalvexContext> contexts{
      PalvexContext::finderBackground(FileURL::path("/home/u/My Docs", true)),
      PalvexContext::folder(FileURL::path("/home/u/Fotos", true)),
      PalvexContext::files({FileURL::path("/home/u/a b.png"), FileURL::path("/home/u/c%.png")}, FileKind::image,
                           SelectionMode::multiple),
  };
  for (const auto& context : contexts) {
    const Json json = context;
    EXPECT_EQ(parseJson(json.dump()).get<PalvexContext>(), context) << json.dump();
  }
  // A value without a name of its own sits under _0, while the background's is called directory.
  // Paths are percent-encoded, so a space becomes %20 and a literal % becomes %25; a directory
  // keeps its closing slash.
  EXPECT_EQ(Json(contexts[0]).dump(), R"({"finderBackground":{"directory":"file:///home/u/My%20Docs/"}})");
  EXPECT_EQ(Json(contexts[1]).dump(), R"({"folder":{"_0":"file:///home/u/Fotos/"}})");
  EXPECT_EQ(Json(contexts[2]).dump(),
            R"({"files":{"_0":["file:///home/u/a%20b.png","file:///home/u/c%25.png"],"kind":"image","selection":"multiple"}})");
}

TEST(PalvexContextTest, JsonRefusals) {
  EXPECT_EQ(parseJson(R"({"folder":{"_0":"file:///x/"},"note":"extra"})").get<PalvexContext>(),
            PalvexContext::folder(FileURL::path("/x", true)));
  try {
    // The files value is incomplete as well, but the message is about the number of keys, so the
    // keys are counted before the values are judged.
    parseJson(R"({"folder":{"_0":"file:///x/"},"files":{}})").get<PalvexContext>();
    FAIL() << "two case keys were accepted";
  } catch (const DecodingError& error) {
    EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
  }
  // Each text has to fail with DecodingError. An object without a case key is refused like an
  // array, a lone string is not taken in place of the list of URLs, and one unusable URL refuses
  // the whole list.
  const char* refused[] = {
      R"({})",
      R"([])",
      R"({"files":{"_0":["file:///a.png"],"kind":"image"}})",
      R"({"files":{"_0":["file:///a.png"],"kind":"picture","selection":"single"}})",
      R"({"files":{"_0":["file:///a.png"],"kind":"image","selection":"Single"}})",
      R"({"files":{"_0":"file:///a.png","kind":"image","selection":"single"}})",
      R"({"folder":{}})",
      R"({"folder":"file:///x/"})",
      // Only absolute file URLs are accepted.
      R"({"folder":{"_0":"https://example.com/x/"}})",
      R"({"folder":{"_0":"/plain/path"}})",
      R"({"folder":{"_0":"file://otherhost/x/"}})",
      R"({"finderBackground":{"directory":"smb://server/share/"}})",
      R"({"files":{"_0":["file:///a.png","http://x/b.png"],"kind":"image","selection":"multiple"}})",
      R"({"files":{"_0":["file:relative/a.png"],"kind":"image","selection":"single"}})",
  };
  for (const char* text : refused) {
    EXPECT_THROW(parseJson(text).get<PalvexContext>(), DecodingError) << text;
  }
}

}  // namespace
}  // namespace palvex
