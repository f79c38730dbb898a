/*
 * Checks how CustomActionStore edits its list of actions, stamps their times and decides when to
 * save. Each test builds a store on a temporary folder, changes it, and then compares the list in
 * memory, the saved document and the answer of wrote(). The store gets a fixed time later than the
 * actions' own, so a changed modifiedAt shows that the store set it.
 */
#include "palvex/stores/CustomActionStore.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "helpers/DocumentWatch.hpp"
#include "helpers/StoreTestSupport.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;
using storetests::WriteCheck;
using storetests::StoreFixture;

const std::string kName = "custom-actions.json";
// Must stand above the sample actions, which copy it while the globals are initialised from top to
// bottom.
const Date kCreated = *parseISO8601("2026-01-10T08:00:00Z");
const Date kNow = *parseISO8601("2026-02-20T12:30:00Z");

// Both times start out as kCreated, so an edit by the store shows in modifiedAt alone. The
// identifier must parse, as the result is dereferenced unchecked.
CustomAction makeAction(const char* uuid, const char* name, bool enabled = true) {
  CustomAction action;
  action.id = *UUID::parse(uuid);
  action.name = name;
  action.script = "#!/bin/sh\necho \"$@\"\n";
  action.isEnabled = enabled;
  action.createdAt = kCreated;
  action.modifiedAt = kCreated;
  return action;
}

const CustomAction kFirst = makeAction("11111111-1111-4111-8111-111111111111", "First");
// Disabled, so that the list of definitions has something to leave out.
const CustomAction kSecond = makeAction("22222222-2222-4222-8222-222222222222", "Second", false);
const CustomAction kThird = makeAction("33333333-3333-4333-8333-333333333333", "Third");

std::vector<std::string> names(const std::vector<CustomAction>& actions) {
  std::vector<std::string> out;
  for (const auto& action : actions) out.push_back(action.name);
  return out;
}

struct CustomActionStoreTest : ::testing::Test {
  StoreFixture fx;
  WriteCheck wrote{fx, fx.document(kName)};

  std::unique_ptr<CustomActionStore> makeStore() {
    return std::make_unique<CustomActionStore>(fx.container(), fx.publisher, [] { return kNow; });
  }
  std::unique_ptr<CustomActionStore> storeWithThree() {
    auto store = makeStore();
    for (const auto& action : {kFirst, kSecond, kThird}) store->add(action);
    // Uses up the writes of the three adds, so that a test's first wrote() speaks of its own
    // change.
    wrote();
    return store;
  }
};

TEST_F(CustomActionStoreTest, StartsEmptyAndFirstWritesOnTheFirstAdd) {
  auto store = makeStore();
  EXPECT_TRUE(store->actions().empty());
  EXPECT_FALSE(wrote());
  store->add(kFirst);
  EXPECT_TRUE(wrote());
  const Json written = fx.readDocument(kName);
  EXPECT_EQ(written["schemaVersion"], 2);
  ASSERT_EQ(written["actions"].size(), 1u);
  EXPECT_EQ(store->actions(), std::vector<CustomAction>{kFirst});  // stored as handed in
}

TEST_F(CustomActionStoreTest, AnOlderDocumentLoadsAndIsRewrittenAtSchemaTwoByTheNextChange) {
  Json document = Json::object();
  document["schemaVersion"] = 1;
  document["actions"] = Json::array({Json(kFirst)});
  fx.writeDocument(kName, dumpPretty(document));
  // The fixture wrote this document itself, so that change is used up before the store starts.
  wrote.watch.changed();

  auto store = makeStore();
  EXPECT_EQ(names(store->actions()), std::vector<std::string>{"First"});
  EXPECT_FALSE(wrote());
  store->add(kThird);
  EXPECT_TRUE(wrote());
  EXPECT_EQ(fx.readDocument(kName)["schemaVersion"], 2);
}

TEST_F(CustomActionStoreTest, ACorruptDocumentIsSetAsideAndNotRewrittenAtStart) {
  // The list of actions is readable, but a schema version of the wrong type is enough to make the
  // whole document corrupt.
  fx.writeDocument(kName, R"({"schemaVersion": "two", "actions": []})");
  LogCapture log;
  auto store = makeStore();
  EXPECT_TRUE(store->actions().empty());
  EXPECT_EQ(fx.corruptCopies(kName).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(fx.document(kName)));
  fx.settle();
  EXPECT_TRUE(fx.posts.empty());
}

TEST_F(CustomActionStoreTest, DefinitionsListTheEnabledActionsAndLookupFindsAny) {
  auto store = storeWithThree();
  std::vector<ActionID> ids;
  for (const auto& definition : store->definitions()) ids.push_back(definition.id);
  // Enabled actions keep their order in the list, and the disabled second one is passed over.
  // Lookup by identifier below still finds it.
  EXPECT_EQ(ids, (std::vector<ActionID>{kFirst.actionID(), kThird.actionID()}));
  ASSERT_TRUE(store->action(kSecond.id));
  EXPECT_EQ(*store->action(kSecond.id), kSecond);
  EXPECT_FALSE(store->action(*UUID::parse("44444444-4444-4444-8444-444444444444")));
}

TEST_F(CustomActionStoreTest, ChangesWriteAsTheirRulesSay) {
  const UUID unknown = *UUID::parse("44444444-4444-4444-8444-444444444444");
  auto store = storeWithThree();

  store->setEnabled(true, kFirst.id);  // already enabled
  EXPECT_FALSE(wrote());
  // A call that changes nothing leaves the time alone too, so the action does not look edited.
  EXPECT_EQ(store->action(kFirst.id)->modifiedAt, kCreated);

  store->setEnabled(false, kFirst.id);
  EXPECT_TRUE(wrote());
  EXPECT_FALSE(store->action(kFirst.id)->isEnabled);
  EXPECT_EQ(store->action(kFirst.id)->modifiedAt, kNow);

  CustomAction stranger = kFirst;
  stranger.id = unknown;
  // An action with an unknown identifier is ignored. It is not added as a new one.
  store->update(stranger);
  EXPECT_FALSE(wrote());

  CustomAction renamed = kThird;
  renamed.name = "Renamed";
  // The copy handed in still has kCreated as its modifiedAt. The store puts its own time there and
  // keeps createdAt.
  store->update(renamed);
  EXPECT_TRUE(wrote());
  EXPECT_EQ(store->action(kThird.id)->name, "Renamed");
  EXPECT_EQ(store->action(kThird.id)->modifiedAt, kNow);
  EXPECT_EQ(store->action(kThird.id)->createdAt, kCreated);

  store->remove(unknown);  // still rewrites and broadcasts
  EXPECT_TRUE(wrote());
  EXPECT_EQ(store->actions().size(), 3u);

  store->remove(kSecond.id);
  EXPECT_TRUE(wrote());
  EXPECT_EQ(names(store->actions()), (std::vector<std::string>{"First", "Renamed"}));
  EXPECT_EQ(CustomActions::fromJson(fx.readDocument(kName), kNow).actions, store->actions());
}

// The destination is a gap in the list as it was before anything is taken out. Moving {0} to 2
// therefore puts First before Third, not at index 2, and moving {0, 2} to 1 gathers First and
// Third in front of Second. A destination past the end, such as 9, means the end.
TEST_F(CustomActionStoreTest, MoveFollowsTheListViewConvention) {
  const struct {
    // A set is sorted, and the moved actions keep their order relative to each other.
    std::set<std::size_t> offsets;
    std::size_t destination;
    std::vector<std::string> order;
  } cases[] = {
      {{0}, 2, {"Second", "First", "Third"}},
      {{0}, 3, {"Second", "Third", "First"}},
      {{2}, 0, {"Third", "First", "Second"}},
      {{0, 2}, 1, {"First", "Third", "Second"}},
      {{1}, 1, {"First", "Second", "Third"}},
      {{1}, 9, {"First", "Third", "Second"}},
  };
  for (const auto& c : cases) {
    auto store = makeStore();
    // The cases share one folder, so a new store may load what the case before it saved. This puts
    // the starting order back.
    store->setActions({kFirst, kSecond, kThird});
    store->move(c.offsets, c.destination);
    EXPECT_EQ(names(store->actions()), c.order) << c.destination;
  }
}

TEST_F(CustomActionStoreTest, DuplicateIdentifiersActOnTheFirstExceptRemove) {
  auto store = makeStore();
  CustomAction twin = kFirst;
  twin.name = "Twin";
  // Setting the list keeps both actions with the same identifier, and nothing merges them.
  store->setActions({kFirst, twin, kThird});
  store->setEnabled(false, kFirst.id);
  EXPECT_FALSE(store->actions()[0].isEnabled);
  EXPECT_TRUE(store->actions()[1].isEnabled);
  // Removes First and Twin together, unlike setEnabled() above, which stopped at the first match.
  store->remove(kFirst.id);
  EXPECT_EQ(names(store->actions()), std::vector<std::string>{"Third"});
}

}  // namespace
}  // namespace palvex
