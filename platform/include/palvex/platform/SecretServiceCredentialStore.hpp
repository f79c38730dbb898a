#pragma once

// Credential stores over the Secret Service (libsecret, on the session bus).
// "Keychain" in their names stands for the session's secret store;
// here both are Secret Service item schemas, and their failures are
// CredentialStoreErrors worded as Secret Service errors.
//
// Two kinds of items, told apart by their schema so neither store sees the
// other's items:
// - KeychainCredentialStore, the shared store: schema
//   "com.tomsel.palvex.Credential", attributes service, account, access-group;
// - LegacyKeychainCredentialStore, the older per-user store: schema
//   "com.tomsel.palvex.LoginCredential", attributes service, account.
// Items go to the default collection, secrets as UTF-8 text.
//
// Every call is a blocking D-Bus round trip (and may bring up an unlock
// prompt): call from worker threads, never from the main thread. A write
// replaces the old value in one step, so a failed write keeps the old value.
// Without a Secret Service a write fails with CredentialStoreError; nothing is
// ever kept anywhere else.

#include <string>
#include <vector>

#include "palvex/support/CredentialStore.hpp"

namespace palvex {

class KeychainCredentialStore final : public CredentialStore {
 public:
  static constexpr const char* schemaName = "com.tomsel.palvex.Credential";

  KeychainCredentialStore(std::string service, std::string accessGroup);

  const std::string& service() const { return service_; }
  const std::string& accessGroup() const { return accessGroup_; }

  // None when the account has no item, the store cannot be reached or is
  // locked, or the secret is not UTF-8. Never throws.
  std::optional<std::string> string(const std::string& account) const override;
  void setString(const std::optional<std::string>& value, const std::string& account) override;
  // Empty when the store cannot be reached. Never throws.
  std::vector<std::string> accounts() const override;

 private:
  std::string service_;
  std::string accessGroup_;
};

class LegacyKeychainCredentialStore final : public CredentialStore {
 public:
  static constexpr const char* schemaName = "com.tomsel.palvex.LoginCredential";

  explicit LegacyKeychainCredentialStore(std::string service);

  const std::string& service() const { return service_; }

  std::optional<std::string> string(const std::string& account) const override;
  void setString(const std::optional<std::string>& value, const std::string& account) override;
  // listAccounts(), or empty when it throws.
  std::vector<std::string> accounts() const override;
  // The accounts, ascending; no items gives an empty list. Throws
  // CredentialStoreError when the store refuses.
  std::vector<std::string> listAccounts() const;

 private:
  std::string service_;
};

}  // namespace palvex
