#pragma once

// The application's secrets (the users' AI API keys, accounts "ai.apiKey."
// plus the provider) live in the shared Secret Service store of the service
// "com.tomsel.palvex". Items an older version kept in the per-user store are
// moved over at every launch, before the credential store is built.

#include <string>
#include <string_view>

namespace palvex::Secrets {

inline constexpr std::string_view service = "com.tomsel.palvex";

// Moves every item of `service` from the per-user store to the shared store
// of the app-group access group. Copied items, and items the shared store
// already holds with the same value, are deleted from the per-user store;
// unreadable items and failed ones stay for the next launch. Logs
// "Keychain migration (<service>): copied C skipped S failed F unreadable U"
// (category purchase) when there was anything to move, and a warning when
// the per-user store cannot be listed. Never throws.
//
// Blocks on the session bus: the application calls it once at start-up,
// before its main loop runs.
void migrateLegacyItems(const std::string& service = std::string(Secrets::service));

}  // namespace palvex::Secrets
