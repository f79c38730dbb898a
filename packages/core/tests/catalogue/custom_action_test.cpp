/*
 * Checks the life of a custom action: it is read from JSON, written back in the current form and
 * turned into a menu entry. read() passes the text through parseJson() to CustomAction::fromJson()
 * with a fixed time, which fills in for dates the document lacks. CustomActions wraps a list and
 * leaves out entries that fail, where a single action throws. definition() derives the catalogue
 * entry that decides in which contexts the action appears, and accepts() decides about a single
 * item. Older documents are converted while reading, so writing uses one form.
 */
#include "palvex/core/catalogue/CustomAction.hpp"

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/core/l10n/L10n.hpp"

#include <gtest/gtest.h>

namespace palvex {
namespace {

using namespace std::chrono_literals;

// Has whole seconds because a date with a fraction, such as .5, is refused when read.
const Date kNow = *parseISO8601("2026-12-16T02:53:01Z");
constexpr const char* kID = "0F4A6B9E-2C1D-4E7F-8A3B-5C6D7E8F9A0B";

CustomAction read(const std::string& text) { return CustomAction::fromJson(parseJson(text), kNow); }

TEST(CustomAction, CurrentFormWithDefaults) {
  // Only id, name and script are given, so the other settings checked below are defaults, and both
  // dates take the time passed in. The id is given in lower case and has to come out in upper
  // case.
  auto action = read(R"({"id": "0f4a6b9e-2c1d-4e7f-8a3b-5c6d7e8f9a0b", "name": "Run", "script": "echo"})");
  EXPECT_EQ(action.id.string(), kID);
  EXPECT_EQ(action.actionID().rawValue(), std::string("custom.") + kID);
  EXPECT_EQ(action.name, "Run");
  EXPECT_EQ(action.script, "echo");
  EXPECT_EQ(action.target, CustomActionTarget::files);
  EXPECT_FALSE(action.allowsMultipleSelection);
  EXPECT_EQ(action.output, CustomActionOutput::none);
  EXPECT_FALSE(action.notifies);
  EXPECT_FALSE(action.notifiesWithOutput);
  EXPECT_TRUE(action.isEnabled);
  EXPECT_EQ(action.timeout, 120);
  EXPECT_EQ(action.createdAt, kNow);
  EXPECT_EQ(action.modifiedAt, kNow);
  EXPECT_EQ(action.symbol, std::nullopt);
  EXPECT_FALSE(action.runsPerItem);
  EXPECT_TRUE(action.fileTypes.isAllFiles());
  EXPECT_TRUE(action.asksParameters);

  // Written back: current keys only, no "symbol", "fileTypes" or "asksParameters".
  EXPECT_EQ(Json(action), parseJson(R"({
    "id": "0F4A6B9E-2C1D-4E7F-8A3B-5C6D7E8F9A0B", "name": "Run", "target": "files",
    "allowsMultipleSelection": false, "script": "echo", "output": "none", "notifies": false,
    "notifiesWithOutput": false, "isEnabled": true, "timeout": 120.0,
    "createdAt": "2026-12-16T02:53:01Z", "modifiedAt": "2026-12-16T02:53:01Z", "runsPerItem": false})"));

  action.symbol = "star";
  action.asksParameters = false;
  action.fileTypes.extensions = {"md"};
  action.modifiedAt = kNow + 90s;
  // Each of the three optional keys appears once its value departs from the default: a symbol is
  // set, asking is turned off, and the file types are narrowed.
  Json written = action;
  EXPECT_EQ(written["symbol"], "star");
  EXPECT_EQ(written["asksParameters"], false);
  EXPECT_EQ(written["fileTypes"], Json(action.fileTypes));
  // Read with a different current time, so equal dates prove that they came from the document and
  // not from the time passed in.
  EXPECT_EQ(CustomAction::fromJson(written, kNow - 1000s), action);
}

TEST(CustomAction, OlderForm) {
  // With no script key the action is read in the older form, where scope and
  // supportsMultipleSelection win over target and allowsMultipleSelection. The output notification
  // has no current counterpart: it becomes no output with both notification flags on.
  auto action = read(R"({"id": "0F4A6B9E-2C1D-4E7F-8A3B-5C6D7E8F9A0B", "name": "Old", "output": "notification",
    "execution": {"shellCommand": {"command": "ls -l"}}, "scope": "folder", "supportsMultipleSelection": true,
    "target": "files", "allowsMultipleSelection": false})");
  EXPECT_EQ(action.output, CustomActionOutput::none);
  EXPECT_TRUE(action.notifies);
  EXPECT_TRUE(action.notifiesWithOutput);
  EXPECT_EQ(action.script, "ls -l");
  EXPECT_EQ(action.target, CustomActionTarget::folders);
  EXPECT_TRUE(action.allowsMultipleSelection);
  Json written = action;
  for (const char* key : {"execution", "scope", "supportsMultipleSelection"}) EXPECT_FALSE(written.contains(key));
  EXPECT_EQ(written["target"], "folders");
  EXPECT_EQ(written["notifies"], true);
}

TEST(CustomAction, ReadingCases) {
  // Leaves the object open; each body adds its keys and the closing brace comes last.
  const std::string head = std::string(R"({"id": ")") + kID + R"(", "name": "N", )";
  struct Case {
    const char* body;
    std::optional<std::string> script;  // none: reading fails
    CustomActionTarget target = CustomActionTarget::files;
  };
  // A string under script wins and scope is then ignored, so target folders stands against scope
  // any. Null counts as absent, but 5 throws. Within execution, shellScript comes first, and
  // shellCommand is used if that cannot be read: a command of 5 spoils shellScript even though its
  // script is fine, giving B. An empty command is still a script. Unknown texts differ by key:
  // scope Folder reads as files and output Clipboard passes, while target folder throws.
  const Case cases[] = {
      {R"("execution": {"shellScript": {"script": "A"}, "shellCommand": {"command": "B"}})", "A"},
      {R"("execution": {"shellScript": {}, "shellCommand": {"command": "B"}})", "B"},
      {R"("execution": {"shellScript": {"script": "A", "command": 5}, "shellCommand": {"command": "B"}})", "B"},
      {R"("execution": {"shellScript": "A", "shellCommand": {"command": ""}})", ""},
      {R"("execution": {"shellCommand": {}})", std::nullopt},
      {R"("execution": "echo")", std::nullopt},
      {R"("scope": "any")", std::nullopt},
      {R"("script": "S", "execution": {"shellScript": {"script": "A"}}, "scope": "any", "target": "folders")", "S",
       CustomActionTarget::folders},
      {R"("execution": {"shellCommand": {"command": "C"}}, "scope": "Folder")", "C", CustomActionTarget::files},
      {R"("execution": {"shellCommand": {"command": "C"}}, "scope": "any")", "C",
       CustomActionTarget::filesAndFolders},
      {R"("script": "S", "target": "folder")", std::nullopt},
      {R"("script": "S", "output": "Clipboard")", "S"},
      {R"("script": "S", "output": 1)", std::nullopt},
      {R"("script": "S", "notifies": 1)", std::nullopt},
      {R"("script": "S", "timeout": "60")", std::nullopt},
      {R"("script": "S", "createdAt": "2026-12-16T02:53:01.5Z")", std::nullopt},
      {R"("script": "S", "fileTypes": {"kinds": ["pictures"]})", std::nullopt},
      {R"("script": 5)", std::nullopt},
      {R"("script": null, "execution": {"shellScript": {"script": "A"}})", "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string text = head + c.body + "}";
    if (!c.script) {
      EXPECT_THROW(read(text), DecodingError);
      continue;
    }
    auto action = read(text);
    EXPECT_EQ(action.script, *c.script);
    EXPECT_EQ(action.target, c.target);
  }
  try {
    read(head + R"("execution": "echo"})");
    FAIL() << "read an action without a script";
  } catch (const DecodingError& error) {
    EXPECT_NE(std::string(error.what()).find("no script"), std::string::npos);
  }
  // The id must parse, and the name must be there and not null, even with a script present.
  EXPECT_THROW(read(R"({"id": "nope", "name": "N", "script": ""})"), DecodingError);
  EXPECT_THROW(read(std::string(R"({"id": ")") + kID + R"(", "name": null, "script": ""})"), DecodingError);
  EXPECT_THROW(read(std::string(R"({"id": ")") + kID + R"(", "script": ""})"), DecodingError);
}

TEST(CustomAction, SymbolAndTimeout) {
  const std::string head = std::string(R"({"id": ")") + kID + R"(", "name": "N", "script": "", )";
  // An empty symbol is the same as none and is not written back, but a single space is kept, since
  // the text is not trimmed.
  EXPECT_EQ(read(head + R"("symbol": ""})").symbol, std::nullopt);
  EXPECT_EQ(read(head + R"("symbol": " "})").symbol, " ");
  EXPECT_FALSE(Json(read(head + R"("symbol": ""})")).contains("symbol"));
  // A missing creation date takes the time passed in; the given modifiedAt is not used for it.
  EXPECT_EQ(read(head + R"("modifiedAt": "2027-01-01T00:00:00Z"})").createdAt, kNow);

  // Time-outs that are not a finite number above zero read as the default.
  struct Case {
    const char* timeout;
    double expected;
  };
  for (const auto& c : {Case{"30", 30}, Case{"0.5", 0.5}, Case{"0", 120}, Case{"-5", 120}, Case{"null", 120}}) {
    auto action = read(head + R"("timeout": )" + c.timeout + "}");
    EXPECT_EQ(action.timeout, c.expected) << c.timeout;
    EXPECT_EQ(action.runTimeout(), c.expected) << c.timeout;
  }
  // A document value that is not finite (the parser refuses such text, but a
  // value built in memory can hold one) reads as the default too.
  Json infinite = parseJson(head + "\"timeout\": 1}");
  infinite["timeout"] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(CustomAction::fromJson(infinite, kNow).timeout, 120);

  // timeout is an open field and can be set to anything after reading, so runTimeout() checks it
  // again and gives the default for zero, negative, NaN and infinite values.
  CustomAction made;
  for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    made.timeout = bad;
    EXPECT_EQ(made.runTimeout(), CustomAction::defaultTimeout) << bad;
  }
}

TEST(CustomActions, LenientDocument) {
  // The name is left to extra, so an empty extra makes an entry that cannot be read.
  const auto action = [](const char* id, const char* extra) {
    return std::string(R"({"id": ")") + id + R"(", "script": "x")" + extra + "}";
  };
  const char* a = "00000000-0000-4000-8000-000000000001";
  const char* b = "00000000-0000-4000-8000-000000000002";
  const char* c = "00000000-0000-4000-8000-000000000003";
  const std::string named = R"(, "name": "n")";
  struct Case {
    std::string text;
    std::vector<std::string> ids;
  };
  // An entry that fails is skipped and the rest keep their order. In the first row b has no name;
  // in the second it has a date with a fraction, and 7, null and "x" are not objects. Either way a
  // and c remain. Missing or null actions give an empty list.
  const Case cases[] = {
      {"{\"actions\": [" + action(a, named.c_str()) + "," + action(b, "") + "," + action(c, named.c_str()) + "]}",
       {a, c}},
      {"{\"actions\": [" + action(a, named.c_str()) + "," +
           action(b, R"(, "name": "n", "createdAt": "2026-12-16T02:53:01.250Z")") + "," + action(c, named.c_str()) +
           ", 7, null, \"x\"]}",
       {a, c}},
      {"{}", {}},
      {R"({"actions": null, "schemaVersion": null})", {}},
  };
  for (const auto& kase : cases) {
    SCOPED_TRACE(kase.text);
    auto document = CustomActions::fromJson(parseJson(kase.text), kNow);
    EXPECT_EQ(document.schemaVersion, 1);
    std::vector<std::string> ids;
    for (const auto& act : document.actions) ids.push_back(act.id.string());
    EXPECT_EQ(ids, kase.ids);
  }

  // The version read is kept in memory but not written back: the output says 2 where 7 was read.
  auto seven = CustomActions::fromJson(parseJson(R"({"schemaVersion": 7, "actions": []})"), kNow);
  EXPECT_EQ(seven.schemaVersion, 7);
  EXPECT_EQ(Json(seven), parseJson(R"({"schemaVersion": 2, "actions": []})"));

  // Leniency ends at the entries: a wrong type in the document itself throws, and so does a
  // version that is not a whole number.
  for (const char* text : {R"({"actions": {}})", R"({"schemaVersion": "2"})", R"({"schemaVersion": 2.5})", "[]"})
    EXPECT_THROW(CustomActions::fromJson(parseJson(text), kNow), DecodingError) << text;
}

CustomAction makeAction(CustomActionTarget target, bool multiple, FileTypeScope scope = {}) {
  CustomAction action;
  action.id = *UUID::parse(kID);
  action.name = "Script";
  action.target = target;
  action.allowsMultipleSelection = multiple;
  action.fileTypes = std::move(scope);
  return action;
}

TEST(CustomAction, AcceptsItems) {
  const auto file = [](const char* path) { return FileURL::path(path); };
  const auto folder = FileURL::path("/home/u/Folder", true);
  const auto images = FileTypeScope{{FileKind::image}, {}};
  struct Case {
    CustomAction action;
    FileURL url;
    bool isDirectory;
    bool expected;
  };
  // The target decides first, and the file types narrow only files. A .txt is refused by a folders
  // action although txt is listed, and a folder passes a filesAndFolders action limited to images.
  // Extensions match without regard to case, so .PNG is an image.
  const Case cases[] = {
      {makeAction(CustomActionTarget::folders, false, {{}, {"txt"}}), file("/a.txt"), false, false},
      {makeAction(CustomActionTarget::folders, false), folder, true, true},
      {makeAction(CustomActionTarget::files, false), folder, true, false},
      {makeAction(CustomActionTarget::filesAndFolders, false, images), folder, true, true},
      {makeAction(CustomActionTarget::filesAndFolders, false, images), file("/a.txt"), false, false},
      {makeAction(CustomActionTarget::files, false, images), file("/a.PNG"), false, true},
      {makeAction(CustomActionTarget::files, false, images), file("/a.txt"), false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.action.accepts(c.url, c.isDirectory), c.expected) << c.url.string();
}

TEST(CustomAction, CatalogueEntry) {
  // Several folders resolve to a files context of kind generic, so an action for many folders has
  // to be listed for the file context too, limited to generic and to multiple selection. The image
  // filter has no effect on folders and is left out of the entry.
  auto folders = makeAction(CustomActionTarget::folders, true, {{FileKind::image}, {}});
  auto entry = folders.definition();
  EXPECT_EQ(entry.id.rawValue(), std::string("custom.") + kID);
  EXPECT_EQ(entry.nameKey, "Script");
  EXPECT_EQ(entry.symbol, "terminal");
  EXPECT_EQ(entry.contexts, (std::set<ContextKind>{ContextKind::folder, ContextKind::file}));
  EXPECT_EQ(entry.fileKinds, std::set<FileKind>{FileKind::generic});
  EXPECT_EQ(entry.selection, SelectionSupport::any);
  EXPECT_EQ(entry.fileSelection, SelectionSupport::multiple);
  EXPECT_EQ(entry.fileTypes, std::nullopt);
  EXPECT_EQ(entry.riskLevel, RiskLevel::modifiesFiles);
  EXPECT_EQ(entry.group, MenuGroup::extensions);
  EXPECT_TRUE(entry.parameterKind.isNone());
  EXPECT_FALSE(folders.filtersFiles());

  // Offered for one folder and for several plain files (common kind generic), never on a background.
  const auto a = FileURL::path("/a.txt"), b = FileURL::path("/b.txt");
  EXPECT_TRUE(entry.supports(PalvexContext::folder(FileURL::path("/F", true))));
  EXPECT_TRUE(entry.supports(PalvexContext::files({a, b}, FileKind::generic, SelectionMode::multiple)));
  EXPECT_FALSE(entry.supports(PalvexContext::files({a}, FileKind::generic, SelectionMode::single)));
  EXPECT_FALSE(entry.supports(PalvexContext::finderBackground(FileURL::path("/F", true))));
  // The entry lets several plain files through as well, because a generic files context covers
  // both them and folders. accepts() is what turns such a file away.
  EXPECT_FALSE(folders.accepts(a, false));

  // Without multiple selection the folder context is enough, so file kinds and file selection stay
  // empty.
  auto single = makeAction(CustomActionTarget::folders, false).definition();
  EXPECT_EQ(single.contexts, std::set<ContextKind>{ContextKind::folder});
  EXPECT_EQ(single.selection, SelectionSupport::single);
  EXPECT_EQ(single.fileSelection, std::nullopt);
  EXPECT_TRUE(single.fileKinds.empty());

  auto allFiles = makeAction(CustomActionTarget::files, false);
  allFiles.symbol = "doc";
  EXPECT_EQ(allFiles.definition().fileTypes, std::nullopt);
  EXPECT_EQ(allFiles.definition().symbol, "doc");
  EXPECT_EQ(allFiles.definition().contexts, std::set<ContextKind>{ContextKind::file});
  auto markdown = makeAction(CustomActionTarget::files, false, {{}, {"md"}});
  EXPECT_EQ(markdown.definition().fileTypes, markdown.fileTypes);
  EXPECT_EQ(makeAction(CustomActionTarget::filesAndFolders, false).definition().contexts,
            (std::set<ContextKind>{ContextKind::folder, ContextKind::file}));

  // parameters() works from the script text and gives only usable declarations: the bare marker on
  // the last line adds nothing and raises no error.
  markdown.script = "#!/bin/sh\n# @param q \"Q\" number 1...5 = 3\n# @param\n";
  ASSERT_EQ(markdown.parameters().size(), 1u);
  EXPECT_EQ(markdown.parameters()[0].defaultValue, "3");
}

TEST(CustomAction, EnumerationTexts) {
  EXPECT_EQ(titleKey(CustomActionTarget::filesAndFolders), "customAction.target.filesAndFolders");
  EXPECT_EQ(titleKey(CustomActionOutput::clipboard), "customAction.output.clipboard");
  EXPECT_EQ(customActionTargetFromRawValue("Files"), std::nullopt);
  EXPECT_EQ(customActionOutputFromRawValue("clipboard"), CustomActionOutput::clipboard);
  // notification is known only to the older form that fromJson() converts; read as an output by
  // itself it is refused.
  EXPECT_THROW(Json("notification").get<CustomActionOutput>(), DecodingError);
  EXPECT_TRUE(accepts(CustomActionTarget::filesAndFolders, false));
  EXPECT_FALSE(accepts(CustomActionTarget::files, true));

  // Every label the editors show has a text.
  for (auto target : allCustomActionTargets) EXPECT_TRUE(L10n::hasKey(titleKey(target))) << titleKey(target);
  for (auto output : allCustomActionOutputs) EXPECT_TRUE(L10n::hasKey(titleKey(output))) << titleKey(output);
  for (auto slot : allToolSlots) EXPECT_TRUE(L10n::hasKey(titleKey(slot))) << titleKey(slot);
  // hasKey() shows just that a text exists, so this pins one actual wording.
  EXPECT_EQ(L10n::string("customAction.output.clipboard"), "Copy to Clipboard");
}

}  // namespace
}  // namespace palvex
