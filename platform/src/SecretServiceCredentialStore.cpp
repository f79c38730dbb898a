/*
 * Keeps strings per account in the desktop's Secret Service through libsecret's blocking calls.
 * Each store builds a short-lived ItemQuery from a schema and its own identifying attributes, and
 * the query does the lookup, store, clear or search. Failures from GLib, D-Bus and libsecret are
 * folded into KeychainStatus values. Writing and listAccounts report them as CredentialStoreError,
 * while reading a string or calling accounts turns them into an empty result. Writing an absent or
 * empty value removes the item.
 */
#include "palvex/platform/SecretServiceCredentialStore.hpp"

#include <libsecret/secret.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

// Items of the shared store are told apart by service, account and access group. The entry with a
// null name ends the attribute list.
const SecretSchema kSharedSchema = {
    KeychainCredentialStore::schemaName,
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"access-group", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Has no access group, so a login item is identified by service and account under its own schema
// name.
const SecretSchema kLoginSchema = {
    LegacyKeychainCredentialStore::schemaName,
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// These deleters tie GLib and libsecret objects to unique_ptr, so that early returns and throws
// still release them. unique_ptr skips the deleter for null, which lets the result of a failed
// call be wrapped directly.
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// What the Secret Service said, as one of our statuses.
std::int32_t statusFor(const GError* error) {
  // A call can report failure without filling in an error, and the caller still needs a status to
  // throw.
  if (error == nullptr) return KeychainStatus::internalComponent;
  if (error->domain == G_IO_ERROR) {
    // Every failure to reach the bus (no socket, refused, closed, bad address).
    return error->code == G_IO_ERROR_CANCELLED ? KeychainStatus::userCanceled : KeychainStatus::notAvailable;
  }
  // The codes fall into three groups: the service is absent or does not answer, access is refused,
  // or the two sides disagree about the interface. For example, an unowned bus name gives
  // notAvailable, which tells a caller something different from a refusal.
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        return KeychainStatus::notAvailable;
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_AUTH_FAILED:
        return KeychainStatus::interactionNotAllowed;
      case G_DBUS_ERROR_UNKNOWN_METHOD:
      case G_DBUS_ERROR_UNKNOWN_OBJECT:
      case G_DBUS_ERROR_UNKNOWN_INTERFACE:
      case G_DBUS_ERROR_INVALID_SIGNATURE:
        return KeychainStatus::decode;
      default:
        return KeychainStatus::internalComponent;
    }
  }
  if (error->domain == SECRET_ERROR) {
    switch (error->code) {
      // A locked item gets the same status as a D-Bus refusal, so callers handle both alike.
      case SECRET_ERROR_IS_LOCKED: return KeychainStatus::interactionNotAllowed;
      // clear and search both test for this status: clear takes it as success, and search takes it
      // as a reason to try again.
      case SECRET_ERROR_NO_SUCH_OBJECT: return KeychainStatus::itemNotFound;
      case SECRET_ERROR_PROTOCOL: return KeychainStatus::decode;
      default: return KeychainStatus::internalComponent;
    }
  }
  return KeychainStatus::internalComponent;
}

// The error texts of GLib and the Secret Service never carry the secret: it
// travels as a separate, encrypted value.
CredentialStoreError errorFor(const GError* error) {
  return CredentialStoreError::keychain(statusFor(error), error != nullptr ? error->message : "");
}

// Attribute values go over D-Bus as strings: valid UTF-8 without NUL.
bool isStorableText(const std::string& text) {
  return isValidUTF8(text) && text.find('\0') == std::string::npos;
}

// One store's view of its items: a schema and the attributes every item of the
// store carries. Attribute values must outlive every call.
class ItemQuery {
 public:
  // Holds pointers to the store's own strings, not copies, so a query must not outlive the store
  // it was made from.
  ItemQuery(const SecretSchema& schema, std::vector<std::pair<const char*, const std::string*>> attributes)
      : schema_(schema), attributes_(std::move(attributes)) {}

  // Checks the store's own attributes as well as the account, since one bad value would spoil the
  // whole request.
  bool storable(const std::string& account) const {
    if (!isStorableText(account)) return false;
    return std::all_of(attributes_.begin(), attributes_.end(),
                       [](const auto& attribute) { return isStorableText(*attribute.second); });
  }

  // The attributes of the whole store, or of one account when given.
  HashTablePtr table(const std::string* account) const {
    // Created without destroy functions, so the table borrows its keys and values. The account
    // string passed in must therefore live as long as the table.
    HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    for (const auto& [name, value] : attributes_) {
      g_hash_table_insert(table.get(), const_cast<char*>(name), const_cast<char*>(value->c_str()));
    }
    if (account != nullptr) {
      g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account->c_str()));
    }
    return table;
  }

  std::optional<std::string> lookup(const std::string& account) const {
    // An account that could never have been stored is simply not found; store and clear throw for
    // it instead.
    if (!storable(account)) return std::nullopt;
    auto attributes = table(&account);
    GError* raw = nullptr;
    ValuePtr value(secret_service_lookup_sync(nullptr, &schema_, attributes.get(), nullptr, &raw));
    ErrorPtr error(raw);
    // A missing item and a failed call look the same to the caller here; the error is freed and
    // not reported.
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (bytes == nullptr) return std::nullopt;
    // The length comes from the service's value, so a NUL inside the secret does not cut the text
    // short.
    std::string text(bytes, length);
    // Another program may have written the item, so its bytes are checked before they are passed
    // on as text.
    if (!isValidUTF8(text)) return std::nullopt;
    return text;
  }

  void store(const std::string& value, const std::string& account, const std::string& label) const {
    if (!storable(account)) throw CredentialStoreError::keychain(KeychainStatus::invalidParameter);
    auto attributes = table(&account);
    // The size is given explicitly, so the value need not end at its first NUL.
    ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
    GError* raw = nullptr;
    // Creates the item, or replaces the secret of the item with these same
    // attributes in one step.
    const gboolean stored = secret_service_store_sync(nullptr, &schema_, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                      label.c_str(), secret.get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (!stored) throw errorFor(error.get());
  }

  void clear(const std::string& account) const {
    if (!storable(account)) throw CredentialStoreError::keychain(KeychainStatus::invalidParameter);
    auto attributes = table(&account);
    GError* raw = nullptr;
    // The boolean result is not needed: the error alone separates a real failure from having
    // nothing to remove.
    secret_service_clear_sync(nullptr, &schema_, attributes.get(), nullptr, &raw);
    ErrorPtr error(raw);
    // FALSE without an error: there was nothing to remove.
    if (error && statusFor(error.get()) != KeychainStatus::itemNotFound) throw errorFor(error.get());
  }

  // The item's "account" attribute. The proxy's cached properties can lack
  // the attributes for a moment while the service replaces a secret (it
  // invalidates them), so a miss asks the service directly.
  static std::optional<std::string> accountOf(SecretItem* item) {
    HashTablePtr cached(secret_item_get_attributes(item));
    if (cached) {
      if (const auto* account = static_cast<const char*>(g_hash_table_lookup(cached.get(), "account")))
        return std::string(account);
    }
    GDBusProxy* proxy = G_DBUS_PROXY(item);
    // Asks for the property over the item's own connection, bus name and object path, which
    // bypasses the proxy's cache. The call blocks, with the default timeout.
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy), g_dbus_proxy_get_object_path(proxy),
        "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Attributes"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
    ErrorPtr error(raw);
    if (!reply) return std::nullopt;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    std::optional<std::string> account;
    const gchar* value = nullptr;
    // The type is checked first because the lookup expects a dictionary. "&s" borrows the text
    // from boxed, so it is copied into account before boxed is released below.
    if (boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE("a{ss}")) && g_variant_lookup(boxed, "account", "&s", &value))
      account = std::string(value);
    if (boxed) g_variant_unref(boxed);
    g_variant_unref(reply);
    return account;
  }

  std::vector<std::string> search() const {
    // No account is involved here, so only the attributes shared by the whole store are checked.
    for (const auto& attribute : attributes_) {
      if (!isStorableText(*attribute.second)) throw CredentialStoreError::keychain(KeychainStatus::invalidParameter);
    }
    auto attributes = table(nullptr);
    GList* items = nullptr;
    // An item that another program removes between the service's answer and
    // our reading of it fails the whole search; the next search no longer
    // finds it, so a few more tries settle it.
    constexpr int kTries = 4;
    for (int attempt = 1;; ++attempt) {
      GError* raw = nullptr;
      // Without the ALL flag the search would stop at one match. UNLOCK asks for locked items to
      // be unlocked, which may prompt the user. The secrets themselves are not requested, since
      // only account names are needed.
      items = secret_service_search_sync(nullptr, &schema_, attributes.get(),
                                         static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                         nullptr, &raw);
      ErrorPtr error(raw);
      if (!error) break;
      g_list_free_full(items, g_object_unref);
      items = nullptr;
      // Not-found and decode failures are tried up to four times, while any other status throws at
      // once. On the fourth try a not-found answer gives an empty list, but a decode failure
      // throws.
      const auto status = statusFor(error.get());
      if (status == KeychainStatus::itemNotFound && attempt == kTries) return {};
      if ((status != KeychainStatus::itemNotFound && status != KeychainStatus::decode) || attempt == kTries)
        throw errorFor(error.get());
    }
    std::vector<std::string> accounts;
    for (GList* node = items; node != nullptr; node = node->next) {
      // An item whose account cannot be read is left out rather than failing the list.
      if (auto account = accountOf(SECRET_ITEM(node->data))) accounts.push_back(std::move(*account));
    }
    g_list_free_full(items, g_object_unref);
    // Sorting makes the result independent of the order in which the service answers. Repeated
    // names are kept.
    std::sort(accounts.begin(), accounts.end());
    return accounts;
  }

 private:
  const SecretSchema& schema_;
  std::vector<std::pair<const char*, const std::string*>> attributes_;
};

// An empty string counts as no value, so writing "" deletes the item instead of storing an empty
// secret.
bool removes(const std::optional<std::string>& value) { return !value || value->empty(); }

// The label is for people browsing their keyring; account "alice" shows as "Palvex: alice". Items
// are found by their attributes, not by this text.
std::string labelFor(const std::string& account) { return "Palvex: " + account; }

// Takes the addresses of the store's strings, so service() and accessGroup() must return
// references to members, not temporaries.
ItemQuery itemsOf(const KeychainCredentialStore& store) {
  return ItemQuery(kSharedSchema, {{"service", &store.service()}, {"access-group", &store.accessGroup()}});
}

ItemQuery itemsOf(const LegacyKeychainCredentialStore& store) {
  return ItemQuery(kLoginSchema, {{"service", &store.service()}});
}

// Both stores write through here, so they share the same rule for removal and the same label form.
void write(const ItemQuery& query, const std::optional<std::string>& value, const std::string& account) {
  if (removes(value)) {
    query.clear(account);
  } else {
    query.store(*value, account, labelFor(account));
  }
}

}  // namespace

// MARK: Shared store

KeychainCredentialStore::KeychainCredentialStore(std::string service, std::string accessGroup)
    : service_(std::move(service)), accessGroup_(std::move(accessGroup)) {}

std::optional<std::string> KeychainCredentialStore::string(const std::string& account) const {
  return itemsOf(*this).lookup(account);
}

void KeychainCredentialStore::setString(const std::optional<std::string>& value, const std::string& account) {
  write(itemsOf(*this), value, account);
}

// An empty result can mean either no items or a failed search.
std::vector<std::string> KeychainCredentialStore::accounts() const {
  try {
    return itemsOf(*this).search();
  } catch (const CredentialStoreError&) {
    return {};
  }
}

// MARK: Login store

LegacyKeychainCredentialStore::LegacyKeychainCredentialStore(std::string service) : service_(std::move(service)) {}

std::optional<std::string> LegacyKeychainCredentialStore::string(const std::string& account) const {
  return itemsOf(*this).lookup(account);
}

void LegacyKeychainCredentialStore::setString(const std::optional<std::string>& value, const std::string& account) {
  write(itemsOf(*this), value, account);
}

// Lets a search failure through, so a caller can tell an unreachable or locked keyring from an
// empty one; accounts() hides that difference.
std::vector<std::string> LegacyKeychainCredentialStore::listAccounts() const {
  return itemsOf(*this).search();
}

std::vector<std::string> LegacyKeychainCredentialStore::accounts() const {
  try {
    return listAccounts();
  } catch (const CredentialStoreError&) {
    return {};
  }
}

}  // namespace palvex
