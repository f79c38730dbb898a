#include "palvex/platform/DesktopLaunching.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string_view>

#include "palvex/platform/DesktopApplications.hpp"
#include "palvex/platform/MainContext.hpp"

namespace palvex {

namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfoPtr = std::unique_ptr<GDesktopAppInfo, ObjectUnref>;

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileFree>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using CString = std::unique_ptr<char, GFree>;

struct StrvFree {
  void operator()(gchar** list) const { g_strfreev(list); }
};
using Strv = std::unique_ptr<gchar*, StrvFree>;

[[noreturn]] void throwError(GError* error) {
  GLibError failure(error);
  g_clear_error(&error);
  throw failure;
}

[[noreturn]] void throwUnusable(const std::filesystem::path& file) {
  throw GLibError(g_quark_to_string(G_IO_ERROR), G_IO_ERROR_NOT_FOUND,
                  "No usable application entry at " + file.string());
}

// The entry, when the platform's one rule counts it as an installed
// application (DesktopApplications.hpp: not hidden, its TryExec present).
AppInfoPtr application(const std::filesystem::path& file) {
  if (!DesktopApplications::read(file)) throwUnusable(file);
  AppInfoPtr info(g_desktop_app_info_new_from_filename(file.c_str()));
  if (!info) throwUnusable(file);
  return info;
}

KeyFilePtr keyFile(const std::filesystem::path& file) {
  KeyFilePtr keys(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, &error)) throwError(error);
  return keys;
}

// Runs in the started program's process before its program is loaded: only
// async-signal-safe calls here.
void enterFolder(gpointer folder) {
  if (::chdir(static_cast<const char*>(folder)) != 0) {
    // The program starts where the launcher is; better than not at all.
  }
}

// The local folder a URI names, if it names one.
std::optional<std::string> localFolder(const std::string& uri) {
  CString path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
  if (!path || !g_file_test(path.get(), G_FILE_TEST_IS_DIR)) return std::nullopt;
  return std::string(path.get());
}

// One argument of an Exec line with its field codes (%i, %c, %k, …) expanded:
// the file and URL codes are dropped, as no files go with this start.
void expandArgument(const std::string& argument, const std::filesystem::path& file, GKeyFile* keys,
                    std::vector<std::string>& argv) {
  if (argument == "%i") {
    CString icon(g_key_file_get_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_ICON, nullptr));
    if (icon && *icon != '\0') {
      argv.emplace_back("--icon");
      argv.emplace_back(icon.get());
    }
    return;
  }
  static constexpr std::string_view dropped = "fFuUdDnNvmi";
  std::string expanded;
  bool hadCode = false;
  for (std::size_t index = 0; index < argument.size(); ++index) {
    if (argument[index] != '%' || index + 1 == argument.size()) {
      expanded.push_back(argument[index]);
      continue;
    }
    const char code = argument[++index];
    if (code == '%') {
      expanded.push_back('%');
    } else if (code == 'c') {
      CString name(g_key_file_get_locale_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NAME,
                                                nullptr, nullptr));
      if (name) expanded += name.get();
    } else if (code == 'k') {
      expanded += file.native();
    } else if (dropped.find(code) != std::string_view::npos) {
      hadCode = true;
    }
  }
  // An argument that was nothing but a dropped code goes away whole.
  if (hadCode && expanded.empty()) return;
  argv.push_back(std::move(expanded));
}

}  // namespace

bool DesktopLaunching::isTerminal(const std::filesystem::path& desktopFile) {
  if (!DesktopApplications::read(desktopFile)) return false;
  AppInfoPtr info(g_desktop_app_info_new_from_filename(desktopFile.c_str()));
  if (!info) return false;
  const char* categories = g_desktop_app_info_get_categories(info.get());
  if (categories == nullptr) return false;
  Strv list(g_strsplit(categories, ";", -1));
  for (gchar** category = list.get(); *category != nullptr; ++category)
    if (std::string_view(*category) == "TerminalEmulator") return true;
  return false;
}

void DesktopLaunching::openWith(const std::filesystem::path& desktopFile, const std::vector<std::string>& uris) {
  AppInfoPtr info = application(desktopFile);
  std::optional<std::string> folder;
  if (!uris.empty() && isTerminal(desktopFile)) folder = localFolder(uris.front());
  if (folder) {
    // Started through the bus, the terminal would open where its own
    // service runs; started from its Exec line, it opens where it starts.
    KeyFilePtr keys = keyFile(desktopFile);
    g_key_file_remove_key(keys.get(), G_KEY_FILE_DESKTOP_GROUP, "DBusActivatable", nullptr);
    info.reset(g_desktop_app_info_new_from_keyfile(keys.get()));
    if (!info) throwUnusable(desktopFile);
  }
  GList* list = nullptr;
  // GIO hands URIs to an Exec line without field codes as if it asked for
  // files; the terminal has its folder already.
  if (!folder) {
    for (auto uri = uris.rbegin(); uri != uris.rend(); ++uri)
      list = g_list_prepend(list, const_cast<char*>(uri->c_str()));
  }
  GError* error = nullptr;
  const bool launched = g_desktop_app_info_launch_uris_as_manager(
      info.get(), list, nullptr, G_SPAWN_SEARCH_PATH, folder ? &enterFolder : nullptr,
      folder ? folder->data() : nullptr, nullptr, nullptr, &error);
  g_list_free(list);
  if (!launched) {
    // The launcher fails in general terms when it finds no terminal program
    // for an entry that runs in one; a program that cannot be started fails
    // as a spawn error instead.
    if (g_desktop_app_info_get_boolean(info.get(), G_KEY_FILE_DESKTOP_KEY_TERMINAL) &&
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_FAILED)) {
      DesktopLaunching::TerminalMissingError failure(error);
      g_clear_error(&error);
      throw failure;
    }
    throwError(error);
  }
}

void DesktopLaunching::openDefault(const std::string& uri) {
  if (uri.find('\0') != std::string::npos)
    throw GLibError(g_quark_to_string(G_IO_ERROR), G_IO_ERROR_INVALID_ARGUMENT, "Not a URI");
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) throwError(error);
}

void DesktopLaunching::launch(const std::filesystem::path& desktopFile, const std::vector<std::string>& arguments) {
  application(desktopFile);  // the same checks as every other start: hidden, TryExec
  KeyFilePtr keys = keyFile(desktopFile);
  GError* error = nullptr;
  CString exec(g_key_file_get_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, &error));
  if (!exec) throwError(error);
  int count = 0;
  gchar** parsed = nullptr;
  if (!g_shell_parse_argv(exec.get(), &count, &parsed, &error)) throwError(error);
  Strv words(parsed);
  std::vector<std::string> argv;
  for (gchar** word = words.get(); *word != nullptr; ++word) expandArgument(*word, desktopFile, keys.get(), argv);
  if (argv.empty()) throwUnusable(desktopFile);
  argv.insert(argv.end(), arguments.begin(), arguments.end());

  std::vector<char*> pointers;
  for (auto& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  CString folder(g_key_file_get_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_PATH, nullptr));
  if (folder && *folder == '\0') folder.reset();
  if (!g_spawn_async(folder.get(), pointers.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error))
    throwError(error);
}

}  // namespace palvex
