#pragma once

// Secrets (the users' API keys) never go into configuration documents: they are
// kept by a CredentialStore, keyed by an account name within one service. The
// Secret Service stores live in the platform library; here are the interface,
// its error, an in-memory store, the resilient primary/fallback pair and the
// migration between two stores.
//
// Secrets never appear in log records or error texts.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "palvex/support/Error.hpp"

namespace palvex {

// Status of a secret-store call, carried by CredentialStoreError. On Linux the
// store is the Secret Service (libsecret on the session bus, GNOME Keyring in
// practice), and these are its outcomes sorted into a few status codes with
// fixed numbers: stable values that error texts and log records show.
namespace KeychainStatus {
inline constexpr std::int32_t success = 0;
// No item matched (tolerated when removing).
inline constexpr std::int32_t itemNotFound = -25300;
// No secret store answers on the session bus.
inline constexpr std::int32_t notAvailable = -25291;
// The collection is locked and could not be unlocked (prompt dismissed or not possible).
inline constexpr std::int32_t interactionNotAllowed = -25308;
// An account, service or group name the store cannot hold (not UTF-8, or a NUL).
inline constexpr std::int32_t invalidParameter = -50;
// The user cancelled the operation.
inline constexpr std::int32_t userCanceled = -128;
// The store answered with something that could not be understood.
inline constexpr std::int32_t decode = -26275;
// Any other failure of the store.
inline constexpr std::int32_t internalComponent = -2070;

// A short English description of a status, for error texts and logs.
std::string description(std::int32_t status);
}  // namespace KeychainStatus

// The error of credential stores: one case, `keychain`, carrying a status: on
// Linux, a failed Secret Service call. Its text says so in plain words with
// the status ("Secret Service error -25291: no secret store is available").
// Two errors are equal when their statuses are equal; the detail text is for
// people only and never holds a secret.
class CredentialStoreError : public std::runtime_error, public ReportableError {
 public:
  enum class Kind { keychain };

  static CredentialStoreError keychain(std::int32_t status, const std::string& detail = {}) {
    return CredentialStoreError(status, detail);
  }

  Kind kind() const { return Kind::keychain; }
  std::int32_t status() const { return status_; }

  std::string errorDomain() const override { return "com.tomsel.palvex.keychain"; }
  std::int64_t errorCode() const override { return status_; }

  friend bool operator==(const CredentialStoreError& a, const CredentialStoreError& b) {
    return a.status_ == b.status_;
  }

 private:
  CredentialStoreError(std::int32_t status, const std::string& detail);
  std::int32_t status_;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The stored secret of the account, or none.
  virtual std::optional<std::string> string(const std::string& account) const = 0;
  // Stores the value for the account; an absent or empty value removes the
  // account instead. Throws CredentialStoreError.
  virtual void setString(const std::optional<std::string>& value, const std::string& account) = 0;
  // The names of all stored accounts, ascending.
  virtual std::vector<std::string> accounts() const = 0;
};

// A dictionary in the process, for tests and wherever no secret store may be
// touched. Every operation holds the store's lock for its whole body.
class InMemoryCredentialStore final : public CredentialStore {
 public:
  InMemoryCredentialStore() = default;

  std::optional<std::string> string(const std::string& account) const override;
  void setString(const std::optional<std::string>& value, const std::string& account) override;
  std::vector<std::string> accounts() const override;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::string> values_;
};

// A primary store preferred for every write, and a fallback that takes the
// value when the primary refuses it. Adds no lock of its own.
class ResilientCredentialStore final : public CredentialStore {
 public:
  ResilientCredentialStore(std::shared_ptr<CredentialStore> primary, std::shared_ptr<CredentialStore> fallback);

  const std::shared_ptr<CredentialStore>& primary() const { return primary_; }
  const std::shared_ptr<CredentialStore>& fallback() const { return fallback_; }

  // The primary's value when it has one, else the fallback's.
  std::optional<std::string> string(const std::string& account) const override;
  // Writes to the primary and clears the fallback's copy; when the primary
  // refuses, logs it with the error's text and writes to the fallback (whose
  // error, if any, is thrown).
  void setString(const std::optional<std::string>& value, const std::string& account) override;
  // Both stores' accounts, each once, ascending.
  std::vector<std::string> accounts() const override;

 private:
  void removeEverywhere(const std::string& account);

  std::shared_ptr<CredentialStore> primary_;
  std::shared_ptr<CredentialStore> fallback_;
};

namespace SecretsMigration {

struct Report {
  int copied = 0;
  int skipped = 0;
  int failed = 0;
  int unreadable = 0;
  bool operator==(const Report&) const = default;
};

// Copies every account of `source` into `destination` and removes the copied
// ones from `source`. Never throws; every refusal is counted in the report.
Report migrate(CredentialStore& source, CredentialStore& destination);

}  // namespace SecretsMigration

}  // namespace palvex
