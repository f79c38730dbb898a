/*
 * Keeps secrets by account name in memory or in a pair of stores, and moves them from one store to
 * another. In all of these an empty value means the same as none: writing it removes the account.
 * The pair reads and writes its primary store first and turns to the fallback when the primary has
 * no value or refuses a write. Failures travel as exceptions, which the pair passes on or logs and
 * the migration turns into counts.
 */
#include "palvex/support/CredentialStore.hpp"

#include <exception>
#include <set>

#include "palvex/support/Log.hpp"

namespace palvex {

std::string KeychainStatus::description(std::int32_t status) {
  switch (status) {
    case success: return "success";
    case itemNotFound: return "the item was not found";
    case notAvailable: return "no secret store is available";
    case interactionNotAllowed: return "the secret store is locked";
    case invalidParameter: return "the account name cannot be stored";
    case userCanceled: return "the operation was cancelled";
    case decode: return "the secret store gave an answer that could not be read";
    case internalComponent: return "the secret store failed";
    default: return "unknown status";
  }
}

namespace {
std::string errorText(std::int32_t status, const std::string& detail) {
  std::string text = "Secret Service error " + std::to_string(status) + ": " + KeychainStatus::description(status);
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

// An empty secret is treated as no secret, so that a store never has to tell the two apart.
bool isEmpty(const std::optional<std::string>& value) { return !value || value->empty(); }

// A log record names an error only by type, domain and status; the reader also
// gets what failed in words. Error texts never hold a secret.
std::string withReason(const std::string& what, const std::exception& error) {
  return what + " (" + error.what() + ")";
}
}  // namespace

CredentialStoreError::CredentialStoreError(std::int32_t status, const std::string& detail)
    : std::runtime_error(errorText(status, detail)), status_(status) {}

// MARK: In memory

std::optional<std::string> InMemoryCredentialStore::string(const std::string& account) const {
  // The result is copied out while the lock is held, so a write on another thread cannot change it
  // under the caller.
  std::lock_guard guard(lock_);
  const auto found = values_.find(account);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

void InMemoryCredentialStore::setString(const std::optional<std::string>& value, const std::string& account) {
  std::lock_guard guard(lock_);
  if (isEmpty(value)) {
    values_.erase(account);
  } else {
    values_[account] = *value;
  }
}

std::vector<std::string> InMemoryCredentialStore::accounts() const {
  std::lock_guard guard(lock_);
  std::vector<std::string> names;
  names.reserve(values_.size());
  for (const auto& entry : values_) names.push_back(entry.first);  // std::map keeps them ascending
  return names;
}

// MARK: Resilient pair

ResilientCredentialStore::ResilientCredentialStore(std::shared_ptr<CredentialStore> primary,
                                                   std::shared_ptr<CredentialStore> fallback)
    : primary_(std::move(primary)), fallback_(std::move(fallback)) {}

std::optional<std::string> ResilientCredentialStore::string(const std::string& account) const {
  if (auto value = primary_->string(account)) return value;
  return fallback_->string(account);
}

// A removal has to reach both stores, because a copy left in the fallback would be found by the
// next read.
void ResilientCredentialStore::setString(const std::optional<std::string>& value, const std::string& account) {
  if (isEmpty(value)) {
    removeEverywhere(account);
    return;
  }
  try {
    primary_->setString(value, account);
  } catch (const std::exception& error) {
    Log::purchase().error(
        withReason("The primary secret store refused a write", error) + "; keeping the secret in the fallback store",
        error);
    fallback_->setString(value, account);  // its error, if any, goes to the caller
    return;
  }
  // The primary now holds the value. An older copy in the fallback would come back to light once
  // the primary entry is gone, so it is removed; a failure here is only logged, since reads find
  // the primary's value first.
  try {
    fallback_->setString(std::nullopt, account);
  } catch (const std::exception& error) {
    Log::purchase().error(withReason("Could not remove the fallback store's older copy after a write", error), error);
  }
}

// Both stores are tried even when the first one throws, and the first error is kept. It is dropped
// if the account no longer reads back from either store, for instance when a store refuses to
// remove something it never had.
void ResilientCredentialStore::removeEverywhere(const std::string& account) {
  std::exception_ptr firstError;
  for (CredentialStore* store : {primary_.get(), fallback_.get()}) {
    try {
      store->setString(std::nullopt, account);
    } catch (...) {
      if (!firstError) firstError = std::current_exception();
    }
  }
  if (!firstError) return;
  // A refusal only matters while a value can still be read.
  if (string(account)) std::rethrow_exception(firstError);
}

std::vector<std::string> ResilientCredentialStore::accounts() const {
  // The set merges an account held by both stores into one name and keeps the names in ascending
  // order.
  std::set<std::string> names;
  for (auto& name : primary_->accounts()) names.insert(std::move(name));
  for (auto& name : fallback_->accounts()) names.insert(std::move(name));
  return {names.begin(), names.end()};
}

// MARK: Migration

SecretsMigration::Report SecretsMigration::migrate(CredentialStore& source, CredentialStore& destination) {
  Report report;
  std::vector<std::string> accounts;
  try {
    accounts = source.accounts();
  } catch (...) {
    // Without a list of accounts nothing can be moved, so the report stays as it was created.
    return report;
  }
  for (const auto& account : accounts) {
    std::optional<std::string> value;
    try {
      value = source.string(account);
    } catch (...) {
      value.reset();
    }
    // A read that failed and an empty value are counted alike, and the source entry is left
    // untouched.
    if (isEmpty(value)) {
      ++report.unreadable;
      continue;
    }
    std::optional<std::string> existing;
    try {
      existing = destination.string(account);
    } catch (...) {
      // A destination that cannot be read is treated as having no value, so the write below is
      // still attempted.
      existing.reset();
    }
    // The same value is already there, as after an earlier run that copied it but could not clear
    // the source. Nothing is written, but the source entry is still removed below. A different
    // value in the destination is overwritten.
    if (existing == value) {
      ++report.skipped;
    } else {
      try {
        destination.setString(value, account);
        ++report.copied;
      } catch (...) {
        ++report.failed;
        // Skips the removal: the source may hold the only copy.
        continue;
      }
    }
    // Reached only once the destination holds the value. If the removal fails, the account counts
    // as failed on top of copied or skipped, so the counts can add up to more than the number of
    // accounts.
    try {
      source.setString(std::nullopt, account);
    } catch (...) {
      ++report.failed;
    }
  }
  return report;
}

}  // namespace palvex
