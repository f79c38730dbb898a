/*
 * Opens a terminal or shows a folder through the desktop, reporting by a bool whether the request
 * went out.
 */
#include "palvex/pages/tools/DesktopHelpers.hpp"

#include <filesystem>
#include <system_error>

#include <gio/gio.h>

#include "palvex/platform/DesktopApplications.hpp"
#include "palvex/platform/FileManager.hpp"
#include "palvex/support/Log.hpp"

namespace palvex::ToolsDesktop {

bool openTerminal() {
  for (const char* id : {"org.gnome.Terminal.desktop", "org.gnome.Console.desktop"}) {
    // The first entry found settles the result; a failed launch does not move on to the next one.
    if (auto application = DesktopApplications::find(id)) return DesktopApplications::launch(application->file);
  }
  // Returns a newly allocated path, or null when the program is not on PATH.
  gchar* program = g_find_program_in_path("x-terminal-emulator");
  if (!program) return false;
  gchar* argv[] = {program, nullptr};
  GError* error = nullptr;
  const gboolean started = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr,
                                         nullptr, &error);
  g_free(program);
  if (error) g_error_free(error);
  return started;
}

bool revealFolder(const FileURL& folder, const std::string& failureMessage) {
  std::error_code error;
  // An existing folder is no error. A failure is logged if a message was given, and the reveal is
  // tried anyway.
  std::filesystem::create_directories(folder.path(), error);
  if (error && !failureMessage.empty()) Log::app().error(failureMessage, std::system_error(error));
  gchar* uri = g_filename_to_uri(folder.path().c_str(), nullptr, nullptr);
  if (!uri) return false;
  const bool sent = FileManager::showItems({uri});
  g_free(uri);
  return sent;
}

}  // namespace palvex::ToolsDesktop
