// The executor registry: filing by identifier, concurrency limits, and script
// actions run by a runner that finds its action by UUID.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "palvex/pipeline/ExecutorRegistry.hpp"

namespace palvex {
namespace {

// Both doubles use this as the body of their execute: an outcome left at its defaults except for
// the request's id in its result. It only satisfies the interface, because the tests below look at
// filing and limits and never run an executor.
ActionOutcome nothingDone(const ActionRequest& request) {
  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  return outcome;
}

// An executor that only has an identifier, a name to tell it apart and, when
// given, a limit of its own.
class NamedExecutor final : public ActionExecutor {
 public:
  NamedExecutor(ActionID id, std::string name, std::optional<int> limit = std::nullopt)
      : id_(std::move(id)), name_(std::move(name)), limit_(limit) {}

  ActionID actionID() const override { return id_; }
  // Without a limit of its own the double asks the base class by qualified name, which skips
  // virtual dispatch. An unqualified maxConcurrency() here would call itself without end. The
  // limits test reaches the base default through this branch.
  int maxConcurrency() const override { return limit_ ? *limit_ : ActionExecutor::maxConcurrency(); }
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext&, std::stop_token) const override {
    return nothingDone(request);
  }
  const std::string& name() const { return name_; }

 private:
  ActionID id_;
  std::string name_;
  std::optional<int> limit_;
};

// The script-action runner's stand-in: keeps its identifier and the lookup it
// was given, and resolves its own UUID the way the real runner does.
class RunnerDouble final : public ActionExecutor {
 public:
  // The runner keeps a lookup of its own, so resolve() still works after the registry call that
  // made the runner has returned.
  RunnerDouble(ActionID id, ExecutorRegistry::CustomLookup lookup) : id_(std::move(id)), lookup_(std::move(lookup)) {}

  ActionID actionID() const override { return id_; }
  int maxConcurrency() const override { return 2; }
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext&, std::stop_token) const override {
    return nothingDone(request);
  }
  std::optional<CustomAction> resolve() const {
    // The first seven characters are cut off by length alone, without a check that they spell the
    // prefix, so the double relies on being made only for identifiers that begin with "custom.".
    // For "custom." itself an empty text is left to parse.
    auto id = UUID::parse(id_.rawValue().substr(std::string_view("custom.").size()));
    // Text that is no UUID ends here with no action, and the lookup is not asked.
    return id ? lookup_(*id) : std::nullopt;
  }

 private:
  ActionID id_;
  ExecutorRegistry::CustomLookup lookup_;
};

std::shared_ptr<const ActionExecutor> named(const char* id, const char* name, std::optional<int> limit = std::nullopt) {
  return std::make_shared<NamedExecutor>(id, name, limit);
}

// Turns a look-up into a word the tables can compare. The null test has to come first: a null
// pointer would also fail the cast and be reported as "runner".
std::string nameOf(const std::shared_ptr<const ActionExecutor>& executor) {
  if (!executor) return "none";
  auto* namedExecutor = dynamic_cast<const NamedExecutor*>(executor.get());
  return namedExecutor ? namedExecutor->name() : "runner";
}

// Script actions over a fixed list, which the lookup copies and owns. The counter is kept as a
// bare pointer, so it has to outlive the registry that holds the result; null means nobody counts.
ExecutorRegistry::ScriptActions scriptActions(std::vector<CustomAction> actions, int* runnersMade = nullptr) {
  return ExecutorRegistry::ScriptActions{
      .lookup = [actions](const UUID& id) -> std::optional<CustomAction> {
        // The first action with the id wins, and isEnabled is not looked at, so a disabled action
        // is still found.
        for (const auto& action : actions) {
          if (action.id == id) return action;
        }
        return std::nullopt;
      },
      .makeRunner =
          [runnersMade](const ActionID& id, const ExecutorRegistry::CustomLookup& lookup) {
            if (runnersMade) ++*runnersMade;
            return std::make_shared<RunnerDouble>(id, lookup);
          },
  };
}

TEST(ExecutorRegistryTest, FilesEachExecutorUnderItsIdentifierTheLaterOneWinning) {
  // The list holds a null entry and one identifier twice, and no script actions are given. That is
  // why even a well-formed "custom." identifier finds nothing in the table below.
  const ExecutorRegistry registry({
      named("image.convert", "convert"),
      named("image.batchConvert", "batch convert"),
      nullptr,
      named("file.hash", "first hash"),
      named("file.hash", "second hash"),
  });
  struct Case {
    const char* id;
    const char* expected;
  };
  for (const auto& c : std::vector<Case>{
           {"image.convert", "convert"},
           {"image.batchConvert", "batch convert"},
           {"file.hash", "second hash"},
           {"extensions.customActions", "none"},
           {"image.Convert", "none"},
           {"", "none"},
           {"custom.8C2E1F0A-51B4-4D1E-9A43-2B7D5A9E6F10", "none"},
       }) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(nameOf(registry[ActionID(c.id)]), c.expected);
  }
  // Five entries leave three identifiers: the null is dropped and the two hashes share one. They
  // are expected in sorted order, "file.hash" first although it was filed last.
  EXPECT_EQ(registry.identifiers(), (std::vector<ActionID>{"file.hash", "image.batchConvert", "image.convert"}));
  EXPECT_FALSE(registry.scriptActions());
}

TEST(ExecutorRegistryTest, AnExecutorThatStatesNoLimitAllowsFour) {
  const ExecutorRegistry registry(
      {named("file.copyPath", "copy path"), named("video.convert", "video", 1), named("image.resize", "image", 2)});
  struct Case {
    const char* id;
    int limit;
  };
  for (const auto& c : std::vector<Case>{{"file.copyPath", 4}, {"video.convert", 1}, {"image.resize", 2}}) {
    SCOPED_TRACE(c.id);
    auto executor = registry[ActionID(c.id)];
    // Stops the test before a missing executor is dereferenced on the next line.
    ASSERT_TRUE(executor);
    EXPECT_EQ(executor->maxConcurrency(), c.limit);
  }
  EXPECT_EQ(ActionExecutor::defaultMaxConcurrency, 4);
}

TEST(ExecutorRegistryTest, EveryCustomIdentifierGetsANewRunnerThatFindsItsActionByUUID) {
  CustomAction enabled;
  enabled.id = *UUID::parse("8C2E1F0A-51B4-4D1E-9A43-2B7D5A9E6F10");
  enabled.name = "Sync";
  CustomAction disabled;
  disabled.id = *UUID::parse("0F3A6C2D-7E11-4B8C-A5D4-913B2E6F7A01");
  disabled.name = "Old";
  disabled.isEnabled = false;
  // Declared before the registry, whose runner factory keeps its address.
  int runnersMade = 0;
  const ExecutorRegistry registry({named("file.hash", "hash")}, scriptActions({enabled, disabled}, &runnersMade));

  struct Case {
    const char* id;
    std::optional<std::string> resolvesTo;
  };
  for (const auto& c : std::vector<Case>{
           {"custom.8C2E1F0A-51B4-4D1E-9A43-2B7D5A9E6F10", "Sync"},
           {"custom.0F3A6C2D-7E11-4B8C-A5D4-913B2E6F7A01", "Old"},  // switched off: the runner's question
           {"custom.5B0D7E3C-1A2F-4E6B-8C9D-0A1B2C3D4E5F", std::nullopt},
           {"custom.not-a-uuid", std::nullopt},
           {"custom.", std::nullopt},
       }) {
    SCOPED_TRACE(c.id);
    auto executor = registry[ActionID(c.id)];
    auto* runner = dynamic_cast<const RunnerDouble*>(executor.get());
    // A null executor also gives a null cast, so this one check covers both "nothing found" and
    // "found, but no runner".
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->actionID(), ActionID(c.id));
    EXPECT_EQ(runner->maxConcurrency(), 2);
    auto action = runner->resolve();
    EXPECT_EQ(action ? std::optional(action->name) : std::nullopt, c.resolvesTo);
  }
  // Five rows made five runners, including the three whose identifiers resolve to nothing: a
  // runner is made from the prefix alone. The count is read here because the look-ups below add to
  // it.
  EXPECT_EQ(runnersMade, 5);

  // Each look-up builds its own runner.
  const ActionID sync("custom.8C2E1F0A-51B4-4D1E-9A43-2B7D5A9E6F10");
  // Both pointers live until the whole comparison ends, so the second runner cannot reuse the
  // first one's address and look equal by chance.
  EXPECT_NE(registry[sync], registry[sync]);
  // The prefix is exact, and identifiers of other families never get a runner.
  EXPECT_EQ(registry[ActionID("Custom.8C2E1F0A-51B4-4D1E-9A43-2B7D5A9E6F10")], nullptr);
  EXPECT_EQ(registry[ActionID("extensions.customActions")], nullptr);
  EXPECT_EQ(nameOf(registry[ActionID("file.hash")]), "hash");
}

TEST(ExecutorRegistryTest, AFiledCustomIdentifierKeepsItsExecutor) {
  const ExecutorRegistry registry({named("custom.8C2E1F0A-51B4-4D1E-9A43-2B7D5A9E6F10", "filed")}, scriptActions({}));
  // An executor filed under a full "custom." identifier goes ahead of the prefix rule. The next
  // line shows that the rule still serves the other custom identifiers, even with an empty list of
  // actions.
  EXPECT_EQ(nameOf(registry[ActionID("custom.8C2E1F0A-51B4-4D1E-9A43-2B7D5A9E6F10")]), "filed");
  EXPECT_EQ(nameOf(registry[ActionID("custom.0F3A6C2D-7E11-4B8C-A5D4-913B2E6F7A01")]), "runner");
}

}  // namespace
}  // namespace palvex
