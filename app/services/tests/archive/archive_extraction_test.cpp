// Unpacking and listing: hostile archives written at test time, bombs under
// a lowered bound, passwords, broken files, and 7-Zip (real and fake).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <random>
#include <set>

#include "helpers/ArchiveFixtures.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/services/archive/ArchiveService.hpp"
#include "palvex/support/ByteCountFormat.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/ScratchDrive.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using namespace archivetest;
using palvex::testing::namesIn;
using palvex::testing::readFile;
using palvex::testing::writeFile;
using Kind = ArchiveServiceError::Kind;

const FileURL realSevenZip = FileURL::path("/usr/bin/7zz");

// Holds the paths the tests share: work() is where archives are unpacked, outside() a neighbour
// that hostile members aim at. Neither is made here. Extraction makes work() itself, and a test
// that runs several cases removes it in between so that tree() sees one case's files.
class ArchiveExtractionTest : public ::testing::Test {
 protected:
  fs::path work() const { return dir_.path() / "work"; }
  fs::path outside() const { return dir_.path() / "outside"; }
  FileURL archiveAt(const std::string& name) const { return FileURL::path((dir_.path() / name).string()); }
  FileURL into() const { return FileURL::path(work().string(), true); }

  // The kind of the error extract() throws, failing the test when it throws none.
  Kind extractFailure(const FileURL& archive, const ArchiveService::ExtractOptions& options = {}) const {
    // Catches ArchiveServiceError alone; another exception leaves the method and fails the test as
    // unexpected. The text is kept in lastError_ for the caller to compare, and stays that of the
    // last failure when a later extraction succeeds.
    try {
      ArchiveService::extract(archive, into(), options);
    } catch (const ArchiveServiceError& error) {
      lastError_ = error.what();
      return error.kind();
    }
    ADD_FAILURE() << "extracted " << archive.path();
    return Kind::unsupported;
  }

  // Every path below a folder, relative to it.
  static std::set<std::string> tree(const fs::path& folder) {
    std::set<std::string> paths;
    // The iterator does not descend into linked folders by default, so a symlink shows up as one
    // entry and what lies behind it is not listed. It throws when the folder is missing, so
    // comparing with an empty set also demands that the folder exists.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
      paths.insert(it->path().lexically_relative(folder).string());
    }
    return paths;
  }

  palvex::testing::TempDir dir_;
  mutable std::string lastError_;
};

TEST_F(ArchiveExtractionTest, SkipsEveryMemberThatWouldLandOutside) {
  L10n::ScopedTestMode keys;
  fs::create_directories(outside());
  writeFile(outside() / "secret", "do not touch");
  const std::string out = outside().string();
  // An empty filter writes a plain tar, the other a gzip one, so the same checks are made with and
  // without a compressed stream around the members.
  for (const char* filter : {"", "gzip"}) {
    SCOPED_TRACE(filter);
    fs::remove_all(work());
    const FileURL archive = archiveAt(std::string("evil.tar") + (*filter ? ".gz" : ""));
    // Twelve members: five may land and seven may not. inner points at the destination itself,
    // which is allowed for a link, but writing through it is not, even for inner/through.txt that
    // would end up inside. The refused hard links try an absolute target, a climbing one and one
    // through the link.
    writeArchive(archive.path(), "paxr",
                 {file("ok.txt", "fine"), file("../up.txt", "x"), file(out + "/abs.txt", "x"), symlink("link", out),
                  symlink("inner", "."), file("inner/through.txt", "x"), hardlink("hard-abs", out + "/secret"),
                  hardlink("hard-up", "../outside/secret"), hardlink("hard-through", "inner/ok.txt"), folder("sub"),
                  file("sub/deep.txt", "deep"), hardlink("sub/again", "ok.txt")},
                 filter);
    const ArchiveExtraction result = ArchiveService::extract(archive, into());
    EXPECT_EQ(result.unsafeSkipped, 7);
    EXPECT_EQ(result.summary(), "archive.unsafeSkipped %lld(7)");
    // The warnings come in archive order, one for each skipped member. For a hard link the reason
    // concerns its target: hard-through is refused for inner/ok.txt, though its own name is fine.
    EXPECT_EQ(result.warnings,
              (std::vector<std::string>{
                  "archive.unsafeEntry %@ %@(../up.txt, Path contains '..')",
                  "archive.unsafeEntry %@ %@(" + out + "/abs.txt, Path is absolute)",
                  "archive.unsafeEntry %@ %@(link, Link leads outside the destination)",
                  "archive.unsafeEntry %@ %@(inner/through.txt, Cannot extract through symlink inner/through.txt)",
                  "archive.unsafeEntry %@ %@(hard-abs, Path is absolute)",
                  "archive.unsafeEntry %@ %@(hard-up, Path contains '..')",
                  "archive.unsafeEntry %@ %@(hard-through, Cannot extract through symlink inner/ok.txt)",
              }));

    EXPECT_EQ(tree(work()), (std::set<std::string>{"ok.txt", "inner", "sub", "sub/deep.txt", "sub/again"}));
    EXPECT_EQ(readFile(work() / "sub" / "again"), "fine");
    EXPECT_EQ(tree(outside()), std::set<std::string>{"secret"});
    EXPECT_EQ(readFile(outside() / "secret"), "do not touch");
    // A count above 1 would mean that a hard link to the secret had been made, and a later write
    // through that link would change the file outside.
    EXPECT_EQ(fs::hard_link_count(outside() / "secret"), 1u);
    EXPECT_FALSE(fs::exists(dir_.path() / "up.txt"));
  }
}

TEST_F(ArchiveExtractionTest, SkipsNamedPipesDevicesAndSocketsByName) {
  L10n::ScopedTestMode keys;
  struct Case {
    FixtureEntry member;
    const char* refusal;
  };
  // Character and block devices give the same reason, a pipe its own. Each is packed behind an
  // ordinary file, which must still land.
  const Case cases[] = {
      {special("pipe", FixtureEntry::Type::fifo), "Is a named pipe"},
      {special("null", FixtureEntry::Type::characterDevice), "Is a device"},
      {special("disk", FixtureEntry::Type::blockDevice), "Is a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member.name);
    fs::remove_all(work());
    const FileURL archive = archiveAt(c.member.name + ".tar");
    writeArchive(archive.path(), "paxr", {file("ok.txt", "fine"), c.member});
    const ArchiveExtraction result = ArchiveService::extract(archive, into());
    EXPECT_EQ(result.unsafeSkipped, 1);
    EXPECT_EQ(result.warnings,
              std::vector<std::string>{"archive.unsafeEntry %@ %@(" + c.member.name + ", " + c.refusal + ")"});
    EXPECT_EQ(tree(work()), std::set<std::string>{"ok.txt"});
  }
}

TEST_F(ArchiveExtractionTest, SevenZipAndLibarchiveLeaveOutTheSameMembers) {
  L10n::ScopedTestMode keys;
  fs::create_directories(outside());
  const std::string out = outside().string();
  // Five of the ten members are refused. up climbs with a relative target where link uses an
  // absolute one; inner and near stay within the destination and are kept as links, but
  // inner/through.txt, whose path runs through inner, is not written.
  const std::vector<FixtureEntry> hostile = {file("ok.txt", "fine"),         file("../up.txt", "x"),
                                             file(out + "/abs.txt", "x"),    symlink("link", out),
                                             symlink("up", "../outside"),    folder("sub"),
                                             file("sub/deep.txt", "deep"),   symlink("inner", "sub"),
                                             file("inner/through.txt", "x"), symlink("near", "ok.txt")};
  const std::vector<std::string> warnings = {
      "archive.unsafeEntry %@ %@(../up.txt, Path contains '..')",
      "archive.unsafeEntry %@ %@(" + out + "/abs.txt, Path is absolute)",
      "archive.unsafeEntry %@ %@(link, Link leads outside the destination)",
      "archive.unsafeEntry %@ %@(up, Link leads outside the destination)",
      "archive.unsafeEntry %@ %@(inner/through.txt, Cannot extract through symlink inner/through.txt)",
  };
  // The same archive, unpacked by libarchive and by 7-Zip (which takes a 7z,
  // and a zip with a password): the same members land, the same are named.
  struct Case {
    const char* name;
    const char* format;
    const char* password;
    bool sevenZip;
  };
  for (const Case& c : {Case{"evil.7z", "7zip", "", false}, Case{"evil.7z", "7zip", "", true},
                        Case{"evil.zip", "zip", "pw", false}, Case{"evil.zip", "zip", "pw", true}}) {
    SCOPED_TRACE(std::string(c.name) + (c.sevenZip ? " through 7-Zip" : " through libarchive"));
    fs::remove_all(work());
    const FileURL archive = archiveAt(c.name);
    writeArchive(archive.path(), c.format, hostile, {}, c.password);
    const ArchiveExtraction result =
        ArchiveService::extract(archive, into(),
                                extractOptions(*c.password ? std::optional<std::string>(c.password) : std::nullopt,
                                               c.sevenZip ? std::optional(realSevenZip) : std::nullopt));
    EXPECT_EQ(result.warnings, warnings);
    EXPECT_EQ(result.unsafeSkipped, 5);
    EXPECT_EQ(tree(work()), (std::set<std::string>{"ok.txt", "inner", "near", "sub", "sub/deep.txt"}));
    // The links must arrive as links with their original targets, so this compares the stored text
    // and not what it leads to.
    EXPECT_EQ(fs::read_symlink(work() / "near"), "ok.txt");
    EXPECT_EQ(fs::read_symlink(work() / "inner"), "sub");
    EXPECT_FALSE(fs::exists(dir_.path() / "up.txt"));
    EXPECT_TRUE(tree(outside()).empty());
  }
}

TEST_F(ArchiveExtractionTest, CompressedTarsWithAPasswordStayWithLibarchive) {
  // 7-Zip would unpack only the outer layer (the inner .tar) and succeed.
  const fs::path tools = dir_.path() / "tools";
  // The fake fails on every call and writes its arguments to tools/argv, so handing it one of
  // these tars would show twice: as an error and as that file.
  const fs::path fake = writeFakeSevenZip(tools, "exit 1");
  for (const auto& [name, filter] :
       {std::pair{"data.tar.gz", "gzip"}, std::pair{"data.tar.zst", "zstd"}, std::pair{"data.tgz", "gzip"}}) {
    SCOPED_TRACE(name);
    fs::remove_all(work());
    const FileURL archive = archiveAt(name);
    writeArchive(archive.path(), "paxr", {file("a.txt", "inner")}, filter);
    // A password and a 7-Zip are both offered here, and neither may change the choice; the
    // password has nothing to open, since these tars are not encrypted.
    ArchiveService::extract(archive, into(), extractOptions("pw", FileURL::path(fake.string())));
    EXPECT_EQ(tree(work()), std::set<std::string>{"a.txt"});
    EXPECT_FALSE(fs::exists(tools / "argv"));
  }
}

TEST_F(ArchiveExtractionTest, StopsOnceTheDestinationsDiskRunsLow) {
  L10n::ScopedTestMode keys;
  // A margin larger than any disk: the free space is always under it.
  const std::uint64_t margin = std::uint64_t{1} << 62;
  fs::create_directories(dir_.path() / "src");
  writeFile(dir_.path() / "src" / "a.txt", "a");
  const FileURL tar = archiveAt("small.tar");
  writeArchive(tar.path(), "paxr", {file("a.txt", "a")});
  const FileURL sevenZ = archiveAt("small.7z");
  ArchiveService::create(ArchiveCreationOptions::make(ArchiveFormat::sevenZip, 5),
                         {FileURL::path((dir_.path() / "src" / "a.txt").string())}, sevenZ, realSevenZip);
  // 7-Zip lists every member's size before it unpacks; a tar tells them one
  // by one, so the room the whole of it needs is not known.
  struct Case {
    FileURL archive;
    std::optional<FileURL> sevenZip;
    const char* label;
    bool wholeSizeKnown;
  };
  for (const Case& c : {Case{tar, std::nullopt, "libarchive", false}, Case{sevenZ, realSevenZip, "7-Zip", true}}) {
    SCOPED_TRACE(c.label);
    fs::remove_all(work());
    ArchiveService::ExtractOptions options = extractOptions(std::nullopt, c.sevenZip);
    // Raising the margin alone makes a one-byte file not fit, so the refusal is reached without a
    // disk that is really full.
    options.freeSpaceMargin = margin;
    try {
      ArchiveService::extract(c.archive, into(), options);
      ADD_FAILURE() << "extracted";
    } catch (const ArchiveServiceError& error) {
      EXPECT_EQ(error.kind(), Kind::notEnoughSpace);
      if (c.wholeSizeKnown) {
        // Needed is the members' size plus the margin, so it is at least the margin. In the other
        // branch 0 stands for an unknown total, and the free space is measured against the margin.
        EXPECT_GE(error.needed(), margin);
        EXPECT_LT(error.available(), error.needed());
      } else {
        EXPECT_EQ(error.needed(), 0u);
        EXPECT_LT(error.available(), margin);
      }
      EXPECT_EQ(error.url(), c.archive);
    }
    // No margin: the same archive unpacks.
    fs::remove_all(work());
    options.freeSpaceMargin = 0;
    ArchiveService::extract(c.archive, into(), options);
    EXPECT_EQ(readFile(work() / "a.txt"), "a");
  }
}

// The room an extraction asks for comes from the archive: the sizes its
// members say (all at once for a zip and for 7-Zip, member by member for a
// compressed tar) and a margin in proportion to it, so a small archive
// unpacks on a nearly full disk and a large one is refused before it fills
// the disk, with both sizes named; a compressed tar, whose later members
// are not known yet, names what is free alone.
TEST_F(ArchiveExtractionTest, JudgesTheRoomFromTheArchivesOwnSizes) {
  const palvex::testing::ScratchDrive drive("100m");
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  fs::create_directories(dir_.path() / "src");
  writeFile(dir_.path() / "src" / "note.txt", std::string(1000, 'n'));
  // 110 << 20 is 115343360 bytes, more than the whole 100 MB drive, yet zeros compress so well
  // that the archives of it stay small. They are written to the temporary folder, not to the
  // drive.
  writeFile(dir_.path() / "src" / "big.bin", std::string(110u << 20, '\0'));
  const auto item = [&](const char* name) { return FileURL::path((dir_.path() / "src" / name).string()); };
  // 7-Zip is passed just for the 7z, so the zip and the tar come from the other writers. The calls
  // run while the table of cases is being built, so every archive exists before the first case
  // starts.
  const auto make = [&](const std::string& name, ArchiveFormat format, const char* member) {
    const FileURL archive = archiveAt(name);
    ArchiveService::create(ArchiveCreationOptions::make(format, 5), {item(member)}, archive,
                           format == ArchiveFormat::sevenZip ? std::optional(realSevenZip) : std::nullopt);
    return archive;
  };
  struct Case {
    const char* label;
    FileURL small;
    FileURL large;
    std::optional<FileURL> sevenZip;
    bool wholeSizeKnown;
  };
  const Case cases[] = {
      {"zip", make("small.zip", ArchiveFormat::zip, "note.txt"), make("large.zip", ArchiveFormat::zip, "big.bin"),
       std::nullopt, true},
      {"tar.gz", make("small.tar.gz", ArchiveFormat::tarGz, "note.txt"),
       make("large.tar.gz", ArchiveFormat::tarGz, "big.bin"), std::nullopt, false},
      {"7z through 7-Zip", make("small.7z", ArchiveFormat::sevenZip, "note.txt"),
       make("large.7z", ArchiveFormat::sevenZip, "big.bin"), realSevenZip, true},
  };
  // Sets the scale for the first half of a case: the whole zip is under 1 KiB, so a margin in
  // proportion to it stays far below what the 100 MB drive has free.
  ASSERT_LT(fs::file_size(cases[0].small.path()), 1024u);
  const FileURL destination = FileURL::path((drive / "out").string(), true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(destination.path());
    // 100 MB free, far under the 256 MiB once kept back whatever the archive.
    ArchiveService::extract(c.small, destination, extractOptions(std::nullopt, c.sevenZip));
    EXPECT_EQ(readFile(drive / "out" / "note.txt"), std::string(1000, 'n'));
    // Emptied before the free space is read, so that the number matches what the next extraction
    // will find.
    fs::remove_all(destination.path());

    struct statvfs disk {};
    ASSERT_EQ(::statvfs(drive.path().c_str(), &disk), 0);
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize; f_bfree would count
    // reserved blocks too.
    const std::uint64_t free = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    // Depends on the size of the packed file, not on the 110 MiB inside; asking the service for it
    // keeps the formula out of the test.
    const std::uint64_t margin = ArchiveService::defaultFreeSpaceMargin(fs::file_size(c.large.path()));
    try {
      ArchiveService::extract(c.large, destination, extractOptions(std::nullopt, c.sevenZip));
      ADD_FAILURE() << "extracted";
    } catch (const ArchiveServiceError& error) {
      EXPECT_EQ(error.kind(), Kind::notEnoughSpace);
      EXPECT_EQ(error.url(), c.large);
      // What was free, less at most the new destination folder's blocks.
      EXPECT_LE(error.available(), free);
      EXPECT_GE(error.available() + 65536, free);
      const std::string room = formatByteCount(static_cast<std::int64_t>(error.available()));
      if (c.wholeSizeKnown) {
        EXPECT_EQ(error.needed(), (110u << 20) + margin);
        // This test sets no ScopedTestMode, so what() gives the full English sentence, with the
        // sizes as formatByteCount writes them.
        EXPECT_EQ(std::string(error.what()),
                  "There is not enough free space: unpacking needs " +
                      formatByteCount(static_cast<std::int64_t>((110u << 20) + margin)) + " and the disk has " + room +
                      " free.");
      } else {
        EXPECT_EQ(error.needed(), 0u);
        EXPECT_EQ(std::string(error.what()), "There is not enough free space: the disk has " + room + " free.");
      }
    }
    // Refused before the member was begun.
    EXPECT_FALSE(fs::exists(drive / "out" / "big.bin"));
  }
}

TEST_F(ArchiveExtractionTest, RefusesInputsThatAreNotRegularFilesWithoutOpeningThem) {
  // Opening a named pipe with no writer would wait for ever, past any stop.
  for (const char* name : {"pipe.zip", "pipe.tar.gz", "pipe.7z"}) {
    SCOPED_TRACE(name);
    const FileURL archive = archiveAt(name);
    // Only the file type can decide here, as a pipe has no content to look at. The names cover
    // zip, tar and 7z, so that each way in has to check the type first.
    ASSERT_EQ(::mkfifo(archive.path().c_str(), 0600), 0);
    EXPECT_FALSE(ArchiveService::isEncryptedZip(archive));
    EXPECT_EQ(extractFailure(archive, extractOptions("pw", realSevenZip)), Kind::unsupported);
    EXPECT_EQ(extractFailure(archive), Kind::unsupported);
    try {
      ArchiveService::list(archive, ArchiveService::ListOptions{std::nullopt, realSevenZip, 30});
      ADD_FAILURE() << "listed";
    } catch (const ArchiveServiceError& error) {
      EXPECT_EQ(error.kind(), Kind::unsupported);
    }
  }
  // A device never ends.
  const FileURL device = archiveAt("device.tar");
  // The link is followed: what counts is the device it leads to, and reading /dev/zero gives zeros
  // without end.
  fs::create_symlink("/dev/zero", device.path());
  EXPECT_EQ(extractFailure(device), Kind::unsupported);
}

TEST_F(ArchiveExtractionTest, ListsEncryptedNamesThroughSevenZipWithThePassword) {
  fs::create_directories(dir_.path() / "src" / "docs");
  writeFile(dir_.path() / "src" / "docs" / "note.txt", "hidden");
  const FileURL sealed = archiveAt("sealed.7z");
  // With a password the 7z's names are encrypted too.
  ArchiveService::create(ArchiveCreationOptions::make(ArchiveFormat::sevenZip, 5, "right"),
                         {FileURL::path((dir_.path() / "src" / "docs").string(), true)}, sealed, realSevenZip);
  struct Case {
    const char* label;
    std::optional<std::string> password;
    std::optional<FileURL> sevenZip;
    std::optional<Kind> failure;
  };
  // Without 7-Zip the missing tool is named before the missing password, as a password alone would
  // not help. With it, no password and a wrong one give separate kinds.
  const Case cases[] = {
      {"no 7-Zip", std::nullopt, std::nullopt, Kind::toolRequired},
      {"no password", std::nullopt, realSevenZip, Kind::passwordRequired},
      {"wrong password", "nope", realSevenZip, Kind::wrongPassword},
      {"right password", "right", realSevenZip, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      const ArchiveInfo info = ArchiveService::list(sealed, ArchiveService::ListOptions{c.password, c.sevenZip, 60});
      // Reached when listing succeeded, so this fails the cases that should have thrown. In the
      // handler the right password, whose expected failure is empty, fails against any kind.
      EXPECT_FALSE(c.failure);
      EXPECT_EQ(info.entries, (std::vector<ArchiveEntry>{{"docs", 0, true}, {"docs/note.txt", 6, false}}));
    } catch (const ArchiveServiceError& error) {
      EXPECT_EQ(std::optional(error.kind()), c.failure) << error.what();
    }
  }
}

TEST_F(ArchiveExtractionTest, StopsABombPastTheExpansionLimit) {
  L10n::ScopedTestMode keys;
  const FileURL bomb = archiveAt("bomb.tar.gz");
  // Each file is 600 * 1024 = 614400 bytes. One fits under the bound of 1048576, both make 1228800
  // and do not, and 2 * 1024 * 1024 = 2097152 holds them.
  writeArchive(bomb.path(), "paxr", {zeros("a.bin", 600 * 1024), zeros("b.bin", 600 * 1024)}, "gzip");
  ASSERT_LT(fs::file_size(bomb.path()), 16u * 1024);
  EXPECT_EQ(extractFailure(bomb, extractOptions(std::nullopt, std::nullopt, 1024 * 1024)), Kind::tooLarge);
  EXPECT_EQ(lastError_, "archive.error.tooLarge %@(1 MB)");
  // The member that would pass the bound is not started.
  EXPECT_EQ(tree(work()), std::set<std::string>{"a.bin"});
  // Under a bound it fits, the same archive unpacks.
  fs::remove_all(work());
  ArchiveService::extract(bomb, into(), extractOptions(std::nullopt, std::nullopt, 2 * 1024 * 1024));
  EXPECT_EQ(fs::file_size(work() / "b.bin"), 600u * 1024);
}

TEST_F(ArchiveExtractionTest, WatchesSevenZipAgainstTheExpansionLimit) {
  L10n::ScopedTestMode keys;
  fs::create_directories(dir_.path() / "src");
  // 3 MiB of zeros against a bound of 1 MiB, this time with the unpacking done by 7-Zip, a
  // separate process that writes the files itself.
  writeFile(dir_.path() / "src" / "zeros.bin", std::string(3 * 1024 * 1024, '\0'));
  const FileURL bomb = archiveAt("bomb.7z");
  ArchiveService::create(ArchiveCreationOptions::make(ArchiveFormat::sevenZip, 9),
                         {FileURL::path((dir_.path() / "src" / "zeros.bin").string())}, bomb, realSevenZip);
  EXPECT_EQ(extractFailure(bomb, extractOptions(std::nullopt, realSevenZip, 1024 * 1024)), Kind::tooLarge);
  EXPECT_EQ(lastError_, "archive.error.tooLarge %@(1 MB)");
}

TEST_F(ArchiveExtractionTest, StopsARunningSevenZipOnceItPassesTheLimit) {
  L10n::ScopedTestMode keys;
  // A fake that writes 2 MB and then never ends: only the watch can stop it
  // before its time-out.
  const fs::path fake = writeFakeSevenZip(dir_.path() / "tools",
                                          "for a; do case \"$a\" in -o*) dest=\"${a#-o}\";; esac; done\n"
                                          "head -c 2000000 /dev/zero > \"$dest/big\"\n"
                                          "exec sleep 60");
  const FileURL archive = archiveAt("endless.7z");
  // The file needs no valid content, since the fake's body does not read it; its name is enough to
  // send it to 7-Zip.
  writeFile(archive.path(), "7z");
  ArchiveService::ExtractOptions options = extractOptions(std::nullopt, FileURL::path(fake.string()), 1024 * 1024);
  // Shorter than the fake's sleep of 60, so a watch that missed the 2000000 bytes would end in a
  // time-out error and not in tooLarge.
  options.timeout = 30;
  EXPECT_EQ(extractFailure(archive, options), Kind::tooLarge);
  EXPECT_EQ(lastError_, "archive.error.tooLarge %@(1 MB)");
}

TEST_F(ArchiveExtractionTest, PasswordProtectedZipThroughSevenZip) {
  fs::create_directories(dir_.path() / "src");
  writeFile(dir_.path() / "src" / "note.txt", "hidden words");
  const FileURL locked = archiveAt("locked.zip");
  ArchiveService::create(ArchiveCreationOptions::make(ArchiveFormat::zip, 5, "right"),
                         {FileURL::path((dir_.path() / "src" / "note.txt").string())}, locked, realSevenZip);
  ASSERT_TRUE(ArchiveService::isEncryptedZip(locked));

  // Asked before anything runs or any folder is made.
  EXPECT_EQ(extractFailure(locked, extractOptions(std::nullopt, realSevenZip)), Kind::passwordRequired);
  EXPECT_FALSE(fs::exists(work()));
  EXPECT_EQ(extractFailure(locked, extractOptions("wrong", realSevenZip)), Kind::wrongPassword);
  fs::remove_all(work());
  ArchiveService::extract(locked, into(), extractOptions("right", realSevenZip));
  EXPECT_EQ(readFile(work() / "note.txt"), "hidden words");

  // An encrypted 7z: without 7-Zip libarchive cannot open it.
  const FileURL sealed = archiveAt("sealed.7z");
  ArchiveService::create(ArchiveCreationOptions::make(ArchiveFormat::sevenZip, 5, "right"),
                         {FileURL::path((dir_.path() / "src" / "note.txt").string())}, sealed, realSevenZip);
  // Even the right password does not help here without 7-Zip: unlike the zip, this 7z has its
  // member names encrypted as well.
  EXPECT_EQ(extractFailure(sealed, extractOptions("right")), Kind::toolRequired);
  EXPECT_EQ(extractFailure(sealed, extractOptions(std::nullopt, realSevenZip)), Kind::passwordRequired);
  EXPECT_EQ(extractFailure(sealed, extractOptions("nope", realSevenZip)), Kind::wrongPassword);
}

TEST_F(ArchiveExtractionTest, SevenZipGetsThePasswordOnStandardInputOnly) {
  const fs::path tools = dir_.path() / "tools";
  const fs::path fake = writeFakeSevenZip(tools, "exit 0");
  const FileURL archive = archiveAt("any*name?.7z");
  writeFile(archive.path(), "7z?");
  struct Case {
    std::optional<std::string> password;
    std::string input;
  };
  // Without a password an empty line is still sent, so a 7-Zip that asks for one gets an answer
  // and does not wait. The fake unpacks nothing and exits with 0, which extraction accepts.
  for (const Case& c : {Case{"top secret", "top secret\n"}, Case{std::nullopt, "\n"}}) {
    SCOPED_TRACE(c.input);
    ArchiveService::extract(archive, into(), extractOptions(c.password, FileURL::path(fake.string())));
    // The whole command line is compared, so a password could not hide in it. -spd keeps * and ?
    // in the archive's name from being matched as wildcards, and -y answers 7-Zip's questions with
    // yes.
    EXPECT_EQ(lines(tools / "argv"), (std::vector<std::string>{"x", "-o" + work().string(), "-y", "-bd", "-bso0",
                                                               "-bsp0", "-spd", archive.path()}));
    EXPECT_EQ(readFile(tools / "stdin"), c.input);
    EXPECT_EQ(readFile(tools / "env").find("top secret"), std::string::npos);
  }
}

TEST_F(ArchiveExtractionTest, BrokenAndForeignFilesGetTheirErrors) {
  std::mt19937 generator(3);
  std::string noise(4096, '\0');
  for (char& byte : noise) byte = static_cast<char>(generator());
  const FileURL good = archiveAt("good.tar.gz");
  writeArchive(good.path(), "paxr", {file("a.txt", std::string(20000, 'a')), file("b.txt", "b")}, "gzip");
  const std::string goodBytes = readFile(good.path());
  const FileURL goodZip = archiveAt("good.zip");
  // Noise does not compress, so the first half of this zip ends inside the data of a.txt, and the
  // central directory at the end is gone.
  writeArchive(goodZip.path(), "zip", {file("a.txt", noise + noise), file("b.txt", noise)});
  const std::string zipBytes = readFile(goodZip.path());

  struct Case {
    const char* name;
    std::string bytes;
    Kind kind;
  };
  // unreadable is for a supported name whose content cannot be read as such; unsupported goes by
  // the name, as no-extension shows: its bytes are those of the whole tar.gz.
  const Case cases[] = {
      {"noise.zip", noise, Kind::unreadable},
      {"noise.tar.xz", noise, Kind::unreadable},
      {"noise.7z", noise, Kind::unreadable},
      {"cut.tar.gz", goodBytes.substr(0, goodBytes.size() / 2), Kind::unreadable},
      {"cut.zip", zipBytes.substr(0, zipBytes.size() / 2), Kind::unreadable},
      {"photo.jpg", "\xff\xd8\xff", Kind::unsupported},
      {"no-extension", goodBytes, Kind::unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileURL archive = archiveAt(c.name);
    writeFile(archive.path(), c.bytes);
    // Extraction and listing must agree on the kind, so a caller can show the same reason
    // whichever it tried first.
    EXPECT_EQ(extractFailure(archive), c.kind) << lastError_;
    try {
      ArchiveService::list(archive);
      ADD_FAILURE() << "listed";
    } catch (const ArchiveServiceError& error) {
      EXPECT_EQ(error.kind(), c.kind);
    }
    EXPECT_EQ(readFile(archive.path()), c.bytes);  // the source stays as it was
    fs::remove_all(work());
  }
}

// A member whose data fails its check (the CRC a zip or a 7z keeps for it)
// fails the whole archive, whichever way it is unpacked, and what was
// unpacked of it is not left under its name; the same archive undamaged
// unpacks.
TEST_F(ArchiveExtractionTest, AMemberThatFailsItsCheckFailsTheArchive) {
  L10n::ScopedTestMode keys;
  fs::create_directories(dir_.path() / "src");
  writeFile(dir_.path() / "src" / "a.txt", "these bytes get damaged on the way\n");
  writeFile(dir_.path() / "src" / "b.txt", "fine\n");
  const std::vector<FileURL> items = {FileURL::path((dir_.path() / "src" / "a.txt").string()),
                                      FileURL::path((dir_.path() / "src" / "b.txt").string())};
  struct Case {
    const char* name;
    ArchiveFormat format;
    std::optional<FileURL> sevenZip;  // for unpacking
  };
  const Case cases[] = {
      {"stored.zip", ArchiveFormat::zip, std::nullopt},
      {"stored.7z", ArchiveFormat::sevenZip, std::nullopt},
      {"stored-7zz.7z", ArchiveFormat::sevenZip, realSevenZip},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Level 0 stores the data as it is, so one flipped byte lands in it.
    const FileURL archive = archiveAt(c.name);
    ArchiveService::create(ArchiveCreationOptions::make(c.format, 0), items, archive,
                           c.format == ArchiveFormat::sevenZip ? std::optional(realSevenZip) : std::nullopt);
    fs::remove_all(work());
    // Unpacked undamaged first: without this, a failure after the flip could come from the archive
    // or the way of unpacking.
    ArchiveService::extract(archive, into(), extractOptions(std::nullopt, c.sevenZip));
    EXPECT_EQ(readFile(work() / "a.txt"), "these bytes get damaged on the way\n");
    EXPECT_EQ(readFile(work() / "b.txt"), "fine\n");

    // The text occurs in a.txt, so the flip hits that member's data and leaves its recorded CRC
    // alone. The headers still read well, and just the check can notice.
    flipByteOf(archive.path(), "bytes get damaged");
    fs::remove_all(work());
    EXPECT_EQ(extractFailure(archive, extractOptions(std::nullopt, c.sevenZip)), Kind::damaged);
    EXPECT_EQ(lastError_, "archive.error.damaged %@(a.txt)");
    // Nothing is asked of b.txt, which may or may not have landed; the damaged member must not be
    // there, either under its name or as a scratch file.
    EXPECT_FALSE(fs::exists(work() / "a.txt"));
    EXPECT_TRUE(scratchItemsIn(work()).empty());
  }
}

// A compressed tar's only check is its stream's own (gzip's CRC-32 and
// length, zstd's frame checksum): a stream that fails it, or ends early,
// fails the archive and leaves nothing under the members' names, however
// well the tar inside reads. A tar header that fails its own check, or
// names nothing, fails the archive as damaged too.
TEST_F(ArchiveExtractionTest, ACompressedTarWhoseStreamFailsItsCheckFailsTheArchive) {
  L10n::ScopedTestMode keys;
  // Noise around the text keeps it as it is in a zstd stream too.
  std::mt19937 generator(7);
  std::string noise(8192, '\0');
  for (char& byte : noise) byte = static_cast<char>(generator());
  // The tar is written once without a filter and its bytes are compressed separately, so a case
  // can damage either the stream or the tar inside it.
  const fs::path plain = dir_.path() / "members.tar";
  writeArchive(plain, "paxr",
               {file("a.txt", noise + "these bytes get damaged on the way\n" + noise), folder("sub"),
                file("sub/b.txt", "fine\n")});
  const std::string tar = readFile(plain);
  // Stored (level 0) keeps the member's bytes as they are.
  const std::string gzip = compressed(tar, "gzip", "gzip:compression-level=0");
  const std::string zstd = compressed(tar, "zstd");
  // Takes a copy, so the good bytes stay for the other cases. Flipping 0x20 switches the case of
  // the marker's first letter, b (0x62) to B (0x42), and a marker that is not found fails the test
  // instead of leaving a case undamaged in silence.
  const auto flipped = [](std::string bytes, const std::string& marker) {
    const std::size_t at = bytes.find(marker);
    EXPECT_NE(at, std::string::npos) << marker;
    if (at != std::string::npos) bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    return bytes;
  };
  // Counts from 1 for the last byte. A gzip stream ends in 4 bytes of CRC-32 and 4 of length, so 8
  // hits the CRC and 4 the length; a zstd frame's checksum is its last 4 bytes, which 1 hits.
  const auto flippedFromEnd = [](std::string bytes, std::size_t back) {
    bytes[bytes.size() - back] = static_cast<char>(bytes[bytes.size() - back] ^ 0x01);
    return bytes;
  };
  // Removing 4 bytes takes the length off a gzip stream or the whole checksum off a zstd frame, so
  // the stream ends early where the flips leave it complete but wrong.
  const auto cut = [](const std::string& bytes, std::size_t count) { return bytes.substr(0, bytes.size() - count); };
  const std::set<std::string> everything = {"a.txt", "sub", "sub/b.txt"};

  struct Case {
    const char* name;
    std::string bytes;
    std::optional<Kind> failure;
    std::string message;         // the failure's text
    std::set<std::string> left;  // what is in the destination afterwards
  };
  // A wrong value is damaged, an early end is unreadable. The gzip cases that must succeed include
  // two streams joined at byte 1000 of the tar, which is legal gzip and reads as one, and zero
  // padding after the end. damaged-header.tar has no stream around it, so the members before the
  // bad header may stay.
  const Case cases[] = {
      {"whole.tar.gz", gzip, std::nullopt, {}, everything},
      {"two-members.tar.gz",
       compressed(tar.substr(0, 1000), "gzip") + compressed(tar.substr(1000), "gzip", "gzip:compression-level=9"),
       std::nullopt, {}, everything},
      {"padded.tar.gz", gzip + std::string(512, '\0'), std::nullopt, {}, everything},
      {"whole.tar.xz", compressed(tar, "xz"), std::nullopt, {}, everything},
      {"whole.tar.bz2", compressed(tar, "bzip2"), std::nullopt, {}, everything},
      {"whole.tar.zst", zstd, std::nullopt, {}, everything},
      {"flipped-bit.tar.gz", flipped(gzip, "bytes get damaged"), Kind::damaged, "archive.error.damagedArchive", {}},
      {"bad-crc.tar.gz", flippedFromEnd(gzip, 8), Kind::damaged, "archive.error.damagedArchive", {}},
      {"bad-length.tar.gz", flippedFromEnd(gzip, 4), Kind::damaged, "archive.error.damagedArchive", {}},
      {"cut-trailer.tar.gz", cut(gzip, 4), Kind::unreadable, "archive.error.unreadable", {}},
      {"flipped-bit.tar.zst", flipped(zstd, "bytes get damaged"), Kind::damaged, "archive.error.damagedArchive", {}},
      {"bad-checksum.tar.zst", flippedFromEnd(zstd, 1), Kind::damaged, "archive.error.damagedArchive", {}},
      {"cut-checksum.tar.zst", cut(zstd, 4), Kind::unreadable, "archive.error.unreadable", {}},
      // The second header fails its checksum: what came before it was sound.
      {"damaged-header.tar", flipped(tar, "sub/b.txt"), Kind::damaged, "archive.error.damagedArchive",
       {"a.txt", "sub"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileURL archive = archiveAt(c.name);
    writeFile(archive.path(), c.bytes);
    fs::remove_all(work());
    if (c.failure) {
      EXPECT_EQ(extractFailure(archive), *c.failure) << lastError_;
      EXPECT_EQ(lastError_, c.message);
    } else {
      ArchiveService::extract(archive, into());
      EXPECT_EQ(readFile(work() / "sub" / "b.txt"), "fine\n");
    }
    // After a stream failure the destination must be there and empty: a.txt has to be gone too,
    // although its bytes come well before the check at the stream's end.
    EXPECT_EQ(tree(work()), c.left);
    if (c.left.contains("a.txt")) {
      EXPECT_EQ(readFile(work() / "a.txt"), noise + "these bytes get damaged on the way\n" + noise);
    }
  }
}

TEST_F(ArchiveExtractionTest, RefusesADestinationItCannotUse) {
  const FileURL archive = archiveAt("fine.tar");
  writeArchive(archive.path(), "paxr", {file("fine.tar", "would replace the archive")});
  const std::string before = readFile(archive.path());
  // The archive's own folder: a member could replace the archive mid-read.
  try {
    ArchiveService::extract(archive, FileURL::path(dir_.path().string(), true));
    ADD_FAILURE() << "extracted";
  } catch (const ArchiveServiceError& error) {
    EXPECT_EQ(error.kind(), Kind::destinationNotWritable);
  }
  EXPECT_EQ(readFile(archive.path()), before);
  // A folder below a regular file cannot be made.
  try {
    ArchiveService::extract(archive, FileURL::path((dir_.path() / "fine.tar" / "x").string(), true));
    ADD_FAILURE() << "extracted";
  } catch (const ArchiveServiceError& error) {
    // The failure to make the folder comes out as the same kind as above, carrying the folder that
    // was asked for. Creating an archive in such a place lets the system error through instead.
    EXPECT_EQ(error, ArchiveServiceError::destinationNotWritable(
                         FileURL::path((dir_.path() / "fine.tar" / "x").string(), true)));
  }
  // work() could be unpacked into, so the stop requested beforehand is the sole reason to throw.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(ArchiveService::extract(archive, into(), {}, stop.get_token()), CancellationError);
}

TEST_F(ArchiveExtractionTest, ListsMembersWithoutMetadataKeepingNameBytes) {
  const FileURL archive = archiveAt("listed.tar.zst");
  // Eight members go in and four are listed: .DS_Store, the ._ file and the two under __MACOSX are
  // left out, and __MACOSX is no top-level name either.
  writeArchive(archive.path(), "paxr",
               {folder("docs/"), file("docs/a b.txt", "12345"), file("docs/.DS_Store", "x"),
                file("docs/._a b.txt", "x"), folder("__MACOSX/"), file("__MACOSX/docs/._x", "x"),
                symlink("docs/link", "a b.txt"), file("\xff\xfe.bin", "xy")},
               "zstd");
  const ArchiveInfo info = ArchiveService::list(archive);
  // docs/ loses its slash, and a link counts as size 0 and not as a folder. The name \xff\xfe.bin
  // is not valid UTF-8 and must come back with the same bytes, both in the list and on disk.
  EXPECT_EQ(info.entries,
            (std::vector<ArchiveEntry>{
                {"docs", 0, true}, {"docs/a b.txt", 5, false}, {"docs/link", 0, false}, {"\xff\xfe.bin", 2, false}}));
  EXPECT_EQ(info.topLevelNames(), (std::vector<std::string>{"docs", "\xff\xfe.bin"}));
  ArchiveService::extract(archive, into());
  EXPECT_EQ(readFile(work() / "\xff\xfe.bin"), "xy");
  EXPECT_EQ(fs::read_symlink(work() / "docs" / "link"), "a b.txt");
}

TEST_F(ArchiveExtractionTest, ReadsUTF8NamesWhateverTheLocale) {
  // The tests run in the "C" locale, where libarchive cannot convert a zip's
  // UTF-8 names unless told to keep them.
  fs::create_directories(dir_.path() / "src");
  // Accented letters and a check mark, written as bytes: two-byte and three-byte UTF-8 sequences,
  // so the source file's own encoding plays no part.
  const std::string name = "\xC3\xA9t\xC3\xA9 \xE2\x9C\x93.txt";
  writeFile(dir_.path() / "src" / name, "utf");
  const FileURL item = FileURL::path((dir_.path() / "src" / name).string());
  struct Case {
    const char* archive;
    ArchiveCreationOptions options;
  };
  for (const Case& c : {Case{"names.zip", ArchiveCreationOptions::make(ArchiveFormat::zip, 5)},
                        Case{"names-locked.zip", ArchiveCreationOptions::make(ArchiveFormat::zip, 5, "pw")},
                        Case{"names.7z", ArchiveCreationOptions::make(ArchiveFormat::sevenZip, 5)}}) {
    SCOPED_TRACE(c.archive);
    const FileURL archive = archiveAt(c.archive);
    // The 7z goes through the real 7-Zip; the zips through zip and our own writer.
    ArchiveService::create(c.options, {item}, archive,
                           c.options.format == ArchiveFormat::sevenZip ? std::optional(realSevenZip) : std::nullopt);
    EXPECT_EQ(ArchiveService::list(archive).entries, (std::vector<ArchiveEntry>{{name, 3, false}}));
    fs::remove_all(work());
    // The password is unset for the two open archives and pw for the locked zip, and no 7-Zip is
    // offered, so all three are read by libarchive.
    ArchiveService::extract(archive, into(), extractOptions(c.options.password));
    EXPECT_EQ(readFile(work() / name), "utf");
  }
}

TEST(ArchiveZipEncryption, FindsTheEncryptionFlag) {
  palvex::testing::TempDir dir;
  const auto at = [&](const std::string& name) { return FileURL::path((dir / name).string()); };
  writeArchive(dir / "locked.zip", "zip", {file("a.txt", "a")}, {}, "pw");
  writeArchive(dir / "open.zip", "zip", {file("a.txt", "a")});
  // The same bytes under another extension must answer false, so the name matters as well as the
  // content.
  fs::copy_file(dir / "locked.zip", dir / "locked.jar");
  // Without its end record the local headers are read instead.
  const std::string locked = readFile(dir / "locked.zip");
  writeFile(dir / "headless.zip", locked.substr(0, locked.size() - 22));
  // The end record's signature with nothing behind it, so reading on for its fields would run past
  // the end of the file.
  writeFile(dir / "short.zip", "PK\x05\x06");
  // Longer than the 22 + 65535 = 65557 bytes at the end within which an end record must start, and
  // made of the letter that zip signatures begin with, so a search meets a false start at each
  // step.
  writeFile(dir / "noise.zip", std::string(100000, 'P'));

  struct Case {
    const char* name;
    bool encrypted;
  };
  // A file that is not there gives false, not an error, so a caller needs no check of its own
  // first.
  for (const Case& c :
       {Case{"locked.zip", true}, Case{"open.zip", false}, Case{"locked.jar", false}, Case{"headless.zip", true},
        Case{"short.zip", false}, Case{"noise.zip", false}, Case{"missing.zip", false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ArchiveService::isEncryptedZip(at(c.name)), c.encrypted);
  }
}

}  // namespace
}  // namespace palvex
