// The archive service's values and pure steps: formats, creation options,
// error texts, listing counts, folder names and the command lines of the
// archiving programs.

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/services/archive/ArchiveService.hpp"

namespace palvex {
namespace {

using Options = ArchiveCreationOptions;

// rawValue and archiveFormat must undo each other for the four formats listed, while the file
// extension is a separate spelling: sevenZip has the raw value "sevenZip" but the extension "7z".
TEST(ArchiveFormat, RawValuesExtensionsAndVolumes) {
  struct Case {
    ArchiveFormat format;
    const char* raw;
    const char* extension;
    bool volumes;
  };
  const Case cases[] = {{ArchiveFormat::zip, "zip", "zip", true},
                        {ArchiveFormat::tarGz, "tarGz", "tar.gz", false},
                        {ArchiveFormat::tarZst, "tarZst", "tar.zst", false},
                        {ArchiveFormat::sevenZip, "sevenZip", "7z", true}};
  for (const Case& c : cases) {
    // Names the row in a failure message, since all rows share the same expectation lines.
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(rawValue(c.format), c.raw);
    EXPECT_EQ(archiveFormat(c.raw), c.format);
    EXPECT_EQ(fileExtension(c.format), c.extension);
    EXPECT_EQ(supportsVolumes(c.format), c.volumes);
  }
  // Parsing is exact: another letter case, a trailing space, an empty text or a file extension
  // such as "7z" in place of the raw value gives no format rather than a near match.
  for (const char* text : {"ZIP", "7z", "tar.gz", "", "zip "}) EXPECT_EQ(archiveFormat(text), std::nullopt) << text;
}

TEST(ArchiveCreationOptions, MakeNormalisesLevelPasswordAndVolumeSize) {
  // The level is clamped to 0 through 9, so 12 becomes 9 and -3 becomes 0 instead of being
  // rejected.
  EXPECT_EQ(Options::make(ArchiveFormat::zip, 12).level, 9);
  EXPECT_EQ(Options::make(ArchiveFormat::zip, -3).level, 0);
  // An empty password is stored as no password at all, so code that checks for its presence does
  // not see an encrypted archive.
  EXPECT_EQ(Options::make(ArchiveFormat::zip, 5, std::string()).password, std::nullopt);
  EXPECT_EQ(Options::make(ArchiveFormat::zip, 5, "pw").password, "pw");
  // A volume size below the minimum is raised to it, and 5000000 passes unchanged. A missing size
  // stays missing, because raising it too would split archives nobody asked to split.
  EXPECT_EQ(Options::make(ArchiveFormat::zip, 5, {}, 1000).volumeSize, Options::minimumVolumeSize);
  EXPECT_EQ(Options::make(ArchiveFormat::zip, 5, {}, 5000000).volumeSize, 5000000);
  EXPECT_EQ(Options::make(ArchiveFormat::zip, 5).volumeSize, std::nullopt);
  // Equality takes the password into account, so options that differ in nothing else are unequal.
  EXPECT_NE(Options::make(ArchiveFormat::zip, 5, "a"), Options::make(ArchiveFormat::zip, 5));
}

TEST(ArchiveServiceError, TextsNameTheFileByItsLastComponent) {
  const FileURL archive = FileURL::path("/data/Photos.zip");
  EXPECT_STREQ(ArchiveServiceError::unsupported(archive).what(), "Photos.zip is not an archive Palvex can open.");
  EXPECT_STREQ(ArchiveServiceError::timedOut("tar").what(), "It took too long and was stopped.");
  EXPECT_STREQ(ArchiveServiceError::destinationNotWritable(FileURL::path("/data/out", true)).what(),
               "Cannot write into out.");
  EXPECT_STREQ(ArchiveServiceError::passwordRequired(archive).what(), "Photos.zip is password-protected.");
  EXPECT_STREQ(ArchiveServiceError::wrongPassword(archive).what(), "The password for Photos.zip is incorrect.");
  EXPECT_STREQ(ArchiveServiceError::toolRequired("7-Zip").what(),
               "This archive needs 7-Zip. Install it under Settings › External Tools.");
  // Two errors about the same archive are equal when their kind matches too; the archive alone
  // does not make them equal.
  EXPECT_EQ(ArchiveServiceError::wrongPassword(archive), ArchiveServiceError::wrongPassword(archive));
  EXPECT_NE(ArchiveServiceError::wrongPassword(archive), ArchiveServiceError::passwordRequired(archive));
  // A name that is not UTF-8 still gives a valid sentence.
  EXPECT_STREQ(ArchiveServiceError::unsupported(FileURL::path("/data/\xff.zip")).what(),
               "\xEF\xBF\xBD.zip is not an archive Palvex can open.");
}

// The sentences say the cause as the user sees it: never the name of the
// program that ran nor what it printed, which stay in the error's detail.
TEST(ArchiveServiceError, TextsSayTheCauseWithoutTheProgramsWords) {
  const FileURL archive = FileURL::path("/data/Photos.zip");
  struct Case {
    ArchiveServiceError error;
    const char* text;
  };
  // Sizes are shown in decimal units: 4294967296 bytes read as 4.29 GB and 104857600 as 104.9 MB.
  // The toolFailed rows show the cause being picked out of the program's own message, such as "No
  // space left on device" giving "The disk is full."; a message that names no known cause, like
  // "exit code 2", falls back to a general sentence.
  const Case cases[] = {
      {ArchiveServiceError::unreadable(archive, "tar", "Truncated ZIP file data"),
       "The archive is damaged or incomplete, or not in a format Palvex can read."},
      {ArchiveServiceError::damaged(archive, "docs/a.txt"),
       "The archive is damaged: \u201cdocs/a.txt\u201d in it does not match its checksum."},
      {ArchiveServiceError::tooLarge(archive, 4294967296),
       "Unpacking was stopped after 4.29 GB: the contents are far larger than the archive."},
      {ArchiveServiceError::notEnoughSpace(archive, 158334976, 104857600),
       "There is not enough free space: unpacking needs 158.3 MB and the disk has 104.9 MB free."},
      {ArchiveServiceError::cannotWrite(archive, "a.txt", "no space left on device"),
       "\u201ca.txt\u201d could not be written: no space left on device."},
      {ArchiveServiceError::toolFailed("zip", "zip I/O error: No space left on device"), "The disk is full."},
      {ArchiveServiceError::toolFailed("tar", "bsdtar: a.txt: Can't open: Permission denied"),
       "A file could not be read or written: permission was denied."},
      {ArchiveServiceError::toolFailed("zip", "zip warning: name not matched: a.txt"),
       "An item to add to it could not be found."},
      {ArchiveServiceError::toolFailed("7-Zip", "exit code 2"), "The archive could not be written."},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.error.what(), c.text);
    // The exact comparison above already fixes today's texts. This search also fails when someone
    // edits an expected text so that it contains a program's words. It is a case-sensitive
    // substring search, so a longer word containing "tar" would fail as well.
    for (const char* word : {"tar", "zip ", "7-Zip", "ZIP file", "bsdtar", "exit code"}) {
      EXPECT_EQ(std::string(c.error.what()).find(word), std::string::npos) << c.text;
    }
  }
  // The first amount is the space needed and the second the space available; swapping them would
  // turn the user's message around.
  EXPECT_EQ(ArchiveServiceError::notEnoughSpace(archive, 2, 1).needed(), 2u);
  EXPECT_EQ(ArchiveServiceError::notEnoughSpace(archive, 2, 1).available(), 1u);
  // The amounts are part of equality, even when the kind and the archive are the same.
  EXPECT_NE(ArchiveServiceError::notEnoughSpace(archive, 2, 1), ArchiveServiceError::notEnoughSpace(archive, 3, 1));
}

TEST(ArchiveInfo, CountsSizesAndTopLevelNames) {
  // The entries mix the awkward cases: a folder listed after a file inside it, a bare "/", and a
  // path with doubled slashes. The files are a/b.txt, a/c.txt, d.txt and //e//f, which gives 10 +
  // 5 + 7 + 1 = 23 bytes.
  const ArchiveInfo info{{{"a/b.txt", 10, false},
                          {"a", 0, true},
                          {"a/c.txt", 5, false},
                          {"d.txt", 7, false},
                          {"/", 0, true},
                          {"//e//f", 1, false}}};
  EXPECT_EQ(info.fileCount(), 4);
  EXPECT_EQ(info.folderCount(), 2);
  EXPECT_EQ(info.totalSize(), 23);
  // Names come in order of first appearance and without repeats, so the three entries under "a"
  // give one name. Empty components are skipped, which makes "//e//f" yield "e", while "/" has no
  // component and stands for itself.
  EXPECT_EQ(info.topLevelNames(), (std::vector<std::string>{"a", "d.txt", "/", "e"}));
}

// A hostile archive's headers may list any sizes: the total never wraps.
TEST(ArchiveInfo, TotalSizeHoldsAtTheLargestNumber) {
  constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  // Adding these two directly would overflow a signed integer, which is undefined behaviour in
  // C++, so the sum has to stop at the largest value.
  EXPECT_EQ((ArchiveInfo{{{"a", largest, false}, {"b", largest, false}}}).totalSize(), largest);
  // The first two sizes reach the limit exactly, and the third must leave the total there.
  EXPECT_EQ((ArchiveInfo{{{"a", largest - 1, false}, {"b", 1, false}, {"c", 1, false}}}).totalSize(), largest);
  // A negative size adds nothing. Subtracting it would give -2 here and let one entry hide the
  // size of others.
  EXPECT_EQ((ArchiveInfo{{{"a", -5, false}, {"b", 3, false}}}).totalSize(), 3);
}

// "7-Zip l -slt" output: blocks of "Key = value" lines, as 7-Zip prints them
// and as a damaged or hostile archive can make it print them.
TEST(ArchiveService, SevenZipListingReadsEachBlock) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<ArchiveEntry> entries;
  };
  // A member ends at an empty line, at the next "Path" line or at the end of the text, so the last
  // block needs no empty line after it. A size must be a whole number that fits: "12x" is not read
  // as 12, and 99999999999999999999 exceeds 64 bits, so both give 0. Either "Folder = +" or a D
  // attribute makes a folder, and its size is then 0 even when 99 is printed.
  const Case cases[] = {
      {"files and a folder",
       "Path = a.txt\nFolder = -\nSize = 12\nAttributes = A\n\nPath = dir\nFolder = +\nSize = 0\n\n"
       "Path = dir/b\nSize = 3\n",
       {{"a.txt", 12, false}, {"dir", 0, true}, {"dir/b", 3, false}}},
      {"a folder by its attributes keeps no size", "Path = d\nSize = 99\nAttributes = D_ drwxr-xr-x\n",
       {{"d", 0, true}}},
      {"a negative size counts as none", "Path = a\nSize = -1\n\nPath = b\nSize = 7\n",
       {{"a", 0, false}, {"b", 7, false}}},
      {"an unreadable size counts as none", "Path = a\nSize = 12x\n\nPath = b\nSize = 99999999999999999999\n",
       {{"a", 0, false}, {"b", 0, false}}},
      {"metadata and empty paths are left out", "Path = __MACOSX/a\n\nPath = x/._a\n\nPath = \n\nPath = /\n", {}},
      {"a path line starts a new member without an empty line", "Path = a\nSize = 1\nPath = b\n",
       {{"a", 1, false}, {"b", 0, false}}},
      {"lines before any path are ignored", "Size = 5\nFolder = +\n\nPath = a\n", {{"a", 0, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ArchiveService::detail::parseSevenZipListing(c.text).entries, c.entries);
  }
}

// What a failed 7-Zip or libarchive run's messages mean.
TEST(ArchiveService, ExtractionFailureReadsTheMessages) {
  const FileURL sevenZ = FileURL::path("/d/a.7z");
  const FileURL zip = FileURL::path("/d/a.zip");
  using Kind = ArchiveServiceError::Kind;
  struct Case {
    const char* messages;
    const char* tool;
    // Refers to one of the two locals above, which must outlive the table.
    const FileURL& archive;
    // Decides between the two password errors: the same message means a wrong password if one was
    // given and a required password if none was.
    bool hadPassword;
    Kind kind;
  };
  // Letter case does not matter, as "ENCRYPTED member" shows. Password wording wins over a
  // checksum failure, so "CRC Failed in encrypted file. Wrong password?" is wrongPassword and not
  // damaged. An encrypted header depends on the program: tar reports that another tool is
  // required, while 7-Zip only needs the password. Having given a password does not by itself make
  // a failure a password error, as the unexpected end of archive shows.
  const Case cases[] = {
      {"ERROR: Wrong password : a.txt", "7-Zip", sevenZ, true, Kind::wrongPassword},
      {"ERROR: Wrong password : a.txt", "7-Zip", sevenZ, false, Kind::passwordRequired},
      {"Incorrect passphrase", "tar", zip, true, Kind::wrongPassword},
      {"The archive header is encrypted", "tar", sevenZ, false, Kind::toolRequired},
      {"The archive header is encrypted", "7-Zip", sevenZ, false, Kind::passwordRequired},
      {"Passphrase required for this entry", "tar", zip, false, Kind::passwordRequired},
      {"ENCRYPTED member", "tar", zip, true, Kind::wrongPassword},
      {"Unexpected end of archive", "7-Zip", sevenZ, true, Kind::unreadable},
      {"ERROR: CRC Failed : docs/a b.txt", "7-Zip", sevenZ, false, Kind::damaged},
      {"ERROR: Data Error : a.txt", "7-Zip", sevenZ, false, Kind::damaged},
      {"ERROR: CRC Failed in encrypted file. Wrong password? : a.txt", "7-Zip", zip, true, Kind::wrongPassword},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + ": " + c.messages);
    // The same text is passed for both message arguments, with 2 as the exit code, so these rows
    // do not depend on which of the two is read.
    const ArchiveServiceError error =
        ArchiveService::detail::extractionFailure(c.messages, c.messages, 2, c.tool, c.archive, c.hadPassword);
    EXPECT_EQ(error.kind(), c.kind);
  }
  // Each member that failed its check is named, in 7-Zip's order.
  EXPECT_EQ(ArchiveService::detail::membersFailingTheirCheck(
                "Sub items Errors: 2\nERROR: CRC Failed : docs/a b.txt\r\nERROR: Data Error : c.bin\n"
                "ERROR: Wrong password : d.txt\nERROR: CRC Failed : \n"),
            (std::vector<std::string>{"docs/a b.txt", "c.bin"}));
  // The first message argument is enough to find the damaged member, and its name keeps the space.
  // Comparing whole errors checks that name, which the kind alone would not.
  EXPECT_EQ(
      ArchiveService::detail::extractionFailure("ERROR: CRC Failed : docs/a b.txt", "", 2, "7-Zip", sevenZ, false),
      ArchiveServiceError::damaged(sevenZ, "docs/a b.txt"));
}

TEST(ArchiveExtraction, SummaryCountsSkippedMembers) {
  // In this mode a localised text comes back as its key and arguments, so the expectations do not
  // depend on the language or the wording.
  L10n::ScopedTestMode keys;
  // With nothing skipped the summary is empty, not a sentence about zero members.
  EXPECT_EQ(ArchiveExtraction{}.summary(), "");
  EXPECT_EQ((ArchiveExtraction{{"w"}, 1}).summary(), "archive.unsafeSkipped %lld(1)");
}

TEST(ArchiveService, BaseNameAndCanExtract) {
  struct Case {
    const char* path;
    const char* base;
    bool extractable;
  };
  // Extensions are matched without regard to case, and a double one such as ".tar.gz" is removed
  // whole. Only the archive extension goes, so "backup.2024.zip" keeps ".2024". The name ".tar.gz"
  // leaves an empty base name, which callers must expect, while the leading dot of ".hidden" does
  // not start an extension. A base name can be shortened even for a file that cannot be extracted,
  // as with "a.dmg".
  const Case cases[] = {
      {"/d/Photos.TAR.GZ", "Photos", true},
      {"/d/backup.2024.zip", "backup.2024", true},
      {"/d/data.tar.zst", "data", true},
      {"/d/.tar.gz", "", true},
      {"/d/a.TGZ", "a", true},
      {"/d/a.tar.xz", "a", true},
      {"/d/a.dmg", "a", false},
      {"/d/a.pkg", "a", false},
      {"/d/README", "README", false},
      {"/d/.hidden", ".hidden", false},
      {"/d/x.tar.bz2", "x", true},
      {"/d/disc.ISO", "disc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ArchiveService::baseName(FileURL::path(c.path)), c.base);
    EXPECT_EQ(ArchiveService::canExtract(FileURL::path(c.path)), c.extractable);
  }
  // The limit is 1000 times the archive's size but at least 4 GiB. An archive of 1000 bytes would
  // get only 1000000 bytes by the factor, so the floor applies; at 10 MiB the factor gives about
  // 9.8 GiB and wins.
  EXPECT_EQ(ArchiveService::defaultExpansionLimit(1000), 4ull << 30);
  EXPECT_EQ(ArchiveService::defaultExpansionLimit(10ull << 20), 1000 * (10ull << 20));
  // The free-space margin follows the archive's size between 1 MiB and 256 MiB.
  EXPECT_EQ(ArchiveService::defaultFreeSpaceMargin(1000), 1ull << 20);
  EXPECT_EQ(ArchiveService::defaultFreeSpaceMargin(40ull << 20), 40ull << 20);
  EXPECT_EQ(ArchiveService::defaultFreeSpaceMargin(10ull << 30), 256ull << 20);
}

TEST(ArchiveService, FailureDetailIsTheErrorTailOrTheExitCode) {
  L10n::ScopedTestMode keys;
  EXPECT_EQ(ArchiveService::detail::failureDetail("", 2), "archive.exitCode %lld(2)");
  // In UTF-8 "é" takes two bytes, so the tail expected below is 300 characters but 301 bytes. A
  // cut at exactly 300 bytes would fall inside the letter and leave invalid text.
  const std::string longText = std::string(400, 'a') + "é" + std::string(299, 'b');
  EXPECT_EQ(ArchiveService::detail::failureDetail(longText, 1), "é" + std::string(299, 'b'));
  EXPECT_EQ(ArchiveService::detail::failureDetail("short", 1), "short");
}

// The command lines, with the output in a staging folder and one name.
class CreationCommandTest : public ::testing::Test {
 protected:
  // Fixes the working folder and the output path so that tests vary only the options, the names
  // and 7-Zip. Leaving out sevenZip stands for a machine without it. An empty result means there
  // is no program to run.
  static std::optional<ArchiveService::detail::CreationCommand> command(
      const Options& options, std::vector<std::string> names = {"a.txt"},
      std::optional<FileURL> sevenZip = std::nullopt) {
    return ArchiveService::detail::creationCommand(options, names, "/w", "/d/.palvex-tmp-X/out", sevenZip);
  }
  // The helper is static and cannot read this, so a test that wants 7-Zip passes it explicitly.
  const FileURL sevenZip_ = FileURL::path("/opt/7zz");
};

TEST_F(CreationCommandTest, ZipProgramArgumentsByLevelAndVolumeSize) {
  // zip matches these patterns against the whole stored path, and its "*" also crosses slashes.
  // "*.DS_Store" therefore covers every depth, while "._*" files need one pattern for the top
  // level and one for folders below it.
  const std::vector<std::string> excludes = {"-x", "*.DS_Store", "-x", "*/._*", "-x", "._*"};
  struct Case {
    Options options;
    std::vector<std::string> head;
  };
  Options rawVolume = Options::make(ArchiveFormat::zip, 5);
  // Assigning the field bypasses the clamping in make, so the command has to cope with a small
  // size by itself.
  rawVolume.volumeSize = 500000;  // set directly: below the minimum
  // zip's "m" counts units of 1048576 bytes, so 104857600 becomes "100m". The 500000 bytes are
  // less than one unit and must become "1m": rounding down would give 0, which zip takes as no
  // splitting.
  const Case cases[] = {
      {Options::make(ArchiveFormat::zip, 0), {"-r", "-y", "-q", "-X", "-0"}},
      {Options::make(ArchiveFormat::zip, 9), {"-r", "-y", "-q", "-X", "-9"}},
      {Options::make(ArchiveFormat::zip, 5, {}, 104857600), {"-r", "-y", "-q", "-X", "-5", "-s", "100m"}},
      {rawVolume, {"-r", "-y", "-q", "-X", "-5", "-s", "1m"}},
  };
  for (const Case& c : cases) {
    // The last argument differs in each row, so it serves as the row's label.
    SCOPED_TRACE(c.head.back());
    const auto run = command(c.options);
    // Stops the test here when there is no command, since reading an empty optional below would be
    // undefined behaviour.
    ASSERT_TRUE(run);
    std::vector<std::string> expected = c.head;
    expected.push_back("/d/.palvex-tmp-X/out");
    expected.push_back("a.txt");
    expected.insert(expected.end(), excludes.begin(), excludes.end());
    EXPECT_EQ(run->executable.path(), "/usr/bin/zip");
    EXPECT_EQ(run->arguments, expected);
    EXPECT_EQ(run->tool, "zip");
    EXPECT_FALSE(run->input);
  }
}

TEST_F(CreationCommandTest, TarLevelsAndThreads) {
  // hardware_concurrency may return 0 when the count is unknown, so at least one thread is
  // expected.
  const std::string threads = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
  struct Case {
    ArchiveFormat format;
    int level;
    std::vector<std::string> head;
  };
  // Level 0 still compresses at level 1 in both formats. For zstd the levels are spread over a
  // wider range: 0, 5 and 9 become 1, 11 and 19, which fits twice the level plus one. Only zstd is
  // given a thread count.
  const Case cases[] = {
      {ArchiveFormat::tarGz, 0, {"-czf", "/d/.palvex-tmp-X/out", "--options", "gzip:compression-level=1"}},
      {ArchiveFormat::tarGz, 9, {"-czf", "/d/.palvex-tmp-X/out", "--options", "gzip:compression-level=9"}},
      {ArchiveFormat::tarZst,
       0,
       {"--zstd", "-cf", "/d/.palvex-tmp-X/out", "--options", "zstd:compression-level=1,zstd:threads=" + threads}},
      {ArchiveFormat::tarZst,
       5,
       {"--zstd", "-cf", "/d/.palvex-tmp-X/out", "--options", "zstd:compression-level=11,zstd:threads=" + threads}},
      {ArchiveFormat::tarZst,
       9,
       {"--zstd", "-cf", "/d/.palvex-tmp-X/out", "--options", "zstd:compression-level=19,zstd:threads=" + threads}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head[3]);
    // A password and a volume size mean nothing to tar.
    const auto run = command(Options::make(c.format, c.level, "secret", 2000000));
    ASSERT_TRUE(run);
    std::vector<std::string> expected = c.head;
    // "-C" changes the folder for the names that follow it, so "/w" must come before "a.txt" for
    // the name to be found there and stored without its folder.
    for (const char* tail : {"--exclude", ".DS_Store", "--exclude", "._*", "-C", "/w", "a.txt"}) {
      expected.push_back(tail);
    }
    EXPECT_EQ(run->executable.path(), "/usr/bin/bsdtar");
    EXPECT_EQ(run->arguments, expected);
    // On macOS this variable keeps tar from adding "._" companion entries that carry extended
    // attributes.
    EXPECT_EQ(run->environment, (std::map<std::string, std::string>{{"COPYFILE_DISABLE", "1"}}));
    EXPECT_FALSE(run->input);
  }
}

TEST_F(CreationCommandTest, SevenZipReadsThePasswordFromStandardInput) {
  struct Case {
    const char* name;
    Options options;
    std::vector<std::string> names;
    std::vector<std::string> arguments;
    // What is written to the program's standard input: the password and a line break that ends it,
    // or nothing when the archive is not encrypted.
    std::optional<std::string> input;
  };
  const std::vector<std::string> common = {"-bd", "-bso0", "-bsp0", "-y", "-xr!.DS_Store", "-xr!._*"};
  // Places the shared switches between a row's own first arguments and its last ones. It takes
  // head by value, so it can extend and return it.
  const auto with = [&](std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), common.begin(), common.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // "-p" stands without a value, so the password stays out of the argument list, which other
  // processes can often see. "-mhe=on" also encrypts the list of names and is used for 7z only; an
  // encrypted zip gets AES256 instead. Volume sizes are passed in plain bytes, without zip's
  // rounding. Names with "*" or "?" add "-spd", as 7-Zip would otherwise treat "a*b" as a pattern
  // and could add other files.
  const Case cases[] = {
      {"7z",
       Options::make(ArchiveFormat::sevenZip, 9),
       {"a.txt"},
       with({"a", "-t7z", "-mx=9"}, {"/d/.palvex-tmp-X/out", "a.txt"}),
       std::nullopt},
      {"7z encrypted in volumes",
       Options::make(ArchiveFormat::sevenZip, 5, "s3cret pw", 2000000),
       {"a.txt"},
       with({"a", "-t7z", "-mx=5"}, {"-v2000000b", "-p", "-mhe=on", "/d/.palvex-tmp-X/out", "a.txt"}),
       "s3cret pw\n"},
      {"encrypted zip",
       Options::make(ArchiveFormat::zip, 5, "pw"),
       {"a.txt"},
       with({"a", "-tzip", "-mx=5"}, {"-p", "-mem=AES256", "/d/.palvex-tmp-X/out", "a.txt"}),
       "pw\n"},
      {"wildcard names",
       Options::make(ArchiveFormat::sevenZip, 5),
       {"a*b", "c?"},
       with({"a", "-t7z", "-mx=5"}, {"-spd", "/d/.palvex-tmp-X/out", "a*b", "c?"}),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = command(c.options, c.names, sevenZip_);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->executable, sevenZip_);
    EXPECT_EQ(run->arguments, c.arguments);
    EXPECT_EQ(run->input, c.input);
    EXPECT_TRUE(run->environment.empty());
    EXPECT_EQ(run->tool, "7-Zip");
  }
}

TEST_F(CreationCommandTest, EncryptedZipWithoutSevenZipIsWrittenInProcessUnlessSplit) {
  // Without 7-Zip this gives no command instead of an error, so callers must treat the empty
  // result as a case of its own.
  EXPECT_EQ(command(Options::make(ArchiveFormat::zip, 5, "pw")), std::nullopt);
  // EXPECT_THROW checks only the exception's type. The inner handler compares the error itself and
  // then throws it again, because an exception that ended there would make the outer check fail.
  EXPECT_THROW(
      {
        try {
          command(Options::make(ArchiveFormat::zip, 5, "pw", 2000000));
        } catch (const ArchiveServiceError& error) {
          EXPECT_EQ(error, ArchiveServiceError::toolRequired("7-Zip"));
          throw;
        }
      },
      ArchiveServiceError);
  // The 7z format has no other way to be written, so a missing 7-Zip is an error even without a
  // password or volumes.
  EXPECT_THROW(command(Options::make(ArchiveFormat::sevenZip, 5)), ArchiveServiceError);
}

}  // namespace
}  // namespace palvex
