/*
 * Drives AtomicOutput::write in real temporary folders and judges it by what is on disk
 * afterwards. A callback receives a scratch path and fills it, fails or leaves it alone; the tests
 * then read the destination back and list its folder, where a leftover scratch would show up as an
 * extra name. The last test covers isSameFile separately.
 */
#include "palvex/media/AtomicOutput.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path) { return readWholeFile(path, 1 << 20); }

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  // The listing includes dot files, so a leftover ".palvex-tmp-" name is caught. Its order is
  // unspecified, hence the sort before comparing with a literal list.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicOutput, placesTheWritersFileAtANewOrExistingDestination) {
  struct Case {
    const char* name;
    bool destinationExists;
    std::string content;
  };
  // A file of zero bytes still counts as written; only a callback that creates no file at all is
  // refused, as the failure test below shows.
  for (const Case& c : {Case{"new destination", false, "new"}, Case{"existing destination", true, "new"},
                        Case{"empty result", false, ""}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path destination = dir / "clip.gif";
    if (c.destinationExists) writeText(destination, "old content");
    fs::path seen;
    AtomicOutput::write(FileURL::path(destination.string()), [&](const fs::path& scratch) {
      seen = scratch;
      writeText(scratch, c.content);
    });
    // Being in the destination's own folder keeps the scratch on the same filesystem, which a
    // rename from one to the other requires.
    EXPECT_EQ(seen.parent_path(), dir.path());
    EXPECT_TRUE(seen.filename().string().starts_with(".palvex-tmp-"));
    // A writer that picks its format from the suffix sees the one the destination has.
    EXPECT_EQ(seen.extension(), ".gif");
    EXPECT_EQ(readText(destination), c.content);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"clip.gif"});
  }
}

TEST(AtomicOutput, scratchNameHasNoExtensionWhenTheDestinationHasNone) {
  testing::TempDir dir;
  fs::path seen;
  AtomicOutput::write(FileURL::path((dir / "README").string()), [&](const fs::path& scratch) {
    seen = scratch;
    writeText(scratch, "x");
  });
  // ".palvex-tmp-" and a 36-character identifier, nothing after it.
  EXPECT_EQ(seen.filename().string().size(), 12u + 36u);
}

TEST(AtomicOutput, failuresLeaveTheDestinationAndNoScratch) {
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  const fs::path destination = dir / "report.pdf";
  writeText(destination, "old");

  // The half-written scratch exists when the exception leaves the callback, so write has to remove
  // it and still let the writer's own exception type through.
  EXPECT_THROW(AtomicOutput::write(FileURL::path(destination.string()),
                                   [](const fs::path& scratch) {
                                     writeText(scratch, "half");
                                     throw std::runtime_error("encoder failed");
                                   }),
               std::runtime_error);
  EXPECT_EQ(readText(destination), "old");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"report.pdf"});

  try {
    // This callback returns normally without creating a file, which has to be reported instead of
    // passing as success.
    AtomicOutput::write(FileURL::path(destination.string()), [](const fs::path&) {});
    FAIL() << "nothing written was accepted";
  } catch (const AtomicOutputError& error) {
    EXPECT_EQ(std::string(error.what()), "output.nothingWritten %@(report.pdf)");
    EXPECT_EQ(error.destination().path(), destination.string());
  }
  EXPECT_EQ(readText(destination), "old");
}

TEST(AtomicOutput, aMissingFolderFailsWithTheWritersErrorAndCreatesNothing) {
  testing::TempDir dir;
  const fs::path destination = dir / "missing" / "out.txt";
  // Were the parent folder created on the way, the stream would open, nothing would be thrown, and
  // both checks would fail.
  EXPECT_THROW(AtomicOutput::write(FileURL::path(destination.string()),
                                   [](const fs::path& scratch) {
                                     std::ofstream out(scratch);
                                     if (!out) throw std::runtime_error("cannot create");
                                   }),
               std::runtime_error);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(AtomicOutput, sameFileComparesIdentityNotSpelling) {
  testing::TempDir dir;
  writeText(dir / "a.jpg", "x");
  // A hard link gives one file two names, while c.jpg has equal content but is a separate file.
  fs::create_hard_link(dir / "a.jpg", dir / "b.jpg");
  writeText(dir / "c.jpg", "x");
  EXPECT_TRUE(AtomicOutput::isSameFile(dir / "a.jpg", dir.path() / "." / "a.jpg"));
  EXPECT_TRUE(AtomicOutput::isSameFile(dir / "a.jpg", dir / "b.jpg"));
  EXPECT_FALSE(AtomicOutput::isSameFile(dir / "a.jpg", dir / "c.jpg"));
  // A path that does not exist matches nothing, and the comparison answers false instead of
  // throwing.
  EXPECT_FALSE(AtomicOutput::isSameFile(dir / "a.jpg", dir / "missing.jpg"));
}

}  // namespace
}  // namespace palvex
