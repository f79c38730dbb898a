#pragma once

// The companions as the desktop knows them: a companion is the application
// that handles its URL scheme when that application is the companion's own
// entry, else the entry installed under its application identifier (mapped to
// desktop-file IDs like every stored identifier); another application that
// claims the scheme is passed over. Its version is the newest release in its
// AppStream metadata. Deep links and pages are opened, and the companion
// started, through its desktop entry (DesktopLaunching).

#include <filesystem>
#include <optional>
#include <string>

#include "palvex/pipeline/CompanionAppRegistry.hpp"
#include "palvex/stores/InstalledApplications.hpp"

namespace palvex {

class LiveCompanionLocator : public CompanionLocating {
 public:
  // `lookup`: how a scheme's handler and an identifier's entry are found
  // (the desktop's own by default; a test host can pass others).
  explicit LiveCompanionLocator(InstalledApplications::SchemeApplicationLookup lookup = {});

  // The stored application identifier of the entry in the desktop file
  // (InstalledApplications::read), or none.
  static std::optional<std::string> bundleIdentifier(const FileURL& application);
  // The version of the application entry in the desktop file (its AppStream
  // release), or none.
  static std::optional<std::string> shortVersion(const FileURL& application);

  std::optional<FileURL> installedURL(CompanionApp app) override;
  std::optional<std::string> installedVersion(CompanionApp app) override;
  void open(const std::string& url, const FileURL& withApplicationAt) override;
  void open(const std::string& url) override;
  void openApplication(const FileURL& at) override;

 private:
  InstalledApplications::SchemeApplicationLookup lookup_;
};

}  // namespace palvex
