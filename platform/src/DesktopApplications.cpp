#include "palvex/platform/DesktopApplications.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>
#include <system_error>

namespace palvex {

namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfoPtr = std::unique_ptr<GAppInfo, ObjectUnref>;

// GIO takes desktop-file IDs and schemes as C strings: one with a NUL byte
// names nothing.
bool usable(std::string_view text) { return !text.empty() && text.find('\0') == std::string_view::npos; }

std::optional<DesktopApplication> describe(GAppInfo* info) {
  if (info == nullptr || !G_IS_DESKTOP_APP_INFO(info)) return std::nullopt;
  const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
  if (file == nullptr) return std::nullopt;
  DesktopApplication application;
  if (const char* id = g_app_info_get_id(info)) application.id = id;
  application.file = file;
  if (const char* name = g_app_info_get_name(info)) application.name = name;
  return application;
}

}  // namespace

std::optional<DesktopApplication> DesktopApplications::find(std::string_view desktopFileID) {
  if (!usable(desktopFileID)) return std::nullopt;
  const std::string id(desktopFileID);
  AppInfoPtr info(G_APP_INFO(g_desktop_app_info_new(id.c_str())));
  return describe(info.get());
}

std::optional<DesktopApplication> DesktopApplications::handler(std::string_view scheme) {
  if (!usable(scheme)) return std::nullopt;
  const std::string text(scheme);
  AppInfoPtr info(g_app_info_get_default_for_uri_scheme(text.c_str()));
  return describe(info.get());
}

std::optional<DesktopApplication> DesktopApplications::read(const std::filesystem::path& file) {
  if (!usable(file.native())) return std::nullopt;
  AppInfoPtr info(G_APP_INFO(g_desktop_app_info_new_from_filename(file.c_str())));
  auto application = describe(info.get());
  // GIO names any file by its base name; the name is an ID only when it
  // leads back to this very file.
  if (application && !application->id.empty()) {
    const auto found = find(application->id);
    std::error_code error;
    if (!found || !std::filesystem::equivalent(found->file, application->file, error)) application->id.clear();
  }
  return application;
}

}  // namespace palvex
