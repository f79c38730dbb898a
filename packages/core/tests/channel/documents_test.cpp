/*
 * Pins the JSON forms of the companion snapshot, the new-file templates and the favourite
 * locations, together with the rules applied to the decoded values. JSON text is parsed and
 * converted with get<T>, a refused document surfaces as DecodingError, and values are written back
 * and compared for equality. Key lists and dumps are compared exactly, so a renamed key or an
 * absent optional that gets written breaks a test. The tests that touch the disk work in a
 * temporary folder of their own, and no test depends on another having run.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/catalogue/BuiltInActions.hpp"
#include "palvex/core/channel/CompanionSnapshot.hpp"
#include "palvex/core/channel/EncodingError.hpp"
#include "palvex/core/channel/FavoriteLocations.hpp"
#include "palvex/core/channel/NewFileTemplates.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/support/AtomicJSONFile.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Keeps the iteration order of the object. The expected lists are alphabetical, so they also rely
// on the object iterating its keys in that order.
std::vector<std::string> keysOf(const Json& json) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  return keys;
}

// Turns a refusal into false. Just DecodingError is caught, so text that fails with an unrelated
// exception breaks the test instead of passing for a refusal.
template <typename T>
bool decodes(const std::string& text) {
  try {
    (void)Json::parse(text).get<T>();
    return true;
  } catch (const DecodingError&) {
    return false;
  }
}

// ---- Companion snapshot

TEST(CompanionSnapshot, DecodingAndHiddenActions) {
  // Has no braces or outer commas, so it can be spliced in behind other keys; the refusal cases
  // further down reuse it.
  const std::string status = R"("checkedAt":"2026-01-02T03:04:05Z")";
  struct Row {
    std::string json;
    int schema;
    bool installed;
    bool handedOff;
    std::set<ActionID> hidden;
  };
  // The hand-over needs schema version 2, an installed application and an enabled extension, and
  // then hides the whole archive family. With the extension off, just bundletEntries() is hidden.
  // An extension reported as enabled without an installed application hides nothing.
  const Row rows[] = {
      {"{}", 1, false, false, {}},
      {R"({"schemaVersion":1,"bundlet":{"isInstalled":true,"isExtensionEnabled":true,)" + status + "}}", 1, false,
       false, {}},
      {R"({"schemaVersion":2})", 2, false, false, {}},
      {R"({"schemaVersion":2,"bundlet":{"isInstalled":true,"isExtensionEnabled":true,)" + status + "}}", 2, true, true,
       BuiltInActions::archiveFamily()},
      {R"({"schemaVersion":2,"bundlet":{"isInstalled":true,"isExtensionEnabled":false,)" + status + "}}", 2, true,
       false, BuiltInActions::bundletEntries()},
      {R"({"schemaVersion":2,"bundlet":{"isInstalled":false,"isExtensionEnabled":true,)" + status + "}}", 2, false,
       false, {}},
  };
  for (const auto& row : rows) {
    const auto snapshot = Json::parse(row.json).get<CompanionSnapshot>();
    EXPECT_EQ(snapshot.schemaVersion, row.schema) << row.json;
    EXPECT_EQ(snapshot.bundlet.isInstalled, row.installed) << row.json;
    // Version 1 yields the absent status even when the document carries one: the second row sets
    // both flags to true and still reads as not installed. The comparison includes checkedAt, so
    // the time in the document is dropped as well.
    if (row.schema == 1) {
      EXPECT_EQ(snapshot.bundlet, CompanionStatus::absent());
    }
    EXPECT_EQ(snapshot.isArchiveHandedOff(), row.handedOff) << row.json;
    EXPECT_EQ(snapshot.hiddenActions(), row.hidden) << row.json;
  }
  EXPECT_EQ(BuiltInActions::archiveFamily().size(), 7u);
  EXPECT_EQ(BuiltInActions::bundletEntries(),
            (std::set<ActionID>{"archive.openWithFendra", "archive.joinWithFendra"}));

  // Required status keys; a missing version is fine and stays out when written.
  EXPECT_FALSE(decodes<CompanionSnapshot>(R"({"schemaVersion":2,"bundlet":{"isInstalled":true,"isExtensionEnabled":true}})"));
  // Here isExtensionEnabled is left out, while the document before it lacks checkedAt.
  EXPECT_FALSE(decodes<CompanionSnapshot>(R"({"schemaVersion":2,"bundlet":{"isInstalled":true,)" + status + "}}"));
  // A version given as text is refused, not converted to a number.
  EXPECT_FALSE(decodes<CompanionSnapshot>(R"({"schemaVersion":"2"})"));
  // An explicit null for version reads like a missing key. Writing the value back drops the key
  // instead of repeating the null, which the key list below checks.
  const auto decoded = Json::parse(R"({"schemaVersion":2,"bundlet":{"isInstalled":true,"isExtensionEnabled":false,"version":null,)" +
                                   status + "}}")
                           .get<CompanionSnapshot>();
  EXPECT_EQ(decoded.bundlet.version, std::nullopt);
  EXPECT_EQ(keysOf(Json(decoded.bundlet)), (std::vector<std::string>{"checkedAt", "isExtensionEnabled", "isInstalled"}));
  CompanionSnapshot withVersion = decoded;
  withVersion.bundlet.version = "2.1";
  EXPECT_EQ(Json(withVersion).get<CompanionSnapshot>(), withVersion);
  EXPECT_EQ(keysOf(Json(withVersion)), (std::vector<std::string>{"bundlet", "schemaVersion"}));

  // Equality covers the time of the check, so two snapshots with the same flags still differ when
  // one was taken a second later.
  CompanionSnapshot later = decoded;
  later.bundlet.checkedAt += 1s;
  EXPECT_NE(later, decoded);
  EXPECT_EQ(CompanionSnapshot{}.schemaVersion, CompanionSnapshot::currentSchemaVersion);

  // A snapshot without a status reads back equal after writing, as the
  // document holds whole seconds.
  const auto withoutStatus = Json::parse(R"({"schemaVersion":2})").get<CompanionSnapshot>();
  EXPECT_EQ(Json(withoutStatus).get<CompanionSnapshot>(), withoutStatus);
}

// ---- New-file templates

TEST(NewFileTemplates, DefaultsAndDocumentForm) {
  const NewFileTemplates defaults = DefaultNewFileTemplates::make();
  EXPECT_EQ(defaults.schemaVersion, 1);
  struct Row {
    const char* id;
    const char* symbol;
    NewFileGenerator generator;
  };
  const Row rows[] = {
      {"txt", "doc.text", NewFileGenerator::text("")},
      {"md", "doc.text", NewFileGenerator::text("")},
      {"docx", "doc.richtext", NewFileGenerator::bundledResource("blank.docx")},
      {"xlsx", "tablecells", NewFileGenerator::bundledResource("blank.xlsx")},
      {"json", "curlybraces", NewFileGenerator::text("{}\n")},
  };
  // Stops the test on a mismatch, since the loop reads templates[i] for each row.
  ASSERT_EQ(defaults.templates.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& item = defaults.templates[i];
    EXPECT_EQ(item.id, rows[i].id);
    // The key is derived from the id: docx gives template.docx. The id serves as the file
    // extension too.
    EXPECT_EQ(item.displayNameKey, std::string("template.") + rows[i].id);
    EXPECT_EQ(item.displayName, std::nullopt);
    EXPECT_EQ(item.fileExtension, rows[i].id);
    EXPECT_EQ(item.symbol, rows[i].symbol);
    EXPECT_TRUE(item.isEnabled && item.isBuiltIn);
    EXPECT_EQ(item.generator, rows[i].generator) << item.id;
    // A key without a translation is shown as it stands (see template.none in the next test), so a
    // default lacking its entry would appear under its raw key.
    EXPECT_TRUE(L10n::hasKey(*item.displayNameKey)) << item.id;
  }

  const Json json = defaults;
  EXPECT_EQ(keysOf(json), (std::vector<std::string>{"schemaVersion", "templates"}));
  // A default has no displayName, so that key is left out. A user template leaves out
  // displayNameKey in the same way.
  EXPECT_EQ(keysOf(json["templates"][0]), (std::vector<std::string>{"displayNameKey", "fileExtension", "generator", "id",
                                                                     "isBuiltIn", "isEnabled", "symbol"}));
  // The generator is an object with a single key that names the case, and the values of that case
  // lie beneath it.
  EXPECT_EQ(json["templates"][2]["generator"].dump(), R"({"bundledResource":{"name":"blank.docx"}})");
  EXPECT_EQ(json["templates"][4]["generator"].dump(), R"({"text":{"initialContent":"{}\n"}})");
  EXPECT_EQ(json.get<NewFileTemplates>(), defaults);

  const std::string good =
      R"("id":"user.X","fileExtension":"txt","symbol":"doc.text","isEnabled":true,"isBuiltIn":false,)";
  const std::string gen = R"("generator":{"text":{"initialContent":""}})";
  struct Case {
    std::string templateJSON;
    bool accepted;
  };
  // A generator must hold exactly one case: two keys are refused, and so is an empty object. The
  // case itself must be complete, so text without initialContent fails too.
  const Case cases[] = {
      {"{" + good + gen + "}", true},
      {"{" + good + R"("generator":{"text":{"initialContent":""},"bundledResource":{"name":"a"}}})", false},
      {"{" + good + R"("generator":{}})", false},
      {"{" + good + R"("generator":{"text":{}}})", false},
      {R"({"id":"x","fileExtension":"txt","isEnabled":true,"isBuiltIn":false,)" + gen + "}", false},  // no symbol
      {R"({"id":"x","symbol":"s","fileExtension":"txt","isBuiltIn":false,)" + gen + "}", false},    // no isEnabled
  };
  for (const auto& row : cases) {
    // Wrapping the template in a full document shows that one bad template makes the whole list
    // unreadable, rather than being skipped.
    EXPECT_EQ(decodes<NewFileTemplates>(R"({"schemaVersion":1,"templates":[)" + row.templateJSON + "]}"), row.accepted)
        << row.templateJSON;
  }
  // Reads the generator on its own to see the message of the error, which decodes() discards.
  try {
    (void)Json::parse(R"({"text":{"initialContent":""},"bundledResource":{"name":"a"}})").get<NewFileGenerator>();
    // Reached if nothing was thrown; without it the test would pass with the message never
    // compared.
    ADD_FAILURE();
  } catch (const DecodingError& error) {
    EXPECT_EQ(std::string(error.what()), kInvalidKeyCountMessage);
  }
  // Neither schemaVersion nor templates has a default, even when the other is present.
  EXPECT_FALSE(decodes<NewFileTemplates>(R"({"templates":[]})"));
  EXPECT_FALSE(decodes<NewFileTemplates>(R"({"schemaVersion":1})"));
}

TEST(NewFileTemplates, NamesAndUserTemplates) {
  NewFileTemplate item;
  struct Row {
    std::optional<std::string> key;
    std::optional<std::string> name;
    std::string extension;
    std::string resolved;
  };
  // A displayName wins over the key, as Mine does over template.txt. Without one, the key's
  // translation is used, or the key itself if there is none. With an empty name and no key, the
  // result is a dot and the extension; with no extension either, it is empty.
  const Row rows[] = {
      {"template.txt", std::nullopt, "txt", "Text File"},
      {"template.none", std::nullopt, "txt", "template.none"},
      {"template.txt", "Mine", "txt", "Mine"},
      {std::nullopt, "", "txt", ".txt"},
      {std::nullopt, std::nullopt, "", ""},
  };
  for (const auto& row : rows) {
    item.displayNameKey = row.key;
    item.displayName = row.name;
    item.fileExtension = row.extension;
    EXPECT_EQ(item.resolvedName(), row.resolved);
  }
  item.id = "md";
  item.symbol = "doc.text";
  // The last row left both names and the extension unset, so the choice carries an empty name.
  EXPECT_EQ(item.choice(), (TemplateChoice{"md", "", "doc.text"}));

  // The blanks around the name show that it is stored untrimmed.
  const NewFileTemplate user = NewFileTemplate::user(" Notes ", "txt", "hello");
  ASSERT_TRUE(user.id.starts_with("user."));
  // The prefix "user." is five characters long, so what follows from offset 5 has to be a bare
  // UUID.
  const auto uuid = UUID::parse(user.id.substr(5));
  ASSERT_TRUE(uuid.has_value());
  EXPECT_EQ(uuid->string(), user.id.substr(5));  // upper-case
  EXPECT_EQ(user.displayName, " Notes ");
  EXPECT_EQ(user.displayNameKey, std::nullopt);
  EXPECT_EQ(user.symbol, "doc.text");
  EXPECT_TRUE(user.isEnabled);
  EXPECT_FALSE(user.isBuiltIn);
  EXPECT_EQ(user.generator, NewFileGenerator::text("hello"));
  EXPECT_EQ(keysOf(Json(user)), (std::vector<std::string>{"displayName", "fileExtension", "generator", "id",
                                                           "isBuiltIn", "isEnabled", "symbol"}));
  EXPECT_EQ(Json(user).get<NewFileTemplate>(), user);
  // Equal arguments still give different ids, so two user templates with the same name can be told
  // apart.
  EXPECT_NE(NewFileTemplate::user("a", "b", "c").id, NewFileTemplate::user("a", "b", "c").id);
}

// Reconciling keeps the stored order and the stored fields, drops built-in templates that have no
// default any more, and appends defaults the stored list lacks, switched off.
TEST(NewFileTemplates, Reconcile) {
  const NewFileTemplates defaults = DefaultNewFileTemplates::make();
  EXPECT_EQ(DefaultNewFileTemplates::reconcile(defaults), defaults);

  // Returns a copy, so changing it leaves the defaults as they are. An unknown id gives an empty
  // template rather than a failure.
  auto byID = [&](const char* id) {
    for (const auto& item : defaults.templates)
      if (item.id == id) return item;
    return NewFileTemplate{};
  };
  NewFileTemplate user = NewFileTemplate::user("Notes", "txt", "");
  // Copied from txt, so it is still marked as built in, but no default has its new id. That
  // combination gets it dropped; the user's template also has an id unknown to the defaults, yet
  // stays because it is not built in.
  NewFileTemplate retired = byID("txt");
  retired.id = "rtf";
  NewFileTemplate docxOff = byID("docx");
  docxOff.isEnabled = false;
  NewFileTemplate jsonChanged = byID("json");
  jsonChanged.symbol = "old.symbol";

  NewFileTemplates stored;
  // Differs from the 1 of the defaults, to show that the stored number is passed through.
  stored.schemaVersion = 7;
  stored.templates = {jsonChanged, retired, byID("txt"), user, docxOff};
  const NewFileTemplates result = DefaultNewFileTemplates::reconcile(stored);
  EXPECT_EQ(result.schemaVersion, 7);
  std::vector<std::string> ids;
  for (const auto& item : result.templates) ids.push_back(item.id + (item.isEnabled ? "" : " off"));
  // The retired rtf is gone. Next to the kept entries in their stored order, md and xlsx come
  // last, in the order of the defaults.
  EXPECT_EQ(ids, (std::vector<std::string>{"json", "txt", user.id, "docx off", "md off", "xlsx off"}));
  EXPECT_EQ(result.templates[0].symbol, "old.symbol");  // a kept default keeps its stored fields
  // On are json, txt and the user's template. Off are docx, which was stored that way, and the
  // appended md and xlsx.
  EXPECT_EQ(result.enabled().size(), 3u);
  EXPECT_EQ(result.disabled().size(), 3u);
}

TEST(NewFileTemplates, ADeeplyNestedDocumentIsUnreadableAndLeftInPlace) {
  // One template whose generator nests its keyed case 70,000 levels deep.
  std::string generator;
  for (int i = 0; i < 70000; ++i) generator += R"({"text":)";
  // One closing brace for each level opened, so the braces balance and the document is not refused
  // for being cut short.
  generator += "{}" + std::string(70000, '}');
  const std::string text = R"({"schemaVersion":1,"templates":[{"fileExtension":"txt","generator":)" + generator +
                           R"(,"id":"deep","isBuiltIn":false,"isEnabled":true,"symbol":"doc.text"}]})";
  // The depth has to end in an exception the caller can catch; running out of stack would end the
  // process instead.
  EXPECT_THROW(parseJson(text).get<NewFileTemplates>(), DecodingError);

  // As the file manager's module reads it, on every reload.
  const testing::TempDir dir;
  const fs::path path = dir / std::string(NewFileTemplates::fileName);
  testing::writeFile(path, text);
  const AtomicJSONFile<NewFileTemplates> file(FileURL::path(path.string()), Log::config());
  // The second pass finds the file corrupt again, and not missing, which shows that the first one
  // did not move it away.
  for (int reload = 0; reload < 2; ++reload) {
    const auto loaded = file.loadLeavingCorrupt();
    EXPECT_TRUE(loaded.isCorrupt());
    EXPECT_EQ(loaded.backupURL, std::nullopt);
  }
  EXPECT_EQ(testing::readFile(path), text);
}

// ---- Favourite locations

TEST(FavoriteLocations, DocumentForm) {
  FavoriteLocation plain{*UUID::parse("a0000000-0000-4000-8000-00000000000b"), "Projects", std::nullopt, "/home/u/Projects"};
  const Json json = plain;
  // The id was parsed from lower-case digits and is written in upper case. The absent bookmarkData
  // gives no key.
  EXPECT_EQ(json.dump(), R"({"displayName":"Projects","fallbackPath":"/home/u/Projects","id":"A0000000-0000-4000-8000-00000000000B"})");
  EXPECT_EQ(json.get<FavoriteLocation>(), plain);
  EXPECT_EQ(plain.choice(), (LocationChoice{plain.id, "Projects"}));

  FavoriteLocation marked = plain;
  marked.bookmarkData = Bytes{1, 2, 3, 255};
  // The bytes are written as padded Base64: 1, 2, 3 become AQID, and the single byte 255 left over
  // becomes /w==.
  EXPECT_EQ(Json(marked)["bookmarkData"], "AQID/w==");
  EXPECT_EQ(Json(marked).get<FavoriteLocation>(), marked);
  // The two tokens have the same length and differ in the last byte alone, so equality has to
  // compare their content.
  FavoriteLocation otherBytes = marked;
  otherBytes.bookmarkData = Bytes{1, 2, 3, 254};
  EXPECT_NE(otherBytes, marked);
  EXPECT_NE(plain, marked);

  FavoriteLocations document;
  document.locations = {plain, marked};
  EXPECT_EQ(Json(document).get<FavoriteLocations>(), document);
  EXPECT_EQ(document.schemaVersion, 1);

  const std::string good = R"("displayName":"P","fallbackPath":"/p")";
  struct Row {
    std::string location;
    bool accepted;
  };
  // The id, displayName and fallbackPath are required, while bookmarkData may be missing. If it is
  // present it must be valid Base64; it is not ignored in favour of the path, so %%% refuses the
  // document.
  const Row rows[] = {
      {R"({"id":"A0000000-0000-4000-8000-00000000000B",)" + good + "}", true},
      {R"({"id":"not-a-uuid",)" + good + "}", false},
      {R"({"id":"A0000000-0000-4000-8000-00000000000B","displayName":"P"})", false},
      {R"({"id":"A0000000-0000-4000-8000-00000000000B","fallbackPath":"/p"})", false},
      {R"({"id":"A0000000-0000-4000-8000-00000000000B","bookmarkData":"%%%",)" + good + "}", false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(decodes<FavoriteLocations>(R"({"schemaVersion":1,"locations":[)" + row.location + "]}"), row.accepted)
        << row.location;
  EXPECT_FALSE(decodes<FavoriteLocations>(R"({"locations":[]})"));

  // A folder whose name is not UTF-8 cannot be written; the error names the favourite.
  FavoriteLocation odd = plain;
  // The byte 0xE9 opens a multi-byte UTF-8 sequence that never continues. Linux allows such a
  // name, but JSON text cannot hold it, and the conversion to Json has to throw before anything is
  // dumped.
  odd.fallbackPath = "/home/u/caf\xe9";
  try {
    (void)Json(odd);
    ADD_FAILURE();
  } catch (const EncodingError& error) {
    EXPECT_EQ(std::string(error.what()),
              "The folder path of favourite A0000000-0000-4000-8000-00000000000B is not valid UTF-8.");
  }
}

TEST(FavoriteLocations, BookmarkResolvesWhileThePathNamesTheSameFolder) {
  palvex::testing::TempDir dir;
  // The name is not valid UTF-8, so the token must carry the path as raw bytes to lead back to the
  // same folder.
  const fs::path folder = dir / "caf\xe9 folder";
  fs::create_directory(folder);

  const auto bookmark = FolderBookmark::make(folder);
  ASSERT_TRUE(bookmark.has_value());
  const Bytes data = bookmark->data();
  const auto read = FolderBookmark::fromData(data);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, *bookmark);
  EXPECT_EQ(read->resolve(), folder);

  // Same path, another folder: the token no longer resolves.
  fs::rename(folder, dir / "moved");
  // Nothing is at the path now, and the bookmark does not follow the folder to its new name.
  EXPECT_EQ(read->resolve(), std::nullopt);
  // The renamed folder still exists, so the new one cannot have received its inode number.
  fs::create_directory(folder);
  EXPECT_EQ(read->resolve(), std::nullopt);

  // A bookmark needs an absolute path with something at it.
  EXPECT_EQ(FolderBookmark::make("relative/path"), std::nullopt);
  EXPECT_EQ(FolderBookmark::make(dir / "missing"), std::nullopt);
  // The path begins at byte 37, behind the fixed fields. Cutting there leaves no path, overwriting
  // its leading slash makes it relative, and byte 4 holds the format number, which is set to one
  // that is not accepted.
  Bytes truncated(data.begin(), data.begin() + 37);
  Bytes relative = data;
  relative[37] = 'x';
  Bytes otherFormat = data;
  otherFormat[4] = 3;
  // The empty and the three-byte token end before the format byte, so the length has to be checked
  // before a field is read.
  for (const Bytes& bad : {Bytes{}, Bytes{1, 2, 3}, truncated, relative, otherFormat})
    EXPECT_EQ(FolderBookmark::fromData(bad), std::nullopt);
}

TEST(FavoriteLocations, BookmarkTellsAReusedInodeFromTheBookmarkedFolder) {
  palvex::testing::TempDir dir;
  const fs::path folder = dir / "Projects";
  fs::create_directory(folder);
  const auto bookmark = FolderBookmark::make(folder);
  ASSERT_TRUE(bookmark.has_value());
  // Two zeros stand for an unknown birth time, which would leave the comparison below nothing to
  // work with.
  if (bookmark->birthSeconds == 0 && bookmark->birthNanoseconds == 0)
    GTEST_SKIP() << "this file system does not report birth times";

  // A folder that got the deleted one's inode number was born later.
  FolderBookmark reused = *bookmark;
  // Setting the recorded time back by a second has the effect of a younger folder at the path:
  // device and inode still match, and the birth time alone tells them apart.
  reused.birthSeconds -= 1;
  EXPECT_FALSE(reused.identifies(folder));
  EXPECT_EQ(reused.resolve(), std::nullopt);
  // The unchanged bookmark shows that the refusal above came from the altered time.
  EXPECT_TRUE(bookmark->identifies(folder));

  // Tokens without a birth time (format 1) still resolve by device and inode.
  Bytes old = bookmark->data();
  // Turns a current token into one of format 1: the format byte becomes 1, and the 16 bytes from
  // 21 to 36, which hold the birth time, are cut out. The path then starts at byte 21 instead of
  // 37.
  old[4] = 1;
  old.erase(old.begin() + 21, old.begin() + 37);
  const auto legacy = FolderBookmark::fromData(old);
  ASSERT_TRUE(legacy.has_value());
  EXPECT_EQ(legacy->birthSeconds, 0);
  EXPECT_EQ(legacy->resolve(), folder);
}

}  // namespace
}  // namespace palvex
