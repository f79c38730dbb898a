#pragma once

// The maker's three companion applications that can take work over from
// Palvex: Glimlet (screenshots and image editing), Lockwell (locking
// applications) and Bundlet (archives). They are outside programs, found by
// the URL scheme they handle or by their application identifier (mapped to
// desktop-file IDs like every stored identifier) and reached by deep link.
// Shared by the menu side and the application side.

#include <array>
#include <optional>
#include <string_view>

namespace palvex {

enum class CompanionApp { glimlet, lockwell, bundlet };

inline constexpr std::array<CompanionApp, 3> allCompanionApps{CompanionApp::glimlet, CompanionApp::lockwell,
                                                             CompanionApp::bundlet};

namespace Companion {

constexpr std::string_view displayName(CompanionApp app) {
  switch (app) {
    case CompanionApp::glimlet: return "Glimlet";
    case CompanionApp::lockwell: return "Lockwell";
    case CompanionApp::bundlet: return "Bundlet";
  }
  return {};
}

constexpr std::string_view bundleIdentifier(CompanionApp app) {
  switch (app) {
    case CompanionApp::glimlet: return "com.glimlet.Glimlet";
    case CompanionApp::lockwell: return "com.tomsel.lockwell";
    case CompanionApp::bundlet: return "com.tomsel.bundlet";
  }
  return {};
}

constexpr std::string_view urlScheme(CompanionApp app) {
  switch (app) {
    case CompanionApp::glimlet: return "glimlet";
    case CompanionApp::lockwell: return "lockwell";
    case CompanionApp::bundlet: return "bundlet";
  }
  return {};
}

// The oldest version that takes deep links; none when every version does.
constexpr std::optional<std::string_view> deepLinkMinimumVersion(CompanionApp app) {
  switch (app) {
    case CompanionApp::glimlet: return "1.2.5";
    case CompanionApp::lockwell: return std::nullopt;
    case CompanionApp::bundlet: return "1.0.0";
  }
  return std::nullopt;
}

// The identifier of the companion's own file-manager extension, if it has one.
constexpr std::optional<std::string_view> finderExtensionBundleIdentifier(CompanionApp app) {
  if (app == CompanionApp::bundlet) return "com.tomsel.bundlet.finder";
  return std::nullopt;
}

// The maker's page about the companion, opened when it is not installed.
constexpr std::string_view productURL(CompanionApp app) {
  switch (app) {
    case CompanionApp::glimlet: return "https://tomsel.com/glimlet";
    case CompanionApp::lockwell: return "https://tomsel.com/lockwell";
    case CompanionApp::bundlet: return "https://tomsel.com/bundlet";
  }
  return {};
}

// Whether an installed version reaches a minimum, comparing dot-separated
// parts as numbers ("1.10" > "1.9"). Missing parts count as 0, so "1.0"
// reaches "1.0.0"; a part that is no number counts as 0 as well.
bool versionReaches(std::string_view version, std::string_view minimum);

}  // namespace Companion

}  // namespace palvex
