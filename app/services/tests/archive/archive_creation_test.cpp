// Creating archives with the real zip, bsdtar and 7zz, and with a fake 7-Zip
// that records what it was given: what lands beside the destination, what
// never does (staging folders, half-written parts), and where passwords go.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "helpers/ArchiveFixtures.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/services/archive/ArchiveService.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/testing/ScratchDrive.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using namespace archivetest;
using palvex::testing::namesIn;
using palvex::testing::readFile;
using palvex::testing::writeFile;
using Options = ArchiveCreationOptions;

// The tests that pass this run the 7-Zip program installed at this path; the others pass
// std::nullopt or a script written by writeFakeSevenZip.
const FileURL realSevenZip = FileURL::path("/usr/bin/7zz");

// The fixed seed gives the same bytes on every run, since std::mt19937's sequence is set by the
// standard. Bytes like these hardly compress, so an archive of them is about as large as the
// input, which the volume and full-drive tests count on.
std::string randomBytes(std::size_t size) {
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// Each test starts with SetUp, which builds a small source tree and an empty output folder next to
// it under one temporary folder. Keeping the two apart lets a test list out() and see just what
// the archiving left there.
class ArchiveCreationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(source() / "folder" / "inner");
    writeFile(source() / "a.txt", "alpha");
    writeFile(source() / "folder" / "inner" / "b.txt", "beta");
    writeFile(source() / "folder" / ".DS_Store", "finder");
    writeFile(source() / "folder" / "._b.txt", "fork");
    fs::create_directories(out());
  }
  fs::path source() const { return dir_ / "source"; }
  fs::path out() const { return dir_ / "out"; }
  FileURL item(const std::string& name) const { return FileURL::path((source() / name).string()); }
  FileURL target(const std::string& name) const { return FileURL::path((out() / name).string()); }
  std::vector<FileURL> items() const { return {item("a.txt"), item("folder")}; }

  // Member paths of an archive, by our own listing.
  static std::vector<std::string> members(const FileURL& archive) {
    std::vector<std::string> paths;
    for (const ArchiveEntry& entry : ArchiveService::list(archive).entries) paths.push_back(entry.path);
    // Sorted, because the programs store members in orders of their own and the tests compare
    // whole lists.
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  palvex::testing::TempDir dir_;
};

TEST_F(ArchiveCreationTest, EachFormatHoldsTheItemsUnderTheirOwnNamesWithoutMetadata) {
  for (ArchiveFormat format : allArchiveFormats) {
    SCOPED_TRACE(rawValue(format));
    // The name carries the format's own extension because listing the archive again goes by the
    // name.
    const FileURL destination = target("archive." + std::string(fileExtension(format)));
    const auto parts =
        ArchiveService::createReturningParts(Options::make(format, 1), items(), destination, realSevenZip, 60);
    EXPECT_EQ(parts, std::vector<FileURL>{destination});
    std::vector<std::string> found = members(destination);
    // Whether folders get members of their own is each program's choice.
    std::erase_if(found, [&](const std::string& path) { return path == "folder" || path == "folder/inner"; });
    EXPECT_EQ(found, (std::vector<std::string>{"a.txt", "folder/inner/b.txt"}));
    EXPECT_TRUE(scratchItemsIn(out()).empty());
  }
  EXPECT_EQ(readFile(source() / "a.txt"), "alpha");  // sources untouched
}

// Named pipes and sockets inside what is archived are left out by every
// way of writing and each is reported; a name that reads as a pattern
// leaves out that item alone. (zip failed on a socket, 7-Zip blocked on a
// pipe, tar kept pipes: each its own way.)
TEST_F(ArchiveCreationTest, NamedPipesAndSocketsAreLeftOutAndReported) {
  L10n::ScopedTestMode keys;
  const fs::path inner = source() / "folder" / "inner";
  // Taken as a pattern for a whole name, p*[x]? asks for an x in the second to last place, which
  // this name itself lacks. An exclusion passed on unescaped would therefore miss the pipe.
  ASSERT_EQ(::mkfifo((inner / "p*[x]?").c_str(), 0600), 0);
  writeFile(inner / "pa[x]b", "a file the pipe's name would match as a pattern");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (inner / "sock").string();
  // sun_path is a short fixed array, about a hundred bytes. Strictly less than its size leaves
  // room for the closing NUL that the copy below takes along with + 1; a temporary folder with too
  // long a path fails here instead of overrunning the array.
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // bind is what creates the socket's entry in the folder, and the entry stays after the
  // descriptor is closed, so nothing needs to listen while the archives are made.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(listener);

  struct Case {
    const char* name;
    Options options;
    std::optional<FileURL> sevenZip;
  };
  const Case cases[] = {
      {"archive.zip", Options::make(ArchiveFormat::zip, 1), std::nullopt},
      {"archive.tar.gz", Options::make(ArchiveFormat::tarGz, 1), std::nullopt},
      {"archive.tar.zst", Options::make(ArchiveFormat::tarZst, 1), std::nullopt},
      {"archive.7z", Options::make(ArchiveFormat::sevenZip, 1), realSevenZip},
      {"encrypted.zip", Options::make(ArchiveFormat::zip, 1, "pw"), std::nullopt},
      {"encrypted-7zz.zip", Options::make(ArchiveFormat::zip, 1, "pw"), realSevenZip},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileURL destination = target(c.name);
    CreatedArchive created = ArchiveService::createArchive(c.options, items(), destination, c.sevenZip, 60);
    EXPECT_EQ(created.parts, std::vector<FileURL>{destination});
    // The order in which the left-out entries are met depends on the folder walk, so the warnings
    // are sorted before they are compared.
    std::sort(created.warnings.begin(), created.warnings.end());
    EXPECT_EQ(created.warnings, (std::vector<std::string>{
                                    "archive.unsafeEntry %@ %@(folder/inner/p*[x]?, Is a named pipe)",
                                    "archive.unsafeEntry %@ %@(folder/inner/sock, Is a socket)",
                                }));
    // leftOut counts the pipe and the socket, and summary() turns that count into one line;
    // .DS_Store and ._b.txt are dropped without being counted or reported.
    EXPECT_EQ(created.leftOut, 2);
    EXPECT_EQ(created.summary(), "archive.specialLeftOut %lld(2)");
    std::vector<std::string> found = members(destination);
    std::erase_if(found, [&](const std::string& path) { return path == "folder" || path == "folder/inner"; });
    EXPECT_EQ(found, (std::vector<std::string>{"a.txt", "folder/inner/b.txt", "folder/inner/pa[x]b"}));
  }
}

TEST_F(ArchiveCreationTest, EncryptedZipWithoutSevenZipIsWrittenWithTheZipCipher) {
  const FileURL destination = target("secret.zip");
  ArchiveService::create(Options::make(ArchiveFormat::zip, 6, "open sesame"), items(), destination, std::nullopt, 60);
  EXPECT_TRUE(ArchiveService::isEncryptedZip(destination));
  // Here the folders are expected as members too: with a password set and no 7-Zip given the
  // writer is fixed, so its choice can be pinned down.
  EXPECT_EQ(members(destination), (std::vector<std::string>{"a.txt", "folder", "folder/inner", "folder/inner/b.txt"}));

  // Our own unpacking reads it back with the password, and tells a missing or
  // wrong one apart.
  ArchiveService::extract(destination, FileURL::path((dir_ / "x").string(), true), extractOptions("open sesame"));
  EXPECT_EQ(readFile(dir_ / "x" / "folder" / "inner" / "b.txt"), "beta");
  struct Case {
    std::optional<std::string> password;
    ArchiveServiceError::Kind kind;
  };
  for (const Case& c : {Case{std::nullopt, ArchiveServiceError::Kind::passwordRequired},
                        Case{"wrong", ArchiveServiceError::Kind::wrongPassword}}) {
    SCOPED_TRACE(c.password.value_or("none"));
    try {
      ArchiveService::extract(destination, FileURL::path((dir_ / "y").string(), true), extractOptions(c.password));
      ADD_FAILURE() << "extracted";
    } catch (const ArchiveServiceError& error) {
      EXPECT_EQ(error.kind(), c.kind);
    }
  }
}

TEST_F(ArchiveCreationTest, PasswordsReachSevenZipOnStandardInputOnly) {
  const fs::path tools = dir_ / "tools";
  // The body given here runs inside a script that has already set $out to the archive path it was
  // told to write, and that leaves its arguments, standard input and environment as files in
  // tools.
  const fs::path fake = writeFakeSevenZip(tools, "echo made > \"$out\"");
  // Blanks, quotes and $$ would be changed or split by a shell, so the exact match on standard
  // input below also shows that the password arrives untouched.
  const std::string password = "pa$$ word \"quoted\"";
  writeFile(source() / "star*name?", "wild");
  const auto parts = ArchiveService::createReturningParts(Options::make(ArchiveFormat::sevenZip, 7, password),
                                                          {item("a.txt"), item("star*name?"), item("folder")},
                                                          target("set.7z"), FileURL::path(fake.string()), 60);
  EXPECT_EQ(parts, std::vector<FileURL>{target("set.7z")});
  EXPECT_EQ(readFile(out() / "set.7z"), "made\n");

  const std::vector<std::string> argv = lines(tools / "argv");
  EXPECT_EQ(readFile(tools / "stdin"), password + "\n");
  EXPECT_EQ(std::find(argv.begin(), argv.end(), password), argv.end());
  // Searching for a piece of the password finds it inside a longer argument too, such as -p with
  // the password joined on, which the whole-word search above would miss.
  for (const std::string& argument : argv) EXPECT_EQ(argument.find("pa$$"), std::string::npos) << argument;
  EXPECT_EQ(readFile(tools / "env").find("pa$$"), std::string::npos);
  // A bare -p makes 7-Zip ask for the password, and the answer is the line on standard input.
  // -mhe=on encrypts the member names as well, and -spd turns off wildcard matching so that
  // star*name? means that one file.
  EXPECT_NE(std::find(argv.begin(), argv.end(), "-p"), argv.end());
  EXPECT_NE(std::find(argv.begin(), argv.end(), "-mhe=on"), argv.end());
  EXPECT_NE(std::find(argv.begin(), argv.end(), "-spd"), argv.end());
  EXPECT_EQ(std::vector<std::string>(argv.end() - 3, argv.end()),
            (std::vector<std::string>{"a.txt", "star*name?", "folder"}));
}

TEST_F(ArchiveCreationTest, RealSevenZipEncryptsAZipFromStandardInput) {
  const FileURL destination = target("aes.zip");
  ArchiveService::create(Options::make(ArchiveFormat::zip, 5, "k3y"), {item("a.txt")}, destination, realSevenZip, 60);
  EXPECT_TRUE(ArchiveService::isEncryptedZip(destination));
  const FileURL folder = FileURL::path((dir_ / "x").string(), true);
  ArchiveService::extract(destination, folder, extractOptions("k3y", realSevenZip));
  EXPECT_EQ(readFile(dir_ / "x" / "a.txt"), "alpha");
}

TEST_F(ArchiveCreationTest, SplitArchiveReturnsItsVolumesInNumericOrder) {
  // Stored at level 0 in volumes of 1 MiB, 2 * 1048576 + 4096 = 2101248 random bytes fill two
  // volumes, and the last 4096 bytes with 7-Zip's own headers go into a third.
  writeFile(source() / "noise.bin", randomBytes(2 * 1048576 + 4096));
  const auto parts = ArchiveService::createReturningParts(Options::make(ArchiveFormat::sevenZip, 0, {}, 1),
                                                          {item("noise.bin")}, target("big.7z"), realSevenZip, 60);
  EXPECT_EQ(parts, (std::vector<FileURL>{target("big.7z.001"), target("big.7z.002"), target("big.7z.003")}));
  EXPECT_EQ(namesIn(out()), (std::set<std::string>{"big.7z.001", "big.7z.002", "big.7z.003"}));
}

TEST_F(ArchiveCreationTest, ExistingPartIsReplacedAndOtherFilesStay) {
  writeFile(out() / "archive.zip", "old archive");
  writeFile(out() / "unrelated.txt", "keep");
  ArchiveService::create(ArchiveFormat::zip, {item("a.txt")}, target("archive.zip"));
  EXPECT_EQ(members(target("archive.zip")), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(readFile(out() / "unrelated.txt"), "keep");
  EXPECT_EQ(namesIn(out()), (std::set<std::string>{"archive.zip", "unrelated.txt"}));
}

TEST_F(ArchiveCreationTest, NamesThatLookLikeOptionsAreStoredAsFiles) {
  // An argument that starts with - reads as an option, and 7-Zip takes @name for a file that lists
  // names. Passed bare, either would change what the program does instead of naming a file.
  writeFile(source() / "-rf", "dash");
  writeFile(source() / "@list", "at");
  for (ArchiveFormat format : {ArchiveFormat::zip, ArchiveFormat::tarGz, ArchiveFormat::sevenZip}) {
    SCOPED_TRACE(rawValue(format));
    const FileURL destination = target("odd." + std::string(fileExtension(format)));
    ArchiveService::create(Options::make(format, 5), {item("-rf"), item("@list")}, destination, realSevenZip, 60);
    std::vector<std::string> found = members(destination);
    for (std::string& path : found) {
      // A leading ./ is an accepted way to shield such names. Removing it after members() has
      // sorted cannot upset the order: -, . and @ stand in that order in ASCII, so -rf stays ahead
      // of @list whichever of them had the prefix.
      if (path.starts_with("./")) path.erase(0, 2);
    }
    EXPECT_EQ(found, (std::vector<std::string>{"-rf", "@list"}));
  }
}

TEST_F(ArchiveCreationTest, FailuresLeaveNothingBehind) {
  L10n::ScopedTestMode keys;
  const fs::path tools = dir_ / "tools";
  struct Case {
    const char* name;
    std::string body;  // of the fake 7-Zip
    Options options;
    // Only its presence counts: a value means that the fake written for the case is passed, and
    // nullopt means no 7-Zip at all.
    std::optional<std::string> sevenZip;
    ArchiveServiceError expected;
    // What the user reads: the cause, never the program's own output.
    const char* text;
  };
  // With the x the script prints 501 characters, and the error keeps the last 300 of them: 299
  // times e and the x.
  const std::string longError(500, 'e');
  // A hidden file does not count as output, so an exit status of 0 with nothing else written is
  // still a failure. A split encrypted zip needs 7-Zip, although an unsplit one can be written
  // without it.
  const Case cases[] = {
      {"silent failure", "exit 2", Options::make(ArchiveFormat::sevenZip, 5), "fake",
       ArchiveServiceError::toolFailed("7-Zip", "archive.exitCode %lld(2)"), "archive.error.notWritten"},
      {"long error", "echo " + longError + "x >&2; exit 1", Options::make(ArchiveFormat::sevenZip, 5), "fake",
       ArchiveServiceError::toolFailed("7-Zip", std::string(299, 'e') + "x"), "archive.error.notWritten"},
      {"hidden output only", "echo x > \"$(dirname \"$out\")/.hidden\"", Options::make(ArchiveFormat::sevenZip, 5),
       "fake", ArchiveServiceError::toolFailed("7-Zip", "archive.noOutput"), "archive.error.notWritten"},
      {"no 7-Zip", "", Options::make(ArchiveFormat::sevenZip, 5), std::nullopt,
       ArchiveServiceError::toolRequired("7-Zip"), "archive.error.toolRequired %@(7-Zip)"},
      {"encrypted split zip without 7-Zip", "", Options::make(ArchiveFormat::zip, 5, "pw", 2000000), std::nullopt,
       ArchiveServiceError::toolRequired("7-Zip"), "archive.error.toolRequired %@(7-Zip)"},
      {"half a part then failure", "echo partial > \"$out\"; exit 3", Options::make(ArchiveFormat::sevenZip, 5), "fake",
       ArchiveServiceError::toolFailed("7-Zip", "archive.exitCode %lld(3)"), "archive.error.notWritten"},
  };
  // An earlier archive already sits at the destination of the 7z cases; a failed run must leave it
  // byte for byte as it was, even after half a new part was written.
  writeFile(out() / "keep.7z", "previous");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path fake = writeFakeSevenZip(tools, c.body);
    const FileURL destination = target(c.options.format == ArchiveFormat::zip ? "keep.zip" : "keep.7z");
    try {
      ArchiveService::create(c.options, items(), destination,
                             c.sevenZip ? std::optional(FileURL::path(fake.string())) : std::nullopt, 60);
      ADD_FAILURE() << "created";
    } catch (const ArchiveServiceError& error) {
      EXPECT_EQ(error, c.expected);
      EXPECT_STREQ(error.what(), c.text);
    }
    EXPECT_EQ(namesIn(out()), std::set<std::string>{"keep.7z"});
    EXPECT_EQ(readFile(out() / "keep.7z"), "previous");
  }
}

// A drive with no room left for the archive is the failure's cause, as a
// file-system error of the destination's folder with ENOSPC, whichever
// program writes it (zip says so in its own words, bsdtar only that it
// could not write, the built-in writer nothing), and also when the program
// removed what it wrote, so that the drive has room again, and only its
// words tell; nothing of it is left.
TEST_F(ArchiveCreationTest, ADriveWithNoRoomLeftIsTheCause) {
  // 256 KiB of noise cannot shrink into the roughly 8 KiB left free on the full drives, so writing
  // must run out of room.
  writeFile(source() / "noise.bin", randomBytes(256 * 1024));
  const fs::path fake = writeFakeSevenZip(dir_ / "tools", "echo 'E_FAIL: No space left on device' >&2; exit 2");
  struct Case {
    const char* label;
    Options options;
    std::optional<FileURL> sevenZip;
    bool full;
  };
  const Case cases[] = {
      {"zip", Options::make(ArchiveFormat::zip, 5), std::nullopt, true},
      {"tar.gz", Options::make(ArchiveFormat::tarGz, 5), std::nullopt, true},
      {"encrypted zip, built in", Options::make(ArchiveFormat::zip, 5, std::string("pw")), std::nullopt, true},
      {"7-Zip, its part removed", Options::make(ArchiveFormat::sevenZip, 5), FileURL::path(fake.string()), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets a drive of its own, so ballast or leftovers of one case cannot decide the
    // next. Where it cannot be mounted the whole test is skipped, later cases included.
    palvex::testing::ScratchDrive drive("1m");
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    // Ballast takes all but 8192 of the free bytes. The 7-Zip case has none: its drive still has
    // room, so the cause can be read only from the program's message.
    if (c.full) writeFile(drive / "ballast", std::string(*availableSpace(drive.path()) - 8192, 'b'));
    const FileURL destination = FileURL::path((drive / "noise.archive").string());
    try {
      ArchiveService::create(c.options, {item("noise.bin")}, destination, c.sevenZip);
      ADD_FAILURE() << "written";
    } catch (const fs::filesystem_error& error) {
      EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
    EXPECT_EQ(namesIn(drive.path()), c.full ? std::set<std::string>{"ballast"} : std::set<std::string>{});
  }
}

TEST_F(ArchiveCreationTest, TimeOutAndStopEndTheProgram) {
  // exec replaces the shell with sleep, so ending that process ends the wait itself and leaves no
  // sleeping child behind.
  const fs::path fake = writeFakeSevenZip(dir_ / "tools", "echo partial > \"$out\"; exec sleep 30");
  try {
    // A time-out of 0 runs out at once, so the test need not wait for the 30 seconds of sleep.
    ArchiveService::create(Options::make(ArchiveFormat::sevenZip, 5), items(), target("slow.7z"),
                           FileURL::path(fake.string()), 0);
    ADD_FAILURE() << "created";
  } catch (const ArchiveServiceError& error) {
    EXPECT_EQ(error, ArchiveServiceError::timedOut("7-Zip"));
  }
  std::stop_source stop;
  // The stop is requested before the call, so CancellationError must come even though the time-out
  // of 60 would let the fake run to its end.
  stop.request_stop();
  EXPECT_THROW(ArchiveService::create(Options::make(ArchiveFormat::sevenZip, 5), items(), target("slow.7z"),
                                      FileURL::path(fake.string()), 60, stop.get_token()),
               CancellationError);
  EXPECT_TRUE(namesIn(out()).empty());
}

TEST_F(ArchiveCreationTest, RefusesToWriteOverOneOfItsItems) {
  writeFile(source() / "self.zip", "an item");
  try {
    // The destination is also the second item: writing it would replace a file that is still to be
    // read.
    ArchiveService::create(ArchiveFormat::zip, {item("a.txt"), item("self.zip")}, item("self.zip"));
    ADD_FAILURE() << "created";
  } catch (const ArchiveServiceError& error) {
    EXPECT_EQ(error.kind(), ArchiveServiceError::Kind::destinationNotWritable);
  }
  EXPECT_EQ(readFile(source() / "self.zip"), "an item");
  EXPECT_TRUE(scratchItemsIn(source()).empty());
}

TEST_F(ArchiveCreationTest, NoItemsMakeNothingAndAMissingFolderIsCreated) {
  // With no items the result is an empty list and not an error, and the destination's missing
  // folder is not made either.
  EXPECT_TRUE(ArchiveService::createReturningParts(Options::make(ArchiveFormat::zip, 5), {},
                                                   FileURL::path((dir_ / "none" / "x.zip").string()), std::nullopt)
                  .empty());
  EXPECT_FALSE(fs::exists(dir_ / "none"));
  const FileURL nested = FileURL::path((dir_ / "new" / "deeper" / "x.tar.zst").string());
  ArchiveService::create(ArchiveFormat::tarZst, {item("a.txt")}, nested);
  EXPECT_EQ(members(nested), std::vector<std::string>{"a.txt"});
  // Below a regular file no folder can be made: the file system's error.
  EXPECT_THROW(ArchiveService::create(ArchiveFormat::zip, {item("a.txt")},
                                      FileURL::path((source() / "a.txt" / "x.zip").string())),
               std::system_error);
}

}  // namespace
}  // namespace palvex
