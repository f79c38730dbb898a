#pragma once

// Applications named by the identifiers that documents store ("bundle
// identifiers"), found among the desktop's application entries by the
// platform's one rule (DesktopApplications::installed): a known identifier
// goes through the table of desktop-file IDs (KnownApplication.hpp); any
// other one stands for the desktop-file ID it is or makes with ".desktop",
// and an absolute path stands for that desktop file itself (an entry the user
// picked outside the applications folders).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palvex::InstalledApplications {

// The desktop-file IDs to look for, in order; none for a path.
std::vector<std::string> desktopFileIDs(std::string_view identifier);

// The desktop file of the installed application, or none.
std::optional<std::filesystem::path> applicationFile(std::string_view identifier);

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
