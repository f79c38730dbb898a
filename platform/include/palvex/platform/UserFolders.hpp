#pragma once

// The user's standard folders as the desktop names them (the XDG user
// directories of "user-dirs.dirs", localised by xdg-user-dirs) and the home
// folder.

#include <filesystem>
#include <optional>

namespace palvex {

struct UserFolders {
  std::optional<std::filesystem::path> desktop;
  std::optional<std::filesystem::path> downloads;
  std::optional<std::filesystem::path> documents;
  std::filesystem::path home;

  // The folders as configured now ("user-dirs.dirs" is read again on every
  // call). A folder that is not configured, or is set to the home folder
  // itself (the way xdg-user-dirs switches one off), is absent; the desktop
  // falls back to "~/Desktop" as GLib does. Nothing is created.
  static UserFolders current();

  bool operator==(const UserFolders&) const = default;
};

}  // namespace palvex
