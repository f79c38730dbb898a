#pragma once

// Applications named by the identifiers that documents store ("bundle
// identifiers"), found among the desktop's application entries by the
// platform's one rule (DesktopApplications::installed): a known identifier
// goes through the table of desktop-file IDs (KnownApplication.hpp); any
// other one stands for the desktop-file ID it is or makes with ".desktop",
// and an absolute path stands for that desktop file itself (an entry the user
// picked outside the applications folders).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/platform/DesktopApplications.hpp"

namespace palvex::InstalledApplications {

// The desktop-file IDs to look for, in order; none for a path.
std::vector<std::string> desktopFileIDs(std::string_view identifier);

// The desktop file of the installed application, or none.
std::optional<std::filesystem::path> applicationFile(std::string_view identifier);

// The installed application the identifier names (DesktopApplications::
// installed over desktopFileIDs above), or none.
std::optional<DesktopApplication> installedApplication(std::string_view identifier);

// Finds an application that registers a URL scheme of its own (the maker's
// companions): the scheme's handler when it is an entry of the identifier
// (its ID is one of the identifier's desktop-file IDs), else the identifier's
// installed entry, so another application that claims the scheme is passed
// over. The two lookups can be replaced by a test host.
struct SchemeApplicationLookup {
  std::function<std::optional<DesktopApplication>(std::string_view scheme)> schemeHandler =
      DesktopApplications::handler;
  std::function<std::optional<DesktopApplication>(std::string_view identifier)> bundleLookup = installedApplication;

  std::optional<DesktopApplication> find(std::string_view identifier, std::string_view scheme) const;
};

// The installed version of an application: the newest release in the
// AppStream metadata of its desktop-file ID without ".desktop"; none without
// an ID or metadata.
std::optional<std::string> releaseVersion(const DesktopApplication& application);

struct Entry {
  std::string identifier;
  std::string name;
  bool operator==(const Entry&) const = default;
};

// The identifier and name of the application entry in a desktop file: the
// known identifier whose desktop files include its ID (terminals first, then
// editors), else its ID without ".desktop", else (outside the applications
// folders) its path. None when the file is no usable application entry or
// its identifier or name is not UTF-8.
std::optional<Entry> read(const std::filesystem::path& desktopFile);

}  // namespace palvex::InstalledApplications
