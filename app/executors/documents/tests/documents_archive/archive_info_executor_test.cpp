// Archive contents: the summary line, the cut after 20 top-level names, only
// the first archive inspected, no notice, and a file that is no archive.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/documents/ArchiveInfoExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/ToolNote.hpp"
#include "palvex/services/archive/ArchiveService.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

// Runs ArchiveInfoExecutor on archives built in a temporary folder and checks what the panels
// recorded: the title and lines shown, the password prompts, or nothing when an error was thrown
// instead. The tests create files with write, pack them through ArchiveService, wrap the archive
// in a request from infoRequest and pass it to execute. Results add up in a TestContext, so the
// tests that loop over cases make a new context for each one.
FileURL url(const fs::path& path, bool isDirectory = false) { return FileURL::path(path.string(), isDirectory); }

void write(const fs::path& path, const std::string& text) {
  // An ofstream does not make missing folders: without this the open would fail and nothing would
  // be written.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

ActionRequest infoRequest(std::vector<FileURL> urls) {
  // The URLs keep the order given, and the request counts as a multiple selection even with one
  // URL or none.
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = "archive.info";
  request.context = PalvexContext::files(std::move(urls), FileKind::generic, SelectionMode::multiple);
  return request;
}

class ArchiveInfoTest : public ::testing::Test {
 protected:
  // A tar.gz archive of `count` top-level files "f01"..., each 10 bytes.
  FileURL flatArchive(int count, const std::string& name) {
    // Each archive name gets its own source folder, so two archives in one test do not overwrite
    // each other's files.
    const fs::path source = dir / (name + "-items");
    std::vector<FileURL> items;
    for (int index = 1; index <= count; ++index) {
      // The padding makes name order equal number order: f02 sorts before f10, where f2 would sort
      // after it.
      const std::string file = (index < 10 ? "f0" : "f") + std::to_string(index);
      write(source / file, "0123456789");
      items.push_back(url(source / file));
    }
    const FileURL archive = url(dir / (name + ".tar.gz"));
    ArchiveService::create(ArchiveFormat::tarGz, items, archive);
    return archive;
  }

  testing::ScopedHome home;
  testing::TempDir dir;
  testing::TestContext doubles;
  const ArchiveInfoExecutor executor;
  // Under test mode a localized text comes out as its key, with any arguments in brackets, so
  // tests can compare against keys.
  L10n::ScopedTestMode keys;
};

TEST_F(ArchiveInfoTest, ShowsAtMostTwentyTopLevelNamesAndCountsTheRest) {
  // One item, the exact limit, one past it and well past it. 20 files give 21 lines, the summary
  // and 20 names; 21 and 25 both give 22, the last line counting 1 or 5 names left out.
  for (const int count : {1, 20, 21, 25}) {
    SCOPED_TRACE(count);
    testing::TestContext local;
    const FileURL archive = flatArchive(count, "flat" + std::to_string(count));
    const ActionOutcome outcome = executor.execute(infoRequest({archive}), local.context(), {});

    const auto results = local.panels->results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].title, archive.lastPathComponent());
    EXPECT_FALSE(results[0].copyText);
    const auto& lines = results[0].lines;
    // The second number counts folders, none in a flat archive; 25 files of 10 bytes give a size
    // of 250.
    EXPECT_EQ(lines.front(), L10n::format("archive.info.summary %lld %lld %@", std::int64_t{count}, std::int64_t{0},
                                          ToolNote::formatByteCount(10 * count)));
    const std::size_t shown = static_cast<std::size_t>(std::min(count, 20));
    ASSERT_EQ(lines.size(), 1 + shown + (count > 20 ? 1 : 0));
    EXPECT_EQ(lines[1], "f01");
    // The summary takes index 0, so index n holds file n: with 25 files, lines[20] must still be
    // f20.
    EXPECT_EQ(lines[shown], shown < 10 ? "f0" + std::to_string(shown) : "f" + std::to_string(shown));
    if (count > 20) {
      EXPECT_EQ(lines.back(), L10n::format("archive.info.more %lld", std::int64_t{count - 20}));
    }

    EXPECT_FALSE(outcome.feedback);
    EXPECT_EQ(outcome.result.succeeded, std::vector<FileURL>{archive});
    EXPECT_TRUE(outcome.result.outputURLs.empty());
    EXPECT_TRUE(outcome.result.failures.empty());
  }
}

TEST_F(ArchiveInfoTest, AFolderCountsOnceAndOnlyTheFirstArchiveIsRead) {
  write(dir / "Album" / "a.txt", "aaaa");
  // The nested folder raises the counts to two files, two folders and 4 + 2 = 6 bytes, but gets no
  // line of its own because only top-level names are listed.
  write(dir / "Album" / "inner" / "b.txt", "bb");
  const FileURL album = url(dir / "Album.tar.gz");
  ArchiveService::create(ArchiveFormat::tarGz, {url(dir / "Album", true)}, album);
  const FileURL other = flatArchive(3, "other");

  // Not sorted: the request's own order decides which archive is shown.
  executor.execute(infoRequest({album, other}), doubles.context(), {});
  const auto results = doubles.panels->results();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].title, "Album.tar.gz");
  EXPECT_EQ(results[0].lines,
            (std::vector<std::string>{L10n::format("archive.info.summary %lld %lld %@", std::int64_t{2},
                                                   std::int64_t{2}, ToolNote::formatByteCount(6)),
                                      "Album"}));
}

TEST_F(ArchiveInfoTest, EncryptedNamesAreListedWithThePasswordAskedAsExtractionAsks) {
  write(dir / "Sealed" / "note.txt", "hidden");
  const FileURL sealed = url(dir / "Sealed.7z");
  // With a password a 7z's names are encrypted too.
  ArchiveService::create(ArchiveCreationOptions::make(ArchiveFormat::sevenZip, 5, "right"), {url(dir / "Sealed", true)},
                         sealed, FileURL::path("/usr/bin/7zz"));
  struct Case {
    const char* label;
    // The double gives this same answer to each prompt; no value stands for a dismissed prompt.
    std::optional<std::string> answer;
    std::size_t prompts;
    bool listed;
  };
  for (const Case& c : {Case{"right", "right", 1, true}, Case{"wrong three times", "wrong", 3, false},
                        Case{"dismissed", std::nullopt, 1, false}}) {
    SCOPED_TRACE(c.label);
    testing::TestContext local;
    local.panels->passwordAnswer = c.answer;
    ExecutionContext context = local.context();
    context.tools.tools[ExternalToolID::sevenZip] =
        InstalledTool{"/usr/bin/7zz", std::nullopt, ExternalToolSource::palvex, {}};
    const auto error = testing::errorOf([&] { executor.execute(infoRequest({sealed}), context, {}); });
    std::vector<std::string> asked;
    // asked() records other kinds of question too, so the password prompts are picked out before
    // counting.
    for (const auto& call : local.panels->asked()) {
      if (call.starts_with("promptPassword")) asked.push_back(call);
    }
    ASSERT_EQ(asked.size(), c.prompts);
    EXPECT_NE(asked.front().find("archive.password.message"), std::string::npos) << asked.front();
    if (c.listed) {
      EXPECT_FALSE(error);
      ASSERT_EQ(local.panels->results().size(), 1u);
      EXPECT_EQ(local.panels->results()[0].lines,
                (std::vector<std::string>{L10n::format("archive.info.summary %lld %lld %@", std::int64_t{1},
                                                       std::int64_t{1}, ToolNote::formatByteCount(6)),
                                          "Sealed"}));
    } else {
      ASSERT_TRUE(error);
      // Three refused passwords are a failure of the archive, while a dismissed prompt is the
      // user's own choice and ends as cancelled.
      EXPECT_EQ(error->errorCase(), c.answer ? ExecutionError::Case::archiveFailed : ExecutionError::Case::cancelled);
      EXPECT_TRUE(local.panels->results().empty());
    }
  }
}

TEST_F(ArchiveInfoTest, NoInputOrAnUnreadableArchiveShowsNoPanel) {
  EXPECT_EQ(testing::errorOf([&] { executor.execute(infoRequest({}), doubles.context(), {}); })->errorCase(),
            ExecutionError::Case::noInput);
  // The extension says zip but the bytes do not, so the name alone must not make it an archive.
  write(dir / "notes.zip", "plain text, not an archive");
  const auto error =
      testing::errorOf([&] { executor.execute(infoRequest({url(dir / "notes.zip")}), doubles.context(), {}); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCase(), ExecutionError::Case::archiveFailed);
  // The payload pairs the archive's name with the cause. get_if gives null for any other payload
  // type, hence the assertion before it is used.
  const auto* payload = std::get_if<std::pair<std::string, std::string>>(&error->payload());
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->first, "notes.zip");
  EXPECT_EQ(payload->second, "archive.error.unreadable");
  // Both failed runs share this context, so the check covers the empty request as well.
  EXPECT_TRUE(doubles.panels->results().empty());
}

}  // namespace
}  // namespace palvex
