// Writes a seed corpus for every fuzz target: documents and records made by
// our own encoders, as the programs write them, plus a few texts for the
// plain readers. Usage: fuzz_seeds <folder>; makes <folder>/<target>/seed-<n>.

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "palvex/core/catalogue/ActionPreferences.hpp"
#include "palvex/core/catalogue/CustomAction.hpp"
#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/core/channel/CompanionSnapshot.hpp"
#include "palvex/core/channel/FavoriteLocations.hpp"
#include "palvex/core/channel/NewFileTemplates.hpp"
#include "palvex/core/channel/OpenApps.hpp"
#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/core/menu/MenuConfiguration.hpp"
#include "palvex/core/rename/RenameRules.hpp"
#include "palvex/services/archive/ArchiveService.hpp"
#include "palvex/services/tools/ToolReceipt.hpp"
#include "palvex/stores/AppSettings.hpp"
#include "palvex/support/Base64.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/support/ScratchLedger.hpp"

using namespace palvex;

namespace {

namespace fs = std::filesystem;

// Fixed values, so repeated runs put the same ids and dates into the seeds. The parsed results are
// dereferenced without a test during static initialization, before the try block in main is
// entered, so the literals here must stay readable by their parsers.
const UUID kID = *UUID::parse("0F8E2C4A-1B3D-4E5F-8A9B-C0D1E2F3A4B5");
const UUID kOther = *UUID::parse("11111111-2222-4333-8444-555555555555");
const Date kDate = *parseISO8601("2026-01-31T09:05:00Z");
// Serves twice, as the script of a custom action and as a seed for the parameter reader. The ratio
// line varies the form with two hash signs, an extra space and a CRLF ending.
const std::string kScript =
    "#!/bin/sh\n"
    "# @param quality \"Quality\" number 1...100 = 80\n"
    "# @param mode \"Mode\" choice fast:Fast pace | slow = slow\n"
    "# @param loud \"Loud\" toggle = yes\n"
    "# @param name \"Your name\" text\n"
    "## @param  ratio \"Ratio\" number = 0.5\r\n"
    "echo \"$PALVEX_PARAM_QUALITY\" \"$@\"\n";

// Puts each text into a file numbered by its place in the list, so four seeds become seed-0 to
// seed-3. Files of the same name are replaced, but if a list gets shorter, the higher numbers of
// an earlier run stay in the folder.
void write(const fs::path& root, const std::string& target, const std::vector<std::string>& seeds) {
  const fs::path folder = root / target;
  fs::create_directories(folder);
  for (std::size_t index = 0; index < seeds.size(); ++index) {
    std::ofstream out(folder / ("seed-" + std::to_string(index)), std::ios::binary | std::ios::trunc);
    // Writing a std::string goes by its length, so the NUL bytes in the ledger and archive seeds
    // are kept.
    out << seeds[index];
    // A file that could not be opened ends up here too, because writing to a failed stream leaves
    // it failed.
    if (!out) throw std::runtime_error("Cannot write into " + folder.string());
  }
}

// Works for any type that converts to Json. A function with a local variable called document hides
// this template and has to call dumpPretty itself.
template <typename Document>
std::string document(const Document& value) {
  return dumpPretty(Json(value));
}

// One request for each way of making a context, plus one without a parameter, encoded by the same
// function that the fuzz target checks against its reader.
std::vector<std::string> requests() {
  ActionRequest files;
  files.id = kID;
  files.actionID = "image.convert";
  files.context = PalvexContext::files({FileURL::path("/tmp/a b.png"), FileURL::path("/tmp/\xc3\xa9t\xc3\xa9.jpg")},
                                       FileKind::image, SelectionMode::multiple);
  files.parameter = InvocationParameter::option("png");
  files.createdAt = kDate;
  files.sourceVersion = "0.1.0";
  // The variants are copies, so id, action, date and source version carry over and only the
  // context and parameter are replaced.
  ActionRequest background = files;
  background.context = PalvexContext::finderBackground(FileURL::path("/home/user", true));
  background.parameter = InvocationParameter::location(kOther);
  ActionRequest folder = files;
  folder.context = PalvexContext::folder(FileURL::path("/home/user/Projects", true));
  folder.parameter = InvocationParameter::application("org.gnome.TextEditor");
  ActionRequest plain = files;
  // Empties the optional parameter, while the context remains the selection of two images.
  plain.parameter.reset();
  return {encodeRequest(files), encodeRequest(background), encodeRequest(folder), encodeRequest(plain)};
}

// One result with all kinds of content and one with nothing but its request id, which shows the
// reader lists and fields at their defaults.
std::vector<std::string> results() {
  ActionResult result;
  result.requestID = kID;
  result.succeeded = {FileURL::path("/tmp/a.png")};
  // The second failure belongs to no file, so its location is empty and only the message is given.
  result.failures = {{FileURL::path("/tmp/b.png"), "The file is damaged."}, {std::nullopt, "Cancelled."}};
  result.outputURLs = {FileURL::path("/tmp/out", true)};
  result.warnings = {"Metadata was dropped."};
  // 1.25 has an exact binary form, so printing and reading it cannot change the value.
  result.duration = 1.25;
  ActionResult empty;
  empty.requestID = kOther;
  return {encodeResult(result), encodeResult(empty)};
}

// The full default menu beside a minimal one, whose custom.x entry names a script action that is
// not defined here.
std::vector<std::string> menuConfigurations() {
  MenuConfiguration small;
  small.setGroups({MenuGroupConfiguration(MenuGroup::operations, {{"file.copyPath", true}, {"custom.x", false}})},
                  MenuScene::background());
  return {document(DefaultMenuConfiguration::make()), document(small)};
}

// The three quick selections differ in shape: two options, one option and none, each with another
// mode text. The second seed is a document left at its defaults.
std::vector<std::string> actionPreferences() {
  ActionPreferences preferences;
  preferences.quickSelections["image.convert"] = {{"png", "jpeg"}, "remember"};
  preferences.quickSelections["image.resize"] = {{"50"}, "fixed:50"};
  preferences.quickSelections["custom.menu"] = {{}, "inline"};
  preferences.lastUsed["image.convert"] = kDate;
  preferences.lastOptions["image.convert"] = "png";
  return {document(preferences), document(ActionPreferences{})};
}

// Writes a filled-in action and a default one in the current form, then adds an older document put
// together by hand, since the encoder writes only the current form.
std::vector<std::string> customActions() {
  CustomAction action;
  action.id = kID;
  action.name = "Shrink";
  action.target = CustomActionTarget::filesAndFolders;
  action.allowsMultipleSelection = true;
  action.script = kScript;
  action.output = CustomActionOutput::clipboard;
  action.notifies = true;
  action.timeout = 30;
  action.createdAt = kDate;
  action.modifiedAt = kDate;
  action.symbol = "star";
  action.runsPerItem = true;
  action.fileTypes.kinds = {FileKind::image};
  action.fileTypes.extensions = {"heic"};
  // This local hides the document template above, which is why dumpPretty is called directly at
  // the end.
  CustomActions document;
  document.actions = {action, CustomAction{}};
  // The older form of one action, which the reader still takes.
  const std::string older = R"({"schemaVersion":1,"actions":[{"id":")" + kOther.string() +
                            R"(","name":"Old","execution":{"shellCommand":{"command":"ls -l"}},"scope":"any",)"
                            R"("supportsMultipleSelection":true,"createdAt":"2026-01-31T09:05:00Z"}]})";
  return {palvex::dumpPretty(Json(document)), older};
}

// One favourite holds a bookmark token and the other has none, so both branches of the fuzz
// target's loop are reached.
std::vector<std::string> favoriteLocations() {
  FolderBookmark bookmark;
  bookmark.device = 2049;
  bookmark.inode = 131072;
  bookmark.birthSeconds = 1700000000;
  bookmark.birthNanoseconds = 5;
  bookmark.path = "/home/user/Projects";
  FavoriteLocations document;
  document.locations = {{kID, "Projects", bookmark.data(), "/home/user/Projects"},
                        {kOther, "Downloads", std::nullopt, "/home/user/Downloads"}};
  return {palvex::dumpPretty(Json(document))};
}

// Gives the raw token and not JSON, because the fuzz target hands its input straight to the
// bookmark reader.
std::vector<std::string> folderBookmarks() {
  FolderBookmark bookmark;
  bookmark.device = 2049;
  bookmark.inode = 131072;
  bookmark.birthSeconds = 1700000000;
  bookmark.path = "/home/user/Projects";
  const Bytes data = bookmark.data();
  // Built from a range, so the string takes the length of the data and a zero byte inside does not
  // cut it short.
  return {std::string(data.begin(), data.end())};
}

// Starts from the built-in templates and appends two of the user's, one with text content and one
// that refers to a bundled resource.
std::vector<std::string> newFileTemplates() {
  NewFileTemplates document = DefaultNewFileTemplates::make();
  NewFileTemplate user = NewFileTemplate::user("Notes", "org", "* Notes\n");
  // The id is set from a fixed UUID, so the seed does not depend on the one the template was made
  // with.
  user.id = "user." + kID.string();
  document.templates.push_back(user);
  NewFileTemplate resource = user;
  // The copy needs an id of its own, or the document would hold two templates with the same one.
  resource.id = "user." + kOther.string();
  resource.generator = NewFileGenerator::bundledResource("empty.docx");
  resource.isEnabled = false;
  document.templates.push_back(resource);
  return {palvex::dumpPretty(Json(document))};
}

// The three applications differ in role, scope and in which optional fields are set. The second
// seed is written by hand with only an identifier, so the reader has to supply or refuse the rest.
std::vector<std::string> openApps() {
  OpenApp terminal;
  terminal.bundleIdentifier = "org.gnome.Console";
  terminal.displayName = "Console";
  terminal.role = OpenAppRole::terminal;
  terminal.scope = OpenAppScope::foldersOnly();
  terminal.isBuiltIn = true;
  terminal.isInstalled = true;
  terminal.launchArguments = std::vector<std::string>{"--working-directory={dir}"};
  OpenApp editor;
  editor.bundleIdentifier = "org.gnome.TextEditor";
  editor.role = OpenAppRole::editor;
  editor.scope = OpenAppScope::editor();
  OpenApp app;
  app.bundleIdentifier = "user.app";
  app.scope.kinds = {FileKind::image, FileKind::pdf};
  app.scope.extensions = {"svg"};
  app.isEnabled = false;
  OpenApps document;
  document.apps = {terminal, editor, app};
  return {palvex::dumpPretty(Json(document)), R"({"apps":[{"bundleIdentifier":"x"}]})"};
}

std::vector<std::string> companionSnapshots() {
  CompanionSnapshot installed;
  // The values are matched to the fields by position. The first two are both booleans, so swapping
  // those fields in the type would still compile and silently change the seed.
  installed.bundlet = {true, true, "2.1", kDate};
  CompanionSnapshot older;
  older.schemaVersion = 1;
  return {document(installed), document(CompanionSnapshot{}), document(older)};
}

// One tool has a version and no extra entries, the other has no version and one entry. The
// preferences then name a recorded tool for one slot and the system for another.
std::vector<std::string> installedTools() {
  InstalledTools record;
  record.tools[ExternalToolID::ffmpeg] = {"/usr/bin/ffmpeg", "6.0", ExternalToolSource::homebrew, {}};
  record.tools[ExternalToolID::realesrgan] = {"/opt/realesrgan", std::nullopt, ExternalToolSource::custom,
                                              {"models"}};
  record.preferences.setChoice(ToolSlot::videoEncoder, ToolChoice::tool(ExternalToolID::ffmpeg));
  record.preferences.setChoice(ToolSlot::pdfCompressor, ToolChoice::system());
  return {document(record)};
}

std::vector<std::string> settings() {
  AppSettings changed;
  changed.appearance = AppearanceMode::dark;
  changed.conflictPolicy = ConflictPolicy::keepBoth;
  changed.outputPolicy = OutputPolicy::overwrite;
  changed.aiModel = "small";
  changed.aiBaseURLs["compatible"] = "http://localhost:8080/v1";
  changed.toolCustomPaths["ffmpeg"] = "/opt/ffmpeg";
  changed.toolPreferences.setChoice(ToolSlot::gifEncoder, ToolChoice::tool(ExternalToolID::gifski));
  // The last text is written by hand and has a single key, so all other settings are missing from
  // it.
  return {document(AppSettings{}), document(changed), R"({"aiCustomBaseURL":"http://x"})"};
}

// Gives nine seeds: the array of all eight kinds first, then each kind alone. The fuzz target
// takes an array or a single object, and eight stays below its limit of 16.
std::vector<std::string> ruleConfigurations() {
  using C = RenameRuleConfiguration;
  const std::vector<C> all = {
      C{C::Replace{"a", "b", true}},
      C{C::Prefix{"2025 "}},
      C{C::Suffix{" (copy)"}},
      C{C::Sequence{"IMG", 1, 3}},
      C{C::DateStamp{"yyyy-MM-dd", DatePosition::suffix, DateSource::modified, "_"}},
      C{C::Regex{"(\\d+)", "n$1"}},
      C{C::ChangeCase{CaseStyle::capitalized}},
      C{C::RemoveCharacters{"-_"}},
  };
  std::vector<std::string> seeds{dumpCompact(Json(all))};
  for (const auto& configuration : all) seeds.push_back(dumpCompact(Json(configuration)));
  return seeds;
}

// A ledger as the program writes it: two folders, a parked item, an item an
// overwrite set aside and a reserved name, noted in a container of its own
// that is removed again; the same torn; and a ledger of an earlier run.
std::vector<std::string> scratchLedgers() {
  // mkdtemp replaces the six X characters in place, so it needs the writable buffer of the string,
  // and folder holds the real path afterwards.
  std::string folder = (fs::temp_directory_path() / "palvex-seeds-XXXXXX").string();
  if (!::mkdtemp(folder.data())) throw std::runtime_error("Cannot make a folder in " + folder);
  const ScratchLedger ledger(FileURL::path(folder, true));
  // The ledger only notes these paths as text here; the items themselves are not created. Each
  // forget call has to follow the note it cancels and name the same path.
  ledger.noteScratchFolder(FileURL::path("/home/user/Pictures", true));
  ledger.noteParked(FileURL::path("/home/user/.palvex-replace-" + kID.string()), FileURL::path("/home/user/a b.txt"));
  ledger.noteScratchFolder(FileURL::path("/home/user/\xff dir", true));
  ledger.noteSetAside(FileURL::path("/home/user/Pictures/.palvex-tmp-" + kID.string() + ".jpg"),
                      FileURL::path("/home/user/Pictures/photo.jpg"), FileIdentity{2049, 1234567},
                      ScratchLedger::LastingIdentity{1234568, 52817, 1767225600123456789});
  ledger.forgetSetAside(FileURL::path("/home/user/Pictures/.palvex-tmp-" + kID.string() + ".jpg"));
  ledger.noteReserved(FileURL::path("/media/user/USB/Album", true), 1'000'000'000);
  ledger.forgetReserved(FileURL::path("/media/user/USB/Album", true));
  std::ifstream in(ledger.ledgerURL().path(), std::ios::binary);
  // Stream buffer iterators keep whitespace and NUL bytes. The extra parentheses make this a
  // variable; without them the line would declare a function.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The ledger lies inside this folder, so removal has to wait until its bytes are in memory.
  fs::remove_all(folder);
  // Catches a ledger that was not written as well as one that could not be opened, since both
  // leave the string empty.
  if (bytes.empty()) throw std::runtime_error("Cannot write a scratch ledger in " + folder);
  // A ledger of an earlier run: its set-aside item lacks the replacement's identity.
  using namespace std::string_literals;
  // The s suffix keeps the NUL at the end of each piece; a plain literal would stop before it. The
  // result is a T record with one path, then an A record with two paths and an identity, four NULs
  // in all.
  const std::string earlier = "T/home/user/Pictures\0"s + "A/home/user/Pictures/.palvex-tmp-" + kID.string() +
                              ".jpg\0"s + "/home/user/Pictures/photo.jpg\0"s + "2049:1234567\0"s;
  // The second seed lacks the last three bytes, so it breaks off inside its final record as a torn
  // write would.
  return {bytes, bytes.substr(0, bytes.size() - 3), earlier};
}

// A zip and a tar.gz of a file and a folder, written by the archiving
// programs as the program writes them.
std::vector<std::string> archives() {
  std::string folder = (fs::temp_directory_path() / "palvex-seeds-XXXXXX").string();
  if (!::mkdtemp(folder.data())) throw std::runtime_error("Cannot make a folder in " + folder);
  const fs::path root = folder;
  fs::create_directories(root / "in" / "photos");
  // The stream is a temporary that closes at the end of the statement, so the contents are on file
  // before the archiver reads them.
  std::ofstream(root / "in" / "notes.txt") << "hello\n";
  std::ofstream(root / "in" / "photos" / "a.jpg") << "not a picture";
  // Only the file and the folder are named; a.jpg gets into the archive through its folder.
  const std::vector<FileURL> items = {FileURL::path((root / "in" / "notes.txt").string()),
                                      FileURL::path((root / "in" / "photos").string(), true)};
  std::vector<std::string> seeds;
  for (const ArchiveFormat format : {ArchiveFormat::zip, ArchiveFormat::tarGz}) {
    // The archive is placed beside the in folder and not inside it, so it cannot become part of
    // what is packed.
    const fs::path archive = root / ("out." + std::string(fileExtension(format)));
    ArchiveService::create(format, items, FileURL::path(archive.string()), 60);
    std::ifstream in(archive, std::ios::binary);
    seeds.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::remove_all(root);
  return seeds;
}

}  // namespace

// Returns 2 for a wrong number of arguments, 1 when a seed cannot be made or written, and 0
// otherwise. A failure stops the run, but the folders written before it remain.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  try {
    // The first text of each call is the fuzz target's name, which becomes the folder the seeds
    // are put in.
    write(root, "request_record_fuzz", requests());
    write(root, "result_record_fuzz", results());
    // In the second URL %30 stands for the character 0, so its id decodes to kID, surrounded by
    // another query item and a fragment.
    write(root, "request_url_fuzz",
          {IPCContracts::requestURL(kID), "palvex://request/x?a=1&id=%30F8E2C4A-1B3D-4E5F-8A9B-C0D1E2F3A4B5#f"});
    write(root, "uuid_fuzz", {kID.string(), "0f8e2c4a-1b3d-4e5f-8a9b-c0d1e2f3a4b5"});
    // 29 February is valid because 2024 is a leap year, and the last date is the Unix epoch, where
    // the count of seconds is zero.
    write(root, "date_fuzz", {formatISO8601(kDate), "2024-02-29T23:59:59Z", "1970-01-01T00:00:00Z"});
    // Inputs of 0, 1, 2 and 4 bytes encode to 0, 4, 4 and 8 characters, ending in no, two, one and
    // two padding signs.
    write(root, "base64_fuzz", {base64Encode({}), base64Encode({0x00}), base64Encode({0xff, 0xfe}),
                                base64Encode({'a', 'b', 'c', 'd'})});
    write(root, "file_url_fuzz",
          {FileURL::path("/home/user/My File.txt").string(), FileURL::path("/home/user/\xff dir", true).string(),
           "file://localhost/tmp/a%20b/", "file:///", "smb://server/share/"});
    write(root, "menu_configuration_fuzz", menuConfigurations());
    write(root, "action_preferences_fuzz", actionPreferences());
    write(root, "custom_actions_fuzz", customActions());
    write(root, "favorite_locations_fuzz", favoriteLocations());
    write(root, "folder_bookmark_fuzz", folderBookmarks());
    write(root, "new_file_templates_fuzz", newFileTemplates());
    write(root, "open_apps_fuzz", openApps());
    write(root, "companion_snapshot_fuzz", companionSnapshots());
    write(root, "installed_tools_fuzz", installedTools());
    write(root, "settings_fuzz", settings());
    // The second text declares the name a twice, and the default of its first line is not one of
    // the choices.
    write(root, "script_parameters_fuzz", {kScript, "# @param a \"A\" choice x | y = z\n# @param a \"B\" text"});
    // Each line is one name. The seeds hold accented letters both as single characters and as a
    // letter with a combining accent, and bytes that are not UTF-8.
    write(root, "rename_names_fuzz", {"Holiday Photo 01\ncaf\u00e9 cr\u00e8me\nIMG_2025\n.profile\nStra\u00dfe",
                                      "e\u0301te\u0301 2024\n\xff\xfe broken\n"});
    write(root, "rename_rule_configuration_fuzz", ruleConfigurations());
    // The first three replies carry the names as JSON inside a string of the outer JSON, so they
    // need two rounds of parsing. The others are an error and a fenced code block.
    write(root, "ai_reply_fuzz",
          {R"({"choices":[{"message":{"role":"assistant","content":"{\"names\": [\"Beach\", \"Rome\"]}"}}]})",
           R"({"content":[{"type":"text","text":"Sure: {\"names\": [{\"name\": \"a\"}, 7]}"}]})",
           R"({"candidates":[{"content":{"parts":[{"text":"[\"x\", \"y\"]"}]}}]})",
           R"({"error":{"message":"over quota"}})", "```json\n{\"names\": [\"one\"]}\n```"});
    // The line before the first newline is the current name. The last seed has no newline, so the
    // fuzz target uses it whole as the suggestion and takes IMG_1.jpg as the name.
    write(root, "rename_sanitizer_fuzz", {"IMG_1.jpg\n\u201CBeach sunset.JPG\u201D", "a.pdf\nInvoice\u202Egpj.exe",
                                          "README\n../../etc/passwd", "notes.txt\n...",
                                          // A character formed only once the cleaning has removed others.
                                          std::string("\xe2\x80\x8d\xe2\x80") + std::string(49, '\0') +
                                              "\x80\x8d\x8d"});
    write(root, "tool_version_fuzz", {"ffmpeg version 5.1.4-0+deb12u1 Copyright (c) 2000-2023\n",
                                      "pandoc 2.17.1.1\nCompiled with pandoc-types 1.22.2.1\n", "gifski 1.14.4\n",
                                      "\n\n\nwhisper 1\n\nno version here\n"});
    // The first byte is the page count: 10, 5, 1 and 255. It is a string of its own because a
    // digit right after it would be read as part of the hex escape. The last number is larger than
    // a signed 64-bit integer can hold.
    write(root, "pdf_page_ranges_fuzz", {std::string("\x0a") + "1-3, 5, 8-", std::string("\x05") + "-;-2\uFF0C4-",
                                         std::string("\x01") + "0", std::string("\xff") + "9999999999999999999"});
    // Fields are separated by tabs, and the path of the second copy contains a tab itself.
    write(root, "extension_registrations_fuzz",
          {"+    com.tomsel.palvex.extension(0.1.0)\tABCD-1234\t2026-01-01\t/usr/lib/palvex/extension.so\n"
           "-    com.tomsel.palvex.extension(0.0.9)\tEF01\t2025-12-01\t/home/u/old\tpath.so\n",
           "?\tx(1)\ty\tz\n\r\n"});
    // Nine stars lie outside the range the fuzz target checks, and one entry has no slug. The
    // second literal needs the x delimiter because its text contains a parenthesis followed by a
    // quote, which would end a plain raw string.
    write(root, "featured_apps_fuzz",
          {R"({"ok": true, "apps": [{"slug": "one", "name_en": "One", "stars": 9, "icon": "https://x/i.png"}]})",
           R"x([{"slug": "two", "homepage_en": "javascript:alert(1)"}, {"name_en": "no slug"}])x", R"({"ok": false})"});
    write(root, "remembered_parameters_fuzz",
          {R"({"schemaVersion": 1, "scopes": {"customAction.0F8E2C4A-1B3D-4E5F-8A9B-C0D1E2F3A4B5": )"
           R"({"mode": "fast"}}})"});
    write(root, "hidden_file_records_fuzz",
          {R"({"schemaVersion": 1, "directories": {"/home/u": )"
           R"([{"path": "/home/u/a", "hiddenAt": "2026-01-31T09:05:00Z"}]}})"});
    write(root, "tool_receipt_fuzz",
          {ToolReceipt{"6.1", std::string(64, 'a'), "6.1/ffmpeg", 7.5e8}.encode(),
           R"({"version": "..", "sha256": "", "executable": "../bin/sh", "installedAt": 1})"});
    write(root, "archive_listing_fuzz",
          {"Path = photos\nFolder = +\nSize = 0\nAttributes = D drwxr-xr-x\n\n"
           "Path = photos/a.jpg\nFolder = -\nSize = 123456\nPacked Size = 120000\nAttributes = A -rw-r--r--\n"
           "Encrypted = -\n\nPath = __MACOSX/._a.jpg\nSize = 4\n",
           "ERROR: /d/a.7z\nCannot open encrypted archive. Wrong password?\n",
           "Can not open the file as archive\nThe archive header is encrypted\n"});
    // These last two depend on a temporary folder and on archiving, so if they fail the seeds
    // above are already written.
    write(root, "scratch_ledger_fuzz", scratchLedgers());
    write(root, "archive_contents_fuzz", archives());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
