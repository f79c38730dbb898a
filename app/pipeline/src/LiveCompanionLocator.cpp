/*
 * Finds a companion application through the injected lookup, reads its identifier and version from
 * its application entry, and hands launches to DesktopLaunching. installedVersion builds on
 * installedURL and then shortVersion, so an empty answer can come from either step.
 */
#include "palvex/pipeline/LiveCompanionLocator.hpp"

#include <utility>

#include "palvex/platform/DesktopApplications.hpp"
#include "palvex/platform/DesktopLaunching.hpp"

namespace palvex {

// The lookup is supplied by the caller, so installedURL depends on no fixed way of searching.
LiveCompanionLocator::LiveCompanionLocator(InstalledApplications::SchemeApplicationLookup lookup)
    : lookup_(std::move(lookup)) {}

std::optional<std::string> LiveCompanionLocator::bundleIdentifier(const FileURL& application) {
  auto entry = InstalledApplications::read(application.path());
  if (!entry) return std::nullopt;
  return std::move(entry->identifier);
}

std::optional<std::string> LiveCompanionLocator::shortVersion(const FileURL& application) {
  const auto entry = DesktopApplications::read(application.path());
  if (!entry) return std::nullopt;
  return InstalledApplications::releaseVersion(*entry);
}

std::optional<FileURL> LiveCompanionLocator::installedURL(CompanionApp app) {
  // Both the identifier and the URL scheme are passed, and no match gives an empty result rather
  // than an error.
  const auto application = lookup_.find(Companion::bundleIdentifier(app), Companion::urlScheme(app));
  if (!application) return std::nullopt;
  return FileURL::fromPath(application->file.native());
}

std::optional<std::string> LiveCompanionLocator::installedVersion(CompanionApp app) {
  // Looked up afresh on each call; nothing is cached here.
  const auto application = installedURL(app);
  if (!application) return std::nullopt;
  return shortVersion(*application);
}

void LiveCompanionLocator::open(const std::string& url, const FileURL& withApplicationAt) {
  DesktopLaunching::openWith(withApplicationAt.path(), {url});
}

void LiveCompanionLocator::open(const std::string& url) { DesktopLaunching::openDefault(url); }

// The empty list starts the application with no URL to open.
void LiveCompanionLocator::openApplication(const FileURL& at) { DesktopLaunching::openWith(at.path(), {}); }

}  // namespace palvex
