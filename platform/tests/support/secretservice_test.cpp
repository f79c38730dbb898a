// Runs against the Secret Service of the session (gnome-keyring under
// ./scripts/with-session). Account names are unique per run.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "palvex/platform/SecretServiceCredentialStore.hpp"

using namespace palvex;

namespace {

const std::string kService = "com.tomsel.palvex";
// Only the shared store takes a group; the login store is told apart by service alone.
const std::string kGroup = "K3TQ7ZP2WM.com.tomsel.palvex";

// The items land in a real keyring that outlives the program, so names must differ between runs as
// well as between calls. The process id and clock value are fixed at the first call, and the
// counter rises with each: the third call for "threaded" ends in ".3.threaded".
std::string unique(const std::string& stem) {
  static const std::string run = std::to_string(getpid()) + "." +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  static int counter = 0;
  return "test." + run + "." + std::to_string(++counter) + "." + stem;
}

bool lists(const std::vector<std::string>& accounts, const std::string& account) {
  return std::find(accounts.begin(), accounts.end(), account) != accounts.end();
}

// Both kinds of store, behind the interface, for the tests that apply to both.
struct StoreCase {
  const char* name;
  std::shared_ptr<CredentialStore> (*make)(const std::string& service);
};

// The lambdas capture nothing, which is what lets them convert to the plain function pointer in
// StoreCase.
const StoreCase kStores[] = {
    {"shared", [](const std::string& service) -> std::shared_ptr<CredentialStore> {
       return std::make_shared<KeychainCredentialStore>(service, kGroup);
     }},
    {"login", [](const std::string& service) -> std::shared_ptr<CredentialStore> {
       return std::make_shared<LegacyKeychainCredentialStore>(service);
     }},
};

}  // namespace

TEST(SecretServiceCredentialStoreTest, StoresListsReadsOverwritesAndRemoves) {
  for (const auto& kind : kStores) {
    SCOPED_TRACE(kind.name);
    auto store = kind.make(kService);
    const std::string account = unique("ai.apiKey.openai");

    // An account that was never written reads as no value, not as an error.
    EXPECT_EQ(store->string(account), std::nullopt);
    store->setString("sk-first", account);
    EXPECT_EQ(store->string(account), "sk-first");
    EXPECT_TRUE(lists(store->accounts(), account));

    store->setString("sk-second \u00e9", account);
    EXPECT_EQ(store->string(account), "sk-second \u00e9");
    const auto accounts = store->accounts();
    EXPECT_EQ(std::count(accounts.begin(), accounts.end(), account), 1) << "an overwrite adds no second item";

    store->setString("   ", account);  // white space is a value
    EXPECT_EQ(store->string(account), "   ");

    // An empty string removes the item, just as nullopt does, while the three spaces above were
    // kept. An empty value can therefore not be stored.
    store->setString("", account);
    EXPECT_EQ(store->string(account), std::nullopt);
    EXPECT_FALSE(lists(store->accounts(), account));
    EXPECT_NO_THROW(store->setString(std::nullopt, account)) << "removing what is gone succeeds";
  }
}

TEST(SecretServiceCredentialStoreTest, AccountsAreSortedAndScopedToTheService) {
  for (const auto& kind : kStores) {
    SCOPED_TRACE(kind.name);
    // The service itself is unique here, because the listing is compared whole and items of other
    // tests or runs would show up in it.
    const std::string service = unique("service");
    auto store = kind.make(service);
    EXPECT_TRUE(store->accounts().empty());
    // Written as b, c, a, so that neither the order of writing nor its reverse passes for a sorted
    // list.
    for (const char* name : {"b", "c", "a"}) store->setString(std::string("value-") + name, name);
    EXPECT_EQ(store->accounts(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(kind.make(unique("other-service"))->accounts().empty());
    EXPECT_EQ(kind.make(unique("other-service"))->string("a"), std::nullopt);
    // Clears the keyring, where the items would otherwise stay after the test.
    for (const char* name : {"a", "b", "c"}) store->setString(std::nullopt, name);
    EXPECT_TRUE(store->accounts().empty());
  }
}

TEST(SecretServiceCredentialStoreTest, LoginListingWithNoItemsIsEmptyNotAnError) {
  LegacyKeychainCredentialStore store(unique("empty-service"));
  // Starts with an entry, so that an empty vector afterwards proves the listing returned and was
  // assigned.
  std::vector<std::string> accounts{"x"};
  EXPECT_NO_THROW(accounts = store.listAccounts());
  EXPECT_TRUE(accounts.empty());
}

// The three stores share service and account name and differ only in group or kind, so a lookup
// that left either out would find another store's item.
TEST(SecretServiceCredentialStoreTest, TheTwoSchemasAndTwoGroupsDoNotSeeEachOther) {
  const std::string account = unique("shared-name");
  KeychainCredentialStore shared(kService, kGroup);
  KeychainCredentialStore otherGroup(kService, "OTHERTEAM.com.example");
  LegacyKeychainCredentialStore login(kService);

  shared.setString("shared-value", account);
  EXPECT_EQ(login.string(account), std::nullopt);
  EXPECT_EQ(otherGroup.string(account), std::nullopt);
  EXPECT_FALSE(lists(login.listAccounts(), account));
  EXPECT_FALSE(lists(otherGroup.accounts(), account));

  login.setString("login-value", account);
  // The login write under the same name must not have overwritten the shared item.
  EXPECT_EQ(shared.string(account), "shared-value");
  EXPECT_EQ(login.string(account), "login-value");

  login.setString(std::nullopt, account);
  EXPECT_EQ(shared.string(account), "shared-value") << "removing from one store leaves the other";
  shared.setString(std::nullopt, account);
  EXPECT_EQ(shared.string(account), std::nullopt);
}

TEST(SecretServiceCredentialStoreTest, WorksFromAWorkerThreadAsTheAppCallsIt) {
  const std::string account = unique("threaded");
  std::optional<std::string> read;
  // The thread is joined at once, so read is complete before it is compared and the captured
  // references stay valid. The store is built, used and emptied on the worker.
  std::jthread([&] {
    KeychainCredentialStore store(kService, kGroup);
    store.setString("from-worker", account);
    read = store.string(account);
    store.setString(std::nullopt, account);
  }).join();
  EXPECT_EQ(read, "from-worker");
}

TEST(SecretServiceCredentialStoreTest, MigratesLoginItemsIntoTheSharedStoreAndPairsThem) {
  const std::string service = unique("migration");
  auto shared = std::make_shared<KeychainCredentialStore>(service, kGroup);
  auto login = std::make_shared<LegacyKeychainCredentialStore>(service);
  // The login store holds a and b, the shared store only b with the same value. Migration thus
  // copies a and skips b, which gives the report of 1 and 1.
  login->setString("one", "ai.apiKey.a");
  login->setString("two", "ai.apiKey.b");
  shared->setString("two", "ai.apiKey.b");

  const auto report = SecretsMigration::migrate(*login, *shared);
  EXPECT_EQ(report, (SecretsMigration::Report{.copied = 1, .skipped = 1}));
  // The skipped item is removed from the login store too, since its value is already in the shared
  // one.
  EXPECT_TRUE(login->listAccounts().empty());
  EXPECT_EQ(shared->accounts(), (std::vector<std::string>{"ai.apiKey.a", "ai.apiKey.b"}));

  // The pair the application builds: a write lands in the shared store only.
  login->setString("stale", "ai.apiKey.a");
  ResilientCredentialStore pair(shared, login);
  pair.setString("fresh", "ai.apiKey.a");
  EXPECT_EQ(shared->string("ai.apiKey.a"), "fresh");
  // The stale login copy is deleted, not just hidden behind the shared one.
  EXPECT_EQ(login->string("ai.apiKey.a"), std::nullopt);
  EXPECT_EQ(pair.accounts(), (std::vector<std::string>{"ai.apiKey.a", "ai.apiKey.b"}));

  // Removes through the pair what this test left in the keyring; b was in the shared store only.
  pair.setString(std::nullopt, "ai.apiKey.a");
  pair.setString(std::nullopt, "ai.apiKey.b");
  EXPECT_TRUE(pair.accounts().empty());
}

TEST(SecretServiceCredentialStoreTest, NamesTheBusCannotCarryAreRefused) {
  KeychainCredentialStore store(kService, kGroup);
  const std::string broken = unique("bad\xff");
  // Caught by hand because the status is checked too. FAIL() returns from the test, so a write
  // that succeeds does not reach the reads below.
  try {
    store.setString("secret", broken);
    FAIL() << "no error";
  } catch (const CredentialStoreError& error) {
    EXPECT_EQ(error.status(), KeychainStatus::invalidParameter);
  }
  // Reading is gentler than writing: a name that cannot be sent has no value, and no exception is
  // thrown.
  EXPECT_EQ(store.string(broken), std::nullopt);
  // The length keeps the NUL inside the name. Cut off at the NUL, it would ask for the account "a"
  // instead.
  EXPECT_EQ(store.string(std::string("a\0b", 3)), std::nullopt);
}
