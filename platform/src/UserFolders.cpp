/*
 * Looks up the home, desktop, download and documents folders through GLib, leaving out a special
 * folder that is unset or is the home folder itself.
 */
#include "palvex/platform/UserFolders.hpp"

#include <glib.h>

namespace palvex {

namespace {

std::optional<std::filesystem::path> special(GUserDirectory directory, const std::filesystem::path& home) {
  const gchar* path = g_get_user_special_dir(directory);
  if (path == nullptr || *path == '\0') return std::nullopt;
  std::filesystem::path folder(path);
  // Normalising keeps a trailing slash, so "/home/u/" differs from "/home/u"; the second
  // comparison catches that spelling.
  if (folder.lexically_normal() == home.lexically_normal() ||
      folder.lexically_normal() == (home / "").lexically_normal())
    return std::nullopt;
  return folder;
}

}  // namespace

UserFolders UserFolders::current() {
  // GLib caches these folders; without the reload a later call would repeat old answers.
  g_reload_user_special_dirs_cache();
  UserFolders folders;
  folders.home = g_get_home_dir();
  folders.desktop = special(G_USER_DIRECTORY_DESKTOP, folders.home);
  folders.downloads = special(G_USER_DIRECTORY_DOWNLOAD, folders.home);
  folders.documents = special(G_USER_DIRECTORY_DOCUMENTS, folders.home);
  return folders;
}

}  // namespace palvex
