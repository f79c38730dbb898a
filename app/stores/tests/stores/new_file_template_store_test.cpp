/*
 * Runs the new-file template store over a real document and checks the order of templates, their
 * enabled state, what is saved and what can be undone. Most checks compare the compact text from
 * order() with the expected list. The wrote checker settles the clock and expects a changed file
 * and a broadcast to come together, so it must be called only where both or neither happened since
 * its last call. Table tests use a fresh folder for each case.
 */
#include "palvex/stores/NewFileTemplateStore.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "helpers/DocumentWatch.hpp"
#include "helpers/StoreTestSupport.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {
namespace {

using storetests::WriteCheck;
using storetests::StoreFixture;

const std::string kName = "new-file-templates.json";

// "txt md-" lists ids in order; a trailing "-" marks a disabled template.
std::string order(const std::vector<NewFileTemplate>& templates) {
  std::string out;
  for (const auto& item : templates) {
    if (!out.empty()) out += ' ';
    out += item.id + (item.isEnabled ? "" : "-");
  }
  return out;
}

// wrote keeps a reference to fx and takes its first look at the file while being built, so fx has
// to be declared first.
struct NewFileTemplateStoreTest : ::testing::Test {
  StoreFixture fx;
  WriteCheck wrote{fx, fx.document(kName)};

  std::unique_ptr<NewFileTemplateStore> makeStore() {
    auto store = std::make_unique<NewFileTemplateStore>(fx.container(), fx.publisher);
    // Uses up the write of the first start, so that a test's next wrote() answers only for its own
    // changes.
    wrote();
    return store;
  }
};

TEST_F(NewFileTemplateStoreTest, FirstStartWritesTheBuiltInTemplatesAndALaterStartWritesNothing) {
  {
    // Built directly because makeStore() would already have used up the write that is checked
    // here.
    NewFileTemplateStore store(fx.container(), fx.publisher);
    EXPECT_EQ(order(store.templates()), "txt md docx xlsx json");
    EXPECT_TRUE(wrote());
    EXPECT_EQ(fx.readDocument(kName).get<NewFileTemplates>(), DefaultNewFileTemplates::make());
  }
  NewFileTemplateStore again(fx.container(), fx.publisher);
  EXPECT_FALSE(wrote());
}

TEST_F(NewFileTemplateStoreTest, StartUpReconcilesAndKeepsTheStoredSchemaVersion) {
  NewFileTemplates stored = DefaultNewFileTemplates::make();
  stored.schemaVersion = 3;
  std::erase_if(stored.templates, [](const NewFileTemplate& item) { return item.id == "docx"; });
  fx.writeDocument(kName, dumpPretty(Json(stored)));
  // Only the watch is brought up to date. The test wrote the file without a broadcast, so calling
  // wrote() here would fail its own check.
  wrote.watch.changed();

  NewFileTemplateStore store(fx.container(), fx.publisher);
  // A built-in template missing from the document comes back disabled at the end, not in its
  // default place. The stored version 3 is kept.
  EXPECT_EQ(order(store.templates()), "txt md xlsx json docx-");
  EXPECT_TRUE(wrote());
  const Json written = fx.readDocument(kName);
  EXPECT_EQ(written["schemaVersion"], 3);
  EXPECT_EQ(written.get<NewFileTemplates>().templates, store.templates());
}

TEST_F(NewFileTemplateStoreTest, OnlyTheDisplayNamesMayBeMissingAndACorruptDocumentIsSetAsideOnce) {
  Json item = Json(DefaultNewFileTemplates::make().templates.front());
  item.erase("displayNameKey");
  item.erase("displayName");
  Json readable = {{"schemaVersion", 1}, {"templates", Json::array({item})}};
  fx.writeDocument(kName, dumpPretty(readable));
  {
    NewFileTemplateStore store(fx.container(), fx.publisher);
    EXPECT_TRUE(fx.corruptCopies(kName).empty());
  }

  for (const char* key : {"id", "fileExtension", "symbol", "isEnabled", "generator", "isBuiltIn"}) {
    SCOPED_TRACE(key);
    StoreFixture local;
    // Starts from the document that was just read without trouble, so the one erased key is the
    // sole reason for the failure.
    Json broken = readable;
    broken["templates"][0].erase(key);
    local.writeDocument(kName, dumpPretty(broken));
    LogCapture log;
    NewFileTemplateStore store(local.container(), local.publisher);
    EXPECT_EQ(order(store.templates()), "txt md docx xlsx json");
    EXPECT_EQ(local.corruptCopies(kName).size(), 1u);
    EXPECT_EQ(local.readDocument(kName).get<NewFileTemplates>(), DefaultNewFileTemplates::make());
  }
}

TEST_F(NewFileTemplateStoreTest, EnablingAndMovingPlaceTemplatesAmongTheEnabledOnes) {
  // Positions count among the enabled templates once the moved one is taken out. Moving txt to 2
  // leaves md docx xlsx json and inserts it before xlsx, which gives md docx txt xlsx json.
  // Positions out of range are clamped: 99 means the end and -1 the front.
  const struct {
    const char* name;
    void (*change)(NewFileTemplateStore&);
    const char* order;
  } cases[] = {
      {"disable goes last", [](NewFileTemplateStore& s) { s.setEnabled(false, "md"); }, "txt docx xlsx json md-"},
      {"enable joins the end of the enabled",
       [](NewFileTemplateStore& s) {
         s.setEnabled(false, "md");
         s.setEnabled(true, "md");
       },
       "txt docx xlsx json md"},
      {"enabling an enabled one moves it to their end", [](NewFileTemplateStore& s) { s.setEnabled(true, "txt"); },
       "md docx xlsx json txt"},
      {"enable with none enabled goes first",
       [](NewFileTemplateStore& s) {
         // Each disabled template goes to the very end, so disabling all five in turn restores
         // their first order, and xlsx then moves ahead of them.
         for (const char* id : {"txt", "md", "docx", "xlsx", "json"}) s.setEnabled(false, id);
         s.setEnabled(true, "xlsx");
       },
       "xlsx txt- md- docx- json-"},
      {"move to 0", [](NewFileTemplateStore& s) { s.move("json", 0); }, "json txt md docx xlsx"},
      {"move past the end", [](NewFileTemplateStore& s) { s.move("json", 99); }, "txt md docx xlsx json"},
      {"move to -1", [](NewFileTemplateStore& s) { s.move("json", -1); }, "json txt md docx xlsx"},
      {"move to 2", [](NewFileTemplateStore& s) { s.move("txt", 2); }, "md docx txt xlsx json"},
      {"a disabled one moved among the enabled stays disabled",
       [](NewFileTemplateStore& s) {
         s.setEnabled(false, "md");
         s.move("md", 1);
       },
       "txt md- docx xlsx json"},
      {"move with none enabled goes first",
       [](NewFileTemplateStore& s) {
         for (const char* id : {"txt", "md", "docx", "xlsx", "json"}) s.setEnabled(false, id);
         // With nothing enabled the only place is the front, so the 3 is clamped to 0.
         s.move("json", 3);
       },
       "json- txt- md- docx- xlsx-"},
      {"built-in templates cannot be deleted", [](NewFileTemplateStore& s) { s.deleteUserTemplate("txt"); },
       "txt md docx xlsx json"},
      {"unknown ids change nothing",
       [](NewFileTemplateStore& s) {
         s.setEnabled(false, "rtf");
         s.move("rtf", 0);
       },
       "txt md docx xlsx json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreFixture local;
    NewFileTemplateStore store(local.container(), local.publisher);
    c.change(store);
    EXPECT_EQ(order(store.templates()), c.order);
    // Holds for the cases that change nothing as well: the document still matches memory.
    EXPECT_EQ(local.readDocument(kName).get<NewFileTemplates>().templates, store.templates());
  }
}

TEST_F(NewFileTemplateStoreTest, ChangesWithoutEffectWriteAndRegisterNothing) {
  auto store = makeStore();
  auto undo = std::make_shared<UndoManager>();
  store->setUndoManager(undo);
  // Enabling txt here would move it behind json and count as a change, although it is enabled
  // already.
  store->setEnabled(true, "json");  // already the last enabled
  store->deleteUserTemplate("txt");
  store->move("unknown", 0);
  store->replace(store->templates());
  EXPECT_FALSE(wrote());
  EXPECT_FALSE(undo->canUndo());
}

TEST_F(NewFileTemplateStoreTest, AUserTemplateIsTrimmedAndPlacedAfterTheLastEnabled) {
  auto store = makeStore();
  // Leaves a disabled template at the end, so the new one must go before it and not simply last.
  store->setEnabled(false, "docx");
  wrote();
  // Blanks are trimmed from the name, and blanks and dots from the extension, so " \t.md.  "
  // becomes "md". The text content keeps its leading spaces and line break.
  const auto added = store->addUserTemplate("  Notes \n", " \t.md.  ", "  # Title\n");
  EXPECT_TRUE(wrote());
  EXPECT_EQ(added.displayName, "Notes");
  EXPECT_EQ(added.fileExtension, "md");
  EXPECT_EQ(added.generator, NewFileGenerator::text("  # Title\n"));
  EXPECT_TRUE(added.isEnabled);
  EXPECT_FALSE(added.isBuiltIn);
  EXPECT_EQ(order(store->templates()), "txt md xlsx json " + added.id + " docx-");
  // The new template is the last choice although docx follows it in the full list.
  EXPECT_EQ(store->choices().back(), (TemplateChoice{added.id, "Notes", "doc.text"}));
  EXPECT_EQ(store->enabled().size(), 5u);
  EXPECT_EQ(store->disabled().size(), 1u);

  // Empty texts are stored as they are.
  const auto empty = store->addUserTemplate(" ", "...", "");
  EXPECT_EQ(empty.displayName, "");
  EXPECT_EQ(empty.fileExtension, "");
}

TEST_F(NewFileTemplateStoreTest, UndoOfADeletionRestoresAndRedoDeletesAgain) {
  auto store = makeStore();
  // Added before the undo manager is set, so the deletion is the only step that undo can reach.
  const auto added = store->addUserTemplate("Notes", "md", "");
  auto undo = std::make_shared<UndoManager>();
  store->setUndoManager(undo);
  wrote();
  const auto before = store->templates();

  store->deleteUserTemplate(added.id);
  EXPECT_TRUE(wrote());
  EXPECT_EQ(order(store->templates()), "txt md docx xlsx json");

  undo->undo();
  EXPECT_TRUE(wrote());
  // Whole templates are compared, so undo must bring back the same id, content and position.
  EXPECT_EQ(store->templates(), before);
  EXPECT_EQ(fx.readDocument(kName).get<NewFileTemplates>().templates, before);

  undo->redo();
  EXPECT_TRUE(wrote());
  EXPECT_EQ(order(store->templates()), "txt md docx xlsx json");
  EXPECT_FALSE(undo->canRedo());
  EXPECT_TRUE(undo->canUndo());
}

TEST_F(NewFileTemplateStoreTest, AFailedSaveKeepsTheChangeAndItsUndo) {
  auto store = makeStore();
  auto undo = std::make_shared<UndoManager>();
  store->setUndoManager(undo);
  fx.blockConfigFolder();
  LogCapture log;
  store->setEnabled(false, "txt");
  EXPECT_EQ(order(store->templates()), "md docx xlsx json txt-");
  EXPECT_TRUE(undo->canUndo());
  fx.settle();
  // The count is compared directly because blocking the folder removed the document. wrote() would
  // see that as a file change without a broadcast and fail.
  EXPECT_EQ(fx.posts.size(), wrote.seen);
}

}  // namespace
}  // namespace palvex
