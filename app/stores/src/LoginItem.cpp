/*
 * Turns starting at login on and off through an autostart desktop entry in the user's
 * configuration folder. The file itself is the only state: setEnabled writes or removes it, and
 * isEnabled reads it afresh on each call, so changes made by other programs are seen.
 */
#include "palvex/stores/LoginItem.hpp"

#include <glib.h>

#include <cstdlib>
#include <system_error>

#include "palvex/support/FileSystem.hpp"
#include "palvex/support/ScratchLedger.hpp"

namespace palvex {

namespace {

constexpr const char* kGroup = "Desktop Entry";

constexpr std::string_view kEntry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Palvex\n"
    "Exec=palvex --background\n"
    "X-GNOME-Autostart-enabled=true\n";

// A boolean key of the entry; none when absent or not a boolean.
std::optional<bool> booleanKey(GKeyFile* file, const char* key) {
  // GLib returns FALSE both for a false value and for a failure, so the error alone tells them
  // apart. It belongs to the caller and must be freed.
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
  if (error != nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  return value != FALSE;
}

}  // namespace

std::filesystem::path SystemLoginItem::userAutostartFile() {
  std::filesystem::path config;
  // A relative XDG_CONFIG_HOME is ignored, as is a relative HOME. With XDG_CONFIG_HOME unset and
  // HOME=/home/u, the folder is /home/u/.config/autostart.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    config = std::filesystem::path(home != nullptr && home[0] == '/' ? home : g_get_home_dir()) / ".config";
  }
  return config / "autostart" / "com.tomsel.palvex.desktop";
}

std::filesystem::path SystemLoginItem::file() const { return file_ ? *file_ : userAutostartFile(); }

bool SystemLoginItem::isEnabled() const {
  const auto path = file();
  GKeyFile* entry = g_key_file_new();
  const bool loaded = g_key_file_load_from_file(entry, path.c_str(), G_KEY_FILE_NONE, nullptr) &&
                      g_key_file_has_group(entry, kGroup);
  // An absent key compares unequal to both true and false, so an entry with neither key counts as
  // enabled. Hidden=true or X-GNOME-Autostart-enabled=false turns it off.
  const bool enabled = loaded && booleanKey(entry, "Hidden") != true &&
                       booleanKey(entry, "X-GNOME-Autostart-enabled") != false;
  g_key_file_free(entry);
  return enabled;
}

void SystemLoginItem::setEnabled(bool enabled) {
  const auto path = file();
  if (enabled) {
    createDirectories(path.parent_path());
    // Other programs write their entries here too: the temporary bears the
    // program's stamp, so that a start after a kill sweeps it.
    ScratchLedger::saveFile(path, kEntry);
    return;
  }
  std::error_code error;
  // Removing a file that is not there sets no error, so disabling twice succeeds.
  std::filesystem::remove(path, error);
  if (error) throw std::filesystem::filesystem_error("Could not remove the autostart entry", path, error);
}

}  // namespace palvex
