// The speech model list: display names, which entries of the folder count as
// models, their order and sizes, and where the folder is.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "palvex/executors/documents/WhisperModels.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

// The prefix match is case-sensitive but the extension match is not: "GGML-tiny.bin" keeps its
// prefix, while "ggml-large-v3.BIN" still loses its ending. Only the final extension goes, so
// "ggml-small.en.bin" gives "small.en", and a name that is nothing but prefix and extension gives
// an empty string.
TEST(WhisperModelTest, DisplayNameDropsTheExtensionAndTheLowerCasePrefix) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ggml-base.bin", "base"},
      {"ggml-small.en.bin", "small.en"},
      {"my-model.bin", "my-model"},
      {"GGML-tiny.bin", "GGML-tiny"},
      {"ggml-.bin", ""},
      {"ggml-large", "large"},
      {"ggml-large-v3.BIN", "large-v3"},
  };
  for (const auto& [fileName, expected] : cases) {
    SCOPED_TRACE(fileName);
    // The extra parentheses keep the commas inside the braces from being read as macro argument
    // separators.
    EXPECT_EQ((WhisperModel{fileName, FileURL::path("/m/" + fileName), 1}.displayName()), expected);
  }
}

TEST(WhisperModelTest, EqualityCoversEveryFieldWhileTheIdIsTheName) {
  const WhisperModel model{"ggml-base.bin", FileURL::path("/m/ggml-base.bin"), 10};
  WhisperModel bigger = model;
  // Only the size changes, so the two models compare unequal while their ids stay the same.
  bigger.byteCount = 11;
  EXPECT_EQ(model, (WhisperModel{"ggml-base.bin", FileURL::path("/m/ggml-base.bin"), 10}));
  EXPECT_NE(model, bigger);
  EXPECT_EQ(model.id(), bigger.id());
}

TEST(WhisperModelsTest, ListsRegularBinFilesInNaturalOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<std::string> expected;
  };
  // In the first case "bin" is left out for having no extension, ".hidden.bin" for its leading dot
  // and "old.bin" for being a folder. In the second, 2 sorts before 10, which a plain character
  // comparison would reverse.
  const std::vector<Case> cases = {
      {"kinds of entries",
       {"ggml-small.bin", "notes.txt", ".hidden.bin", "Large.BIN", "bin", "Odd.Bin"},
       {"old.bin"},
       {"ggml-small.bin", "Large.BIN", "Odd.Bin"}},
      {"numbers by value, case ignored", {"m10.bin", "m2.bin", "M1.bin"}, {}, {"M1.bin", "m2.bin", "m10.bin"}},
      {"empty folder", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so files of one case cannot show up in the next listing.
    const testing::TempDir dir;
    // Each file holds as many bytes as its name has characters ("m10.bin" holds 7), so the size
    // check below needs no table and a mixed-up size shows.
    for (const auto& file : c.files) testing::writeFile(dir / file, std::string(file.size(), 'x'));
    for (const auto& folder : c.folders) fs::create_directory(dir / folder);
    const std::vector<WhisperModel> models = WhisperModels::load(FileURL::path(dir.path().string(), true));
    std::vector<std::string> names;
    for (const auto& model : models) {
      names.push_back(model.fileName);
      EXPECT_EQ(model.url, FileURL::path((dir / model.fileName).string()));
      EXPECT_EQ(model.byteCount, static_cast<std::int64_t>(model.fileName.size()));
    }
    EXPECT_EQ(names, c.expected);
  }
}

// A model kept elsewhere and linked in is listed, with its file's size; a
// link that leads nowhere, to a folder or to a link loop is not.
TEST(WhisperModelsTest, LinksToRegularFilesAreListedAndMissingFoldersGiveNothing) {
  const testing::TempDir dir;
  fs::create_directory(dir / "outside");
  testing::writeFile(dir / "outside" / "ggml-base.bin", "weights");
  fs::create_directory(dir / "outside" / "folder.bin");
  fs::create_directory(dir / "models");
  fs::create_symlink(dir / "outside" / "ggml-base.bin", dir / "models" / "linked.bin");
  // A relative target is resolved from the folder holding the link, so this climbs out of "models"
  // to reach "outside".
  fs::create_symlink("../outside/ggml-base.bin", dir / "models" / "relative.bin");
  fs::create_symlink(dir / "models" / "linked.bin", dir / "models" / "twice.bin");
  fs::create_symlink(dir / "nowhere.bin", dir / "models" / "dangling.bin");
  fs::create_symlink(dir / "outside" / "folder.bin", dir / "models" / "folder.bin");
  // The link names itself, so following it ends in an error instead of a file.
  fs::create_symlink(dir / "models" / "loop.bin", dir / "models" / "loop.bin");
  const std::vector<WhisperModel> models = WhisperModels::load(FileURL::path((dir / "models").string(), true));
  std::vector<std::string> names;
  for (const auto& model : models) {
    names.push_back(model.fileName);
    // The URL keeps the link's own path, not that of its target.
    EXPECT_EQ(model.url, FileURL::path((dir / "models" / model.fileName).string()));
    // "weights" is 7 bytes; the size of a link itself would be the length of its target path.
    EXPECT_EQ(model.byteCount, 7);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"linked.bin", "relative.bin", "twice.bin"}));
  // An absent folder must give an empty list; an exception here would fail the test.
  EXPECT_TRUE(WhisperModels::load(FileURL::path((dir / "absent").string(), true)).empty());
  // A regular file where the folder should be.
  EXPECT_TRUE(WhisperModels::load(FileURL::path((dir / "outside" / "ggml-base.bin").string(), true)).empty());
}

TEST(WhisperModelsTest, TheFolderLiesInTheDataHome) {
  const testing::ScopedHome home;
  EXPECT_EQ(WhisperModels::defaultFolder().path(),
            FileURL::path((home.dataHome() / "Palvex" / "Models" / "whisper").string(), true).path());
}

}  // namespace
}  // namespace palvex
