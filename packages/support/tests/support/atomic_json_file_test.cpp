/*
 * Checks how a JSON document on disk is loaded, saved and set aside when it cannot be decoded,
 * mostly through a typed file over a small Settings struct with a fixed clock. load() acts as the
 * document's owner: it may move a corrupt file to a name stamped with the time and remove old
 * temporaries. loadLeavingCorrupt() reports the same kinds of result but leaves the folder as it
 * was. Most tests compare the whole folder listing, so a stray backup or temporary file is
 * noticed, and captured log records show what was reported.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "palvex/support/AtomicJSONFile.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;
using palvex::testing::readFile;
using palvex::testing::ScopedEnv;
using palvex::testing::TempDir;
using palvex::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// The defaults matter: a default-made Settings is what valueOr() is expected to give back for a
// corrupt document. Equality covers all fields, so a save and load can be compared in one step.
struct Settings {
  std::string name = "default";
  int count = 0;
  Date updated{};
  std::optional<std::string> note;
  bool operator==(const Settings&) const = default;
};

void to_json(Json& j, const Settings& s) {
  j = Json{{"name", s.name}, {"count", s.count}, {"updated", s.updated}, {"note", s.note}};
}
// A document must have name and updated, while count falls back to 0 and note may be absent. The
// corrupt cases below rely on this: {"name": "x"} fails for want of updated.
void from_json(const Json& j, Settings& s) {
  s.name = requireValue<std::string>(j, "name");
  s.count = valueOr<int>(j, "count", 0);
  s.updated = requireValue<Date>(j, "updated");
  s.note = optionalValue<std::string>(j, "note");
}

// 2025-01-31T08:05:09.600Z
const Date kNow = std::chrono::sys_days{std::chrono::year{2025} / 1 / 31} + std::chrono::hours{8} +
                  std::chrono::minutes{5} + std::chrono::seconds{9} + std::chrono::milliseconds{600};

std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The clock is passed in so that backup names and the age of temporaries can be predicted. A test
// that needs time to move hands in its own.
AtomicJSONFile<Settings> fileAt(const fs::path& path, std::function<Date()> now = [] { return kNow; }) {
  return AtomicJSONFile<Settings>(FileURL::path(path.string()), Log::config(), std::move(now));
}

const std::string kGood = R"({"count": 2, "name": "x", "updated": "2025-01-31T08:05:09Z"})";

}  // namespace

TEST(AtomicJSONFileTest, NoFileIsMissingAndCreatesNothing) {
  TempDir dir;
  LogCapture capture;
  EXPECT_TRUE(fileAt(dir / "settings.json").load().isMissing());
  EXPECT_TRUE(fileAt(dir / "sub/settings.json").load().isMissing());
  // A regular file where a parent folder should be also counts as a missing document, not as an
  // error.
  writeFile(dir / "file", "");
  EXPECT_TRUE(fileAt(dir / "file/settings.json").load().isMissing());
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"file"});
  EXPECT_TRUE(capture.records().empty());
}

TEST(AtomicJSONFileTest, LoadsAGoodDocument) {
  TempDir dir;
  writeFile(dir / "settings.json", kGood);
  const auto result = fileAt(dir / "settings.json").load();
  ASSERT_TRUE(result.isLoaded()) << result.underlying;
  EXPECT_EQ(result.document->name, "x");
  // The text holds whole seconds while kNow has 600 ms more, so a comparison with kNow itself
  // would fail.
  EXPECT_EQ(result.document->updated, wholeSeconds(kNow));
  EXPECT_EQ(result.valueOr({}).count, 2);
}

// Each case is something at the path that cannot be decoded as Settings, from broken bytes to
// valid JSON of the wrong shape. All must end alike: moved aside under a dated name, logged once,
// and replaced by the caller's default.
TEST(AtomicJSONFileTest, CorruptDocumentsAreSetAsideAndDefaultsApply) {
  struct Case {
    std::string label;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"empty file", [](const fs::path& p) { writeFile(p, ""); }},
      {"array where an object belongs", [](const fs::path& p) { writeFile(p, "[1, 2]"); }},
      {"invalid JSON", [](const fs::path& p) { writeFile(p, "{\"name\": "); }},
      {"invalid UTF-8",
       [](const fs::path& p) { writeFile(p, "{\"name\": \"\xff\xfe\", \"updated\": \"2025-01-31T08:05:09Z\"}"); }},
      {"fractional-second date",
       [](const fs::path& p) { writeFile(p, R"({"name": "x", "updated": "2025-01-31T08:05:09.250Z"})"); }},
      {"wrong type", [](const fs::path& p) { writeFile(p, R"({"name": 5, "updated": "2025-01-31T08:05:09Z"})"); }},
      {"missing key", [](const fs::path& p) { writeFile(p, R"({"name": "x"})"); }},
      {"folder at the path", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path path = dir / "settings.json";
    c.make(path);
    // A folder has no text to keep, so its content is not compared after the move.
    const std::string original = fs::is_directory(path) ? "" : readFile(path);
    LogCapture capture;
    const auto file = fileAt(path);
    const auto result = file.load();

    ASSERT_TRUE(result.isCorrupt()) << c.label;
    EXPECT_FALSE(result.underlying.empty()) << c.label;
    EXPECT_EQ(result.valueOr(Settings{}), Settings{}) << c.label;
    // The stamp is the clock's time cut to the second, with hyphens in place of colons:
    // 08:05:09.600 becomes 08-05-09Z.
    const fs::path backup = dir / "settings.json.corrupt-2025-01-31T08-05-09Z";
    ASSERT_TRUE(result.backupURL) << c.label;
    EXPECT_EQ(result.backupURL->path(), backup.string()) << c.label;
    // The backup is the sole entry, which shows that the document was moved and not copied.
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{backup.filename().string()}) << c.label;
    if (!fs::is_directory(backup)) {
      EXPECT_EQ(readFile(backup), original) << c.label;
    }

    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u) << c.label;
    EXPECT_EQ(records[0].category, LogCategory::config);
    EXPECT_EQ(records[0].priority, 3);
    // rfind() with position 0 can match just at the start, so this tests the prefix; the decoding
    // error that follows is left open.
    EXPECT_EQ(records[0].message.rfind(
                  "Corrupt JSON at settings.json; moved aside: settings.json.corrupt-2025-01-31T08-05-09Z: ", 0),
              0u)
        << records[0].message;

    EXPECT_TRUE(file.load().isMissing()) << c.label;  // the name is free again
  }
}

TEST(AtomicJSONFileTest, SecondCorruptionInTheSameSecondKeepsBothFiles) {
  TempDir dir;
  const fs::path path = dir / "settings.json";
  Date now = kNow;
  // Captures now by reference, so the changes made below reach the clock of this same file object.
  const auto file = fileAt(path, [&] { return now; });
  writeFile(path, "first");
  ASSERT_TRUE(file.load().backupURL);

  writeFile(path, "second");
  // 9.600 s plus 0.300 s is 9.900 s, so the stamp repeats and the backup name is already taken.
  now += std::chrono::milliseconds(300);  // still 08:05:09
  LogCapture capture;
  const auto result = file.load();
  EXPECT_TRUE(result.isCorrupt());
  // No backup is made, since moving the file would overwrite the first one. The second stays at
  // its own path, and the result is still corrupt.
  EXPECT_FALSE(result.backupURL);
  EXPECT_EQ(readFile(dir / "settings.json.corrupt-2025-01-31T08-05-09Z"), "first");
  EXPECT_EQ(readFile(path), "second");
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].message.rfind("Corrupt JSON at settings.json; moved aside: failed: ", 0), 0u)
      << capture.records()[0].message;

  // The clock now reads 08:05:10.900, which gives a free name, so the file left in place earlier
  // can be moved by this load.
  now += std::chrono::seconds(1);
  EXPECT_EQ(file.load().backupURL->lastPathComponent(), "settings.json.corrupt-2025-01-31T08-05-10Z");
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"settings.json.corrupt-2025-01-31T08-05-09Z",
                                                        "settings.json.corrupt-2025-01-31T08-05-10Z"}));
}

TEST(AtomicJSONFileTest, SaveCreatesFoldersAndReloadsToTheSecond) {
  TempDir dir;
  const fs::path path = dir / "state/deep/settings.json";
  const auto file = fileAt(path);
  // The name mixes non-ASCII letters with quotes: the letters are expected in the file as they
  // are, the quotes escaped.
  const Settings saved{"Größe \"1\"", 7, kNow, "n/a"};
  file.save(saved);

  EXPECT_EQ(entries(dir / "state/deep"), std::set<std::string>{"settings.json"});
  struct stat info {};
  ASSERT_EQ(::stat((dir / "state").c_str(), &info), 0);
  // Folders made on the way to the document are private to the user.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Pins the exact bytes: keys in alphabetical order, two spaces of indentation and no newline at
  // the end.
  EXPECT_EQ(readFile(path),
            "{\n"
            "  \"count\": 7,\n"
            "  \"name\": \"Größe \\\"1\\\"\",\n"
            "  \"note\": \"n/a\",\n"
            "  \"updated\": \"2025-01-31T08:05:09Z\"\n"
            "}");

  const auto loaded = file.load();
  ASSERT_TRUE(loaded.isLoaded()) << loaded.underlying;
  // Writing drops the 600 ms of updated, so this field alone differs from what was saved.
  Settings expected = saved;
  expected.updated = wholeSeconds(kNow);
  EXPECT_EQ(*loaded.document, expected);

  // Saving over it replaces the document and leaves nothing else behind.
  file.save(Settings{"second", 1, kNow, std::nullopt});
  EXPECT_EQ(file.load().document->name, "second");
  EXPECT_EQ(entries(dir / "state/deep"), std::set<std::string>{"settings.json"});
}

// Three ways for a save to fail: while making the text, while making the folders, and while
// putting the file in place. After each one the folder listing must show no leftover temporary.
TEST(AtomicJSONFileTest, FailedSaveKeepsTheOldDocument) {
  TempDir dir;
  const fs::path path = dir / "settings.json";
  const auto file = fileAt(path);
  file.save(Settings{"good", 1, kNow, std::nullopt});
  const std::string before = readFile(path);

  // A name that is not UTF-8 cannot be written as JSON.
  EXPECT_THROW(file.save(Settings{"bad \xff name", 2, kNow, std::nullopt}), Json::exception);
  // The text could not be made, so the existing document must still hold its earlier bytes.
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"settings.json"});

  // A folder chain that cannot be made: nothing is written anywhere.
  writeFile(dir / "blocker", "x");
  // The blocker is a regular file, so no folder can be made beneath it.
  EXPECT_THROW(fileAt(dir / "blocker/sub/settings.json").save(Settings{}), std::filesystem::filesystem_error);
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"settings.json", "blocker"}));

  // The target is a folder: the rename fails and the temporary file is removed.
  fs::create_directory(dir / "taken.json");
  EXPECT_THROW(fileAt(dir / "taken.json").save(Settings{}), std::filesystem::filesystem_error);
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"settings.json", "blocker", "taken.json"}));
  EXPECT_TRUE(fs::is_empty(dir / "taken.json"));
}

// For a reader that does not own the document: corruption is reported and logged as with load(),
// but the file keeps its name and bytes and there is no backup.
TEST(AtomicJSONFileTest, LoadingLeavingCorruptNeverMovesTheFile) {
  const std::pair<std::string, std::string> cases[] = {
      {"invalid JSON", "{\"name\": "},
      {"missing key", R"({"name": "x"})"},
      {"wrong type", R"({"name": 5, "updated": "2025-01-31T08:05:09Z"})"},
  };
  for (const auto& [label, bytes] : cases) {
    TempDir dir;
    const fs::path path = dir / "settings.json";
    writeFile(path, bytes);
    LogCapture capture;
    const auto result = fileAt(path).loadLeavingCorrupt();

    ASSERT_TRUE(result.isCorrupt()) << label;
    EXPECT_FALSE(result.backupURL) << label;
    EXPECT_FALSE(result.underlying.empty()) << label;
    EXPECT_EQ(result.valueOr(Settings{}), Settings{}) << label;
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"settings.json"}) << label;
    EXPECT_EQ(readFile(path), bytes) << label;
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u) << label;
    EXPECT_EQ(records[0].category, LogCategory::config);
    EXPECT_EQ(records[0].priority, 3);
    EXPECT_EQ(records[0].message.rfind("Unreadable JSON at settings.json; left in place: ", 0), 0u)
        << records[0].message;
  }

  // Missing and good documents read as with load().
  TempDir dir;
  EXPECT_TRUE(fileAt(dir / "settings.json").loadLeavingCorrupt().isMissing());
  writeFile(dir / "settings.json", kGood);
  const auto loaded = fileAt(dir / "settings.json").loadLeavingCorrupt();
  ASSERT_TRUE(loaded.isLoaded());
  EXPECT_EQ(loaded.document->count, 2);
}

TEST(AtomicJSONFileTest, DocumentsLargerThanTheLimitAreUnreadableAndLeftInPlace) {
  // A valid document one byte too long, and a large file that is all zero bytes.
  const std::string padded = kGood + std::string(maxJSONDocumentSize + 1 - kGood.size(), ' ');
  // The first document would decode if it were read, because JSON allows trailing spaces. Its size
  // is therefore the one thing that can make it unreadable.
  const struct {
    std::string label;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"valid document over the limit", [&](const fs::path& p) { writeFile(p, padded); }},
      {"sparse 64 MiB file", [](const fs::path& p) { writeFile(p, ""), fs::resize_file(p, std::uintmax_t{64} << 20); }},
  };
  for (const auto& c : cases) {
    // Both ways of loading must leave an oversized file alone. For the owner this differs from a
    // corrupt file, which load() would move aside.
    for (const bool owner : {true, false}) {
      SCOPED_TRACE(c.label + (owner ? ", owner" : ", reader"));
      TempDir dir;
      const fs::path path = dir / "settings.json";
      c.make(path);
      const auto size = fs::file_size(path);
      LogCapture capture;
      const auto result = owner ? fileAt(path).load() : fileAt(path).loadLeavingCorrupt();

      EXPECT_TRUE(result.isUnreadable());
      EXPECT_FALSE(result.document);
      EXPECT_FALSE(result.backupURL);
      EXPECT_EQ(entries(dir.path()), std::set<std::string>{"settings.json"});
      // The size is compared instead of the content, which spares reading 64 MiB back.
      EXPECT_EQ(fs::file_size(path), size);
      EXPECT_EQ(capture.messages(),
                std::vector<std::string>{"Could not read settings.json (larger than 8388608 bytes); left in place"});
    }
  }

  // A document of exactly the limit is read.
  TempDir dir;
  // The padding brings the total to exactly maxJSONDocumentSize, so the limit itself is still
  // allowed; one more space gives the refused document above.
  writeFile(dir / "settings.json", kGood + std::string(maxJSONDocumentSize - kGood.size(), ' '));
  EXPECT_TRUE(fileAt(dir / "settings.json").load().isLoaded());
}

// Failing to open a file says nothing about its content, so the result is unreadable and not
// corrupt. Were it treated as corrupt, a passing shortage of descriptors would cost the user a
// good document.
TEST(AtomicJSONFileTest, AnOpenErrorLeavesTheDocumentAndTheNextLoadReadsIt) {
  TempDir dir;
  const fs::path path = dir / "settings.json";
  writeFile(path, kGood);
  const auto file = fileAt(path);
  LogCapture capture;
  {
    palvex::testing::ExhaustedFileDescriptors exhausted;  // every open fails with EMFILE
    const auto result = file.load();
    // Gives the descriptors back straight after the load, so that the rest of the test can open
    // files again.
    exhausted.release();

    EXPECT_TRUE(result.isUnreadable());
    EXPECT_FALSE(result.backupURL);
    EXPECT_FALSE(result.underlying.empty());
  }
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"settings.json"});
  EXPECT_EQ(readFile(path), kGood);
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].priority, 3);
  EXPECT_TRUE(capture.messages()[0].starts_with("Could not read settings.json; left in place: "))
      << capture.messages()[0];

  // The same file object recovers without any reset once files can be opened.
  const auto again = file.load();
  ASSERT_TRUE(again.isLoaded()) << again.underlying;
  EXPECT_EQ(again.document->count, 2);
}

// Covers a writer that replaces the document while load() is still decoding the old bytes. Moving
// the path aside then would remove the new document, so load() must notice the change and read
// again.
TEST(AtomicJSONFileTest, OnlyTheFileThatWasReadIsSetAside) {
  // `decode` runs between the read and the set-aside: a save lands there.
  const std::string bad = R"({"name": 5})";
  const struct {
    std::string label;
    // With 1, the second read finds a document that stays. With 2, the file changes under both
    // reads.
    int saves;  // how many of the decodes a save follows
    bool savesGood;
    JSONDocumentFile::Outcome outcome;
  } cases[] = {
      {"a good document saved after the read is loaded", 1, true, JSONDocumentFile::Outcome::loaded},
      {"a document replaced after each of two reads is left", 2, false, JSONDocumentFile::Outcome::unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path path = dir / "settings.json";
    writeFile(path, bad);
    // Uses the untyped file directly, because its load() takes the decoding function and so lets
    // the test act in the middle of a load.
    const JSONDocumentFile file(FileURL::path(path.string()), Log::config(), [] { return kNow; });
    int decodes = 0;
    std::string saved;
    LogCapture capture;
    // The save comes before the conversion, which still works on the old JSON and throws. In the
    // first case decode 1 fails and decode 2 gets the good document. In the second, {"name": 1}
    // and then {"name": 2} are written, and both decodes fail.
    const auto result = file.load([&](const Json& json) {
      if (decodes++ < c.saves) {
        saved = c.savesGood ? R"({"count": 1, "name": "saved", "updated": "2025-01-31T08:05:09Z"})"
                            : R"({"name": )" + std::to_string(decodes) + "}";
        writeFileAtomically(path, saved);
      }
      (void)json.get<Settings>();
    });

    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_FALSE(result.backupURL);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"settings.json"});
    // The last save survives untouched, whether or not it could be decoded.
    EXPECT_EQ(readFile(path), saved);
    // One repeat is the limit: a document that keeps changing is given up as unreadable, so load()
    // does not loop.
    EXPECT_EQ(decodes, 2);
    const auto messages = capture.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], "Corrupt JSON at settings.json was replaced after it was read; reading it again");
  }

  // The corrupt file that was read is still set aside when nothing replaced it.
  TempDir dir;
  writeFile(dir / "settings.json", bad);
  const auto result = fileAt(dir / "settings.json").load();
  ASSERT_TRUE(result.backupURL);
  EXPECT_EQ(readFile(result.backupURL->path()), bad);
}

TEST(AtomicJSONFileTest, TheOwnersLoadRemovesItsStaleTemporaries) {
  TempDir dir;
  const fs::path path = dir / "settings.json";
  writeFile(path, kGood);
  // Makes a leftover named like .settings.json.tmp- plus a random UUID, and sets its modification
  // time back from kNow by the given age.
  auto temporary = [&](const std::string& of, std::chrono::seconds age) {
    const fs::path file = dir / ("." + of + ".tmp-" + UUID::random().string());
    writeFile(file, "{");
    // Cutting to the second adds 0.6 s to the age, as kNow ends in 9.600: 59 s becomes 59.6 s and
    // 61 s becomes 61.6 s, so the two stay on either side of a minute.
    const auto modified = std::chrono::floor<std::chrono::seconds>(kNow - age).time_since_epoch().count();
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    return file.filename().string();
  };
  temporary("settings.json", std::chrono::seconds(61));
  temporary("settings.json", std::chrono::hours(24 * 30));
  const std::string young = temporary("settings.json", std::chrono::seconds(59));
  // An hour old, but it belongs to another document, so loading settings.json must not remove it.
  const std::string other = temporary("open-apps.json", std::chrono::hours(1));

  // A reader that does not own the document leaves them.
  EXPECT_TRUE(fileAt(path).loadLeavingCorrupt().isLoaded());
  // The document and the four temporaries.
  EXPECT_EQ(entries(dir.path()).size(), 5u);

  EXPECT_TRUE(fileAt(path).load().isLoaded());
  // Both temporaries older than a minute are gone. The young one stays, since a save that is still
  // running may be using such a file.
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"settings.json", young, other}));
}
