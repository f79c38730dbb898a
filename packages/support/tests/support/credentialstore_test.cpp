/*
 * Exercises secret storage at three levels: a plain in-memory store, a store that puts a primary
 * in front of a fallback, and a migration that moves secrets between stores. Failures come from a
 * wrapper that throws or hides values on request and counts attempts. Tests seed its inner store
 * directly, so that setup neither fails nor counts, then act through the outer interface. They pin
 * where a value ends up as well as what is thrown, logged or reported.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "palvex/support/CredentialStore.hpp"
#include "palvex/support/Log.hpp"

using namespace palvex;

namespace {

using Names = std::vector<std::string>;

// An in-memory store whose writes and removals can be made to fail.
class FlakyStore : public CredentialStore {
 public:
  std::optional<std::string> string(const std::string& account) const override {
    // Hides the value from reads alone: accounts() still lists the name, which yields an item that
    // is listed but unreadable.
    if (unreadable.count(account)) return std::nullopt;
    return inner.string(account);
  }
  void setString(const std::optional<std::string>& value, const std::string& account) override {
    // Null and the empty string both mean removal, so setString("", ...) is stopped by
    // failRemovals and not by failWrites.
    const bool removal = !value || value->empty();
    // Counted before the throws below, so a refused attempt counts too; the removal test relies on
    // this to see that both stores were tried.
    ++(removal ? removals : writes);
    // Thrown before the inner store is touched, so a refused call leaves the earlier value in
    // place.
    if (removal && failRemovals) throw CredentialStoreError::keychain(removeStatus);
    if (!removal && failWrites) throw CredentialStoreError::keychain(writeStatus);
    inner.setString(value, account);
  }
  std::vector<std::string> accounts() const override { return inner.accounts(); }

  InMemoryCredentialStore inner;
  std::set<std::string> unreadable;
  bool failWrites = false;
  bool failRemovals = false;
  // These two defaults put -25308 into kRefused and -2070 into kNotCleared; changing one breaks
  // the expected log text.
  std::int32_t writeStatus = KeychainStatus::interactionNotAllowed;
  std::int32_t removeStatus = KeychainStatus::internalComponent;
  int writes = 0;
  int removals = 0;
};

// Compared as whole messages: the tests append the ": CredentialStoreError ...#status" part that
// the log adds for the error.
const std::string kRefused =
    "The primary secret store refused a write (Secret Service error -25308: the secret store is locked); "
    "keeping the secret in the fallback store";
const std::string kNotCleared =
    "Could not remove the fallback store's older copy after a write (Secret Service error -2070: the secret store "
    "failed)";

// The test keeps its own handles on both sides, so it can switch a failure on or inspect one side
// after the combined store is built.
struct Pair {
  std::shared_ptr<FlakyStore> primary = std::make_shared<FlakyStore>();
  std::shared_ptr<FlakyStore> fallback = std::make_shared<FlakyStore>();
  // Must stay the last member: members are initialised in declaration order, and this one reads
  // the two pointers above.
  ResilientCredentialStore store{primary, fallback};
};

}  // namespace

TEST(InMemoryCredentialStoreTest, StoresReplacesRemovesAndListsSorted) {
  InMemoryCredentialStore store;
  EXPECT_EQ(store.string("ai.apiKey.b"), std::nullopt);
  EXPECT_TRUE(store.accounts().empty());

  store.setString("secret-b", "ai.apiKey.b");
  store.setString("secret-a", "ai.apiKey.a");
  store.setString("   ", "spaces");  // white space only is a value, not empty
  // Replaces the first value of this account, so four writes leave three names; "b" went in before
  // "a", so the list below also shows the sorting.
  store.setString("secret-b2", "ai.apiKey.b");
  EXPECT_EQ(store.string("ai.apiKey.b"), "secret-b2");
  EXPECT_EQ(store.string("spaces"), "   ");
  EXPECT_EQ(store.accounts(), (Names{"ai.apiKey.a", "ai.apiKey.b", "spaces"}));

  store.setString("", "ai.apiKey.a");
  store.setString(std::nullopt, "spaces");
  store.setString(std::nullopt, "never-stored");  // removing what is not there succeeds
  EXPECT_EQ(store.string("ai.apiKey.a"), std::nullopt);
  EXPECT_EQ(store.accounts(), (Names{"ai.apiKey.b"}));
}

TEST(InMemoryCredentialStoreTest, ConcurrentWritersLoseNothing) {
  InMemoryCredentialStore store;
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 200; ++i) {
        // Names differ by thread and by step, giving 4 * 200 = 800 accounts, so a single lost
        // insert shows in the count.
        const std::string account = "t" + std::to_string(t) + "." + std::to_string(i);
        store.setString("v", account);
        (void)store.accounts();
      }
    });
  }
  // Destroying a jthread joins it, so every writer has finished before the count is taken.
  threads.clear();
  EXPECT_EQ(store.accounts().size(), 800u);
}

TEST(CredentialStoreErrorTest, EqualByStatusAndNamedInLogs) {
  EXPECT_EQ(CredentialStoreError::keychain(-25300, "one"), CredentialStoreError::keychain(-25300, "two"));
  EXPECT_FALSE(CredentialStoreError::keychain(-25300) == CredentialStoreError::keychain(-25291));
  const auto error = CredentialStoreError::keychain(KeychainStatus::notAvailable, "no bus");
  EXPECT_EQ(error.kind(), CredentialStoreError::Kind::keychain);
  EXPECT_EQ(std::string(error.what()), "Secret Service error -25291: no secret store is available (no bus)");

  LogCapture capture;
  // The log line carries the type, domain and status, but not the detail "no bus" that what()
  // includes.
  Log::purchase().error("write failed", error);
  EXPECT_EQ(capture.messages(), (Names{"write failed: CredentialStoreError com.tomsel.palvex.keychain#-25291"}));
}

TEST(ResilientCredentialStoreTest, WorkingPrimaryHoldsTheValueAndTheOldFallbackCopyGoes) {
  Pair pair;
  pair.fallback->inner.setString("old", "acct");
  LogCapture capture;
  pair.store.setString("new", "acct");
  EXPECT_EQ(pair.primary->string("acct"), "new");
  // Reads fall through to the fallback, so an old copy left here could resurface once the primary
  // held nothing.
  EXPECT_EQ(pair.fallback->string("acct"), std::nullopt);
  EXPECT_EQ(pair.store.string("acct"), "new");
  EXPECT_EQ(pair.store.accounts(), (Names{"acct"}));
  EXPECT_TRUE(capture.messages().empty());
}

TEST(ResilientCredentialStoreTest, RefusingPrimaryLeavesTheValueInTheFallbackAndLogsEachTime) {
  Pair pair;
  pair.primary->failWrites = true;
  LogCapture capture;
  pair.store.setString("one", "acct");
  // An earlier refusal does not stop the primary from being tried again, hence one record for each
  // write.
  pair.store.setString("two", "acct");
  EXPECT_EQ(pair.primary->string("acct"), std::nullopt);
  EXPECT_EQ(pair.fallback->string("acct"), "two");
  EXPECT_EQ(pair.store.string("acct"), "two");
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) {
    EXPECT_EQ(record.category, LogCategory::purchase);
    EXPECT_EQ(record.message, kRefused + ": CredentialStoreError com.tomsel.palvex.keychain#-25308");
    // The record must tell of the failure without giving away the secret.
    EXPECT_EQ(record.message.find("two"), std::string::npos);
  }
}

TEST(ResilientCredentialStoreTest, WhenBothRefuseTheFallbacksErrorReachesTheCaller) {
  Pair pair;
  pair.primary->failWrites = true;
  pair.fallback->failWrites = true;
  // Differs from the primary's -25308, so the status caught below shows whose error came through.
  pair.fallback->writeStatus = KeychainStatus::notAvailable;
  LogCapture capture;
  try {
    pair.store.setString("secret", "acct");
    FAIL() << "no error";
  } catch (const CredentialStoreError& error) {
    EXPECT_EQ(error.status(), KeychainStatus::notAvailable);
  }
  EXPECT_EQ(pair.store.string("acct"), std::nullopt);
}

TEST(ResilientCredentialStoreTest, FallbackCopyThatCannotBeClearedIsLoggedAndTheWriteSucceeds) {
  Pair pair;
  pair.fallback->failRemovals = true;
  LogCapture capture;
  // The fallback holds nothing here, yet its removal is still attempted; the refusal is logged and
  // not thrown because the primary already has the value.
  EXPECT_NO_THROW(pair.store.setString("new", "acct"));
  EXPECT_EQ(pair.primary->string("acct"), "new");
  EXPECT_EQ(capture.messages(), (Names{kNotCleared + ": CredentialStoreError com.tomsel.palvex.keychain#-2070"}));
}

// A refusal matters only if it leaves something readable. In the fourth row the primary drops "p"
// but the fallback keeps "f", so -2070 is thrown; in the third the fallback refuses while empty,
// and the call succeeds.
TEST(ResilientCredentialStoreTest, RemovalSucceedsUnlessAValueCanStillBeRead) {
  struct Case {
    const char* what;
    bool primaryFails;
    bool fallbackFails;
    bool primaryHolds;
    bool fallbackHolds;
    // The status expected from the throw, or nullopt when the removal must succeed.
    std::optional<std::int32_t> thrown;
  };
  const Case cases[] = {
      {"nothing stored anywhere", false, false, false, false, std::nullopt},
      {"both hold and both remove", false, false, true, true, std::nullopt},
      {"fallback refuses but holds nothing", false, true, true, false, std::nullopt},
      {"fallback refuses and still holds", false, true, true, true, KeychainStatus::internalComponent},
      {"primary refuses and still holds", true, false, true, true, KeychainStatus::interactionNotAllowed},
      {"both refuse: the first error wins", true, true, true, true, KeychainStatus::interactionNotAllowed},
  };
  for (const auto& c : cases) {
    Pair pair;
    if (c.primaryHolds) pair.primary->inner.setString("p", "acct");
    if (c.fallbackHolds) pair.fallback->inner.setString("f", "acct");
    pair.primary->failRemovals = c.primaryFails;
    // Set apart from the fallback's default, so the last row can tell which of the two errors won.
    pair.primary->removeStatus = KeychainStatus::interactionNotAllowed;
    pair.fallback->failRemovals = c.fallbackFails;
    std::optional<std::int32_t> thrown;
    try {
      pair.store.setString("", "acct");
    } catch (const CredentialStoreError& error) {
      thrown = error.status();
    }
    EXPECT_EQ(thrown, c.thrown) << c.what;
    // Both removals are always attempted.
    EXPECT_EQ(pair.primary->removals, 1) << c.what;
    EXPECT_EQ(pair.fallback->removals, 1) << c.what;
  }
}

TEST(ResilientCredentialStoreTest, ReadsPrimaryFirstAndListsTheUnionOnce) {
  Pair pair;
  pair.primary->inner.setString("p", "b");
  pair.primary->inner.setString("p", "shared");
  // Held by both sides with different values, so the read shows which side wins and the list shows
  // that the name is not repeated.
  pair.fallback->inner.setString("f", "shared");
  pair.fallback->inner.setString("f", "a");
  EXPECT_EQ(pair.store.string("shared"), "p");
  EXPECT_EQ(pair.store.string("a"), "f");
  EXPECT_EQ(pair.store.accounts(), (Names{"a", "b", "shared"}));
}

TEST(SecretsMigrationTest, CopiesSkipsAndRemovesFromTheSource) {
  FlakyStore source;
  FlakyStore destination;
  source.inner.setString("same", "equal");
  destination.inner.setString("same", "equal");
  source.inner.setString("fresh", "different");
  destination.inner.setString("stale", "different");
  source.inner.setString("only-here", "new");

  const auto report = SecretsMigration::migrate(source, destination);
  // "different" is overwritten and "new" is added, making two copies; "equal" already matches and
  // is skipped, yet it still leaves the source.
  EXPECT_EQ(report, (SecretsMigration::Report{.copied = 2, .skipped = 1}));
  EXPECT_EQ(destination.string("different"), "fresh");
  EXPECT_EQ(destination.string("new"), "only-here");
  EXPECT_EQ(destination.string("equal"), "same");
  EXPECT_TRUE(source.accounts().empty());
}

TEST(SecretsMigrationTest, RefusalsAreCountedAndTheSourceKeepsWhatWasNotCopied) {
  FlakyStore source;
  FlakyStore destination;
  source.inner.setString("v", "a");
  destination.failWrites = true;
  EXPECT_EQ(SecretsMigration::migrate(source, destination), (SecretsMigration::Report{.failed = 1}));
  // The source copy may go only after the destination has accepted the value; removing it first
  // would lose "v" here.
  EXPECT_EQ(source.string("a"), "v");

  // Copied, but the source refuses to let go: counted twice.
  FlakyStore stubborn;
  stubborn.inner.setString("v", "a");
  stubborn.failRemovals = true;
  FlakyStore open;
  EXPECT_EQ(SecretsMigration::migrate(stubborn, open), (SecretsMigration::Report{.copied = 1, .failed = 1}));
  EXPECT_EQ(open.string("a"), "v");

  // Listed but unreadable: left where it is.
  FlakyStore odd;
  odd.inner.setString("v", "locked");
  odd.unreadable.insert("locked");
  FlakyStore target;
  // A null value passed on to setString would act as a removal at the destination, so an
  // unreadable item gets its own count and no write.
  EXPECT_EQ(SecretsMigration::migrate(odd, target), (SecretsMigration::Report{.unreadable = 1}));
  EXPECT_EQ(odd.accounts(), (Names{"locked"}));
  EXPECT_EQ(target.writes, 0);
}

TEST(SecretsMigrationTest, EmptySourceTouchesNothing) {
  FlakyStore source;
  FlakyStore destination;
  EXPECT_EQ(SecretsMigration::migrate(source, destination), SecretsMigration::Report{});
  // The counters also catch calls that would change nothing, such as removing an absent account.
  EXPECT_EQ(destination.writes + destination.removals + source.removals, 0);
}
