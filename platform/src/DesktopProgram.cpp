/*
 * Resolves a desktop entry to the real path of the program it starts, giving an empty result at
 * whichever step fails, and separately turns absolute paths into URIs, where a failure throws
 * instead.
 */
#include "palvex/platform/DesktopProgram.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>
#include <stdexcept>
#include <system_error>

#include "palvex/platform/DesktopApplications.hpp"

namespace palvex::DesktopProgram {

namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

struct Free {
  void operator()(gchar* text) const { g_free(text); }
};

}  // namespace

std::optional<std::filesystem::path> executable(const std::filesystem::path& desktopFile) {
  // The same acceptance rules as every other use of an entry: hidden
  // entries and ones whose TryExec is missing give nothing.
  if (!DesktopApplications::read(desktopFile)) return std::nullopt;
  std::unique_ptr<GDesktopAppInfo, ObjectUnref> info(g_desktop_app_info_new_from_filename(desktopFile.c_str()));
  if (!info) return std::nullopt;
  // The string belongs to info, which therefore has to live until the search below is done.
  const char* program = g_app_info_get_executable(G_APP_INFO(info.get()));
  if (program == nullptr || *program == '\0') return std::nullopt;
  std::unique_ptr<gchar, Free> found(g_find_program_in_path(program));
  if (!found) return std::nullopt;
  std::error_code error;
  // Symbolic links are resolved, so entries naming one program through different links give the
  // same path. The error_code overload keeps a file that vanishes meanwhile from throwing.
  std::filesystem::path resolved = std::filesystem::canonical(found.get(), error);
  if (error) return std::nullopt;
  return resolved;
}

std::string fileURI(const std::filesystem::path& path) {
  if (!path.is_absolute()) throw std::invalid_argument("not an absolute path: " + path.string());
  // Characters a URI cannot hold are escaped: a space becomes %20.
  std::unique_ptr<gchar, Free> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) throw std::invalid_argument("no URI for the path: " + path.string());
  return uri.get();
}

}  // namespace palvex::DesktopProgram
