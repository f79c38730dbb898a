/*
 * Copies credentials of one service from the old keychain store to the shared one and logs the
 * counts. No exception leaves the function, so a failed migration cannot stop its caller.
 */
#include "palvex/stores/Secrets.hpp"

#include <exception>
#include <vector>

#include "palvex/platform/SecretServiceCredentialStore.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/CredentialStore.hpp"
#include "palvex/support/Log.hpp"

namespace palvex::Secrets {

void migrateLegacyItems(const std::string& service) {
  try {
    LegacyKeychainCredentialStore legacy(service);
    std::vector<std::string> accounts;
    try {
      // Listing has its own handler because a failure here must not look like an empty keychain,
      // which ends the work silently.
      accounts = legacy.listAccounts();
    } catch (const std::exception&) {
      Log::purchase().warning("Keychain migration (" + service +
                              ") could not list the login keychain; retrying next launch");
      return;
    }
    if (accounts.empty()) return;

    // Created only once there is something to copy.
    KeychainCredentialStore shared(service, std::string(AppGroup::identifier));
    const auto report = SecretsMigration::migrate(legacy, shared);
    Log::purchase().info("Keychain migration (" + service + "): copied " + std::to_string(report.copied) +
                         " skipped " + std::to_string(report.skipped) + " failed " + std::to_string(report.failed) +
                         " unreadable " + std::to_string(report.unreadable));
  } catch (...) {
    // Only a failed allocation gets here; the items stay for the next launch.
  }
}

}  // namespace palvex::Secrets
