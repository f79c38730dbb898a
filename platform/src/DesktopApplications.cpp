/*
 * Looks up desktop entries through GIO, reads versions from metainfo files, launches entries and
 * https pages, and reports changes to the installed applications. Lookups by ID, path or scheme
 * and the full listing end in describe, which copies GIO's strings, so results outlive the GIO
 * objects. For an identifier, installed picks the route: an absolute path goes to read, other text
 * becomes candidate IDs for find. In turn, read uses find to check the ID it was given. Failures
 * come back as none, false or an empty list, without a reason.
 */
#include "palvex/platform/DesktopApplications.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfoPtr = std::unique_ptr<GAppInfo, ObjectUnref>;

// GIO takes desktop-file IDs and schemes as C strings: one with a NUL byte
// names nothing.
bool usable(std::string_view text) { return !text.empty() && text.find('\0') == std::string_view::npos; }

constexpr std::string_view kDesktopSuffix = ".desktop";

std::optional<DesktopApplication> describe(GAppInfo* info) {
  // A failed lookup arrives here as null, so callers pass their result on untested.
  if (info == nullptr || !G_IS_DESKTOP_APP_INFO(info)) return std::nullopt;
  // GIO skips hidden entries when it looks up an ID, but loads a hidden file
  // named by its path all the same: Hidden=true means "deleted" either way.
  if (g_desktop_app_info_get_is_hidden(G_DESKTOP_APP_INFO(info))) return std::nullopt;
  const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
  // An entry without a file is not reported, while a missing ID or name merely leaves its field
  // empty.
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

// Gives the IDs to try, in order. Known IDs replace the guesses altogether. Without them,
// "org.example.App" gives "org.example.App.desktop", and "org.example.App.desktop" gives itself
// and then "org.example.App.desktop.desktop". A path gives none, as installed reads it directly.
std::vector<std::string> DesktopApplications::desktopFileIDs(std::string_view identifier,
                                                             const std::vector<std::string>& knownIDs) {
  if (identifier.empty() || identifier.starts_with('/')) return {};
  if (!knownIDs.empty()) return knownIDs;
  std::vector<std::string> ids;
  // Both, so that "org.example.App.desktop" names its entry and an ID read
  // back without its suffix ("org.example.desktop" of
  // "org.example.desktop.desktop") still finds it.
  if (identifier.ends_with(kDesktopSuffix)) ids.emplace_back(identifier);
  ids.push_back(std::string(identifier).append(kDesktopSuffix));
  return ids;
}

std::optional<DesktopApplication> DesktopApplications::installed(std::string_view identifier,
                                                                 const std::vector<std::string>& knownIDs) {
  if (identifier.starts_with('/')) return read(std::filesystem::path(identifier));
  // The first ID that names an entry wins, so the order of the list is the order of preference.
  for (const auto& id : desktopFileIDs(identifier, knownIDs))
    if (auto application = find(id)) return application;
  return std::nullopt;
}

std::vector<DesktopApplication> DesktopApplications::all() {
  std::vector<DesktopApplication> applications;
  GList* infos = g_app_info_get_all();
  for (GList* item = infos; item != nullptr; item = item->next) {
    auto* info = static_cast<GAppInfo*>(item->data);
    // Entries that ask not to be shown are left out of the listing, though find and read still
    // return them.
    if (!g_app_info_should_show(info)) continue;
    if (auto application = describe(info)) applications.push_back(std::move(*application));
  }
  // Frees the list and its references; the descriptions hold copies by now.
  g_list_free_full(infos, g_object_unref);
  std::sort(applications.begin(), applications.end(), [](const auto& a, const auto& b) {
    const int order = finderCompare(a.name, b.name);
    // Equal names fall back to the file path, so that the order does not depend on how GIO listed
    // them.
    return order != 0 ? order < 0 : a.file < b.file;
  });
  return applications;
}

// The scheme goes in bare, such as "https", without a colon.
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
    // If a user's own foo.desktop takes precedence over a system one, reading the system file
    // finds the user's under that ID, so the ID is cleared. A failed comparison counts as
    // different and clears it too.
    if (!found || !std::filesystem::equivalent(found->file, application->file, error)) application->id.clear();
  }
  return application;
}

namespace {

// Collects the version of the first <release> inside <releases>.
struct ReleaseScan {
  // Counts open elements, so a <release> outside <releases> is ignored.
  int releasesDepth = 0;
  std::optional<std::string> version;
};

void scanStart(GMarkupParseContext*, const gchar* element, const gchar** names, const gchar** values,
               gpointer data, GError**) {
  auto* scan = static_cast<ReleaseScan*>(data);
  if (std::strcmp(element, "releases") == 0) {
    ++scan->releasesDepth;
  } else if (scan->releasesDepth > 0 && !scan->version && std::strcmp(element, "release") == 0) {
    // Names and values are parallel arrays ended by a null name. A release with a missing or empty
    // version leaves the result unset, so the next release is tried.
    for (int index = 0; names[index] != nullptr; ++index)
      if (std::strcmp(names[index], "version") == 0 && *values[index] != '\0') scan->version = values[index];
  }
}

void scanEnd(GMarkupParseContext*, const gchar* element, gpointer data, GError**) {
  auto* scan = static_cast<ReleaseScan*>(data);
  if (std::strcmp(element, "releases") == 0 && scan->releasesDepth > 0) --scan->releasesDepth;
}

// The whole file must be well formed: a version already collected is discarded when a later part
// fails to parse.
std::optional<std::string> versionIn(const std::filesystem::path& file) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) return std::nullopt;
  // Takes over the buffer, so that it is freed on every return; contents stays valid for the
  // parser below.
  std::unique_ptr<gchar, decltype(&g_free)> owned(contents, &g_free);
  GMarkupParser parser{};
  parser.start_element = &scanStart;
  parser.end_element = &scanEnd;
  ReleaseScan scan;
  GMarkupParseContext* context = g_markup_parse_context_new(&parser, G_MARKUP_IGNORE_QUALIFIED, &scan, nullptr);
  // The second call catches a document that stops early, for instance with elements still open.
  const bool parsed = g_markup_parse_context_parse(context, contents, static_cast<gssize>(length), nullptr) &&
                      g_markup_parse_context_end_parse(context, nullptr);
  g_markup_parse_context_free(context);
  if (!parsed) return std::nullopt;
  return scan.version;
}

}  // namespace

std::optional<std::string> DesktopApplications::releaseVersion(std::string_view componentID) {
  // A slash would make the ID more than a single file name inside the folders searched below.
  if (!usable(componentID) || componentID.find('/') != std::string_view::npos) return std::nullopt;
  // The user's folder comes before the system ones, so its metadata takes precedence.
  std::vector<std::filesystem::path> dataFolders{g_get_user_data_dir()};
  for (const gchar* const* folder = g_get_system_data_dirs(); *folder != nullptr; ++folder)
    dataFolders.emplace_back(*folder);
  const std::string id(componentID);
  for (const auto& folder : dataFolders) {
    for (const auto& candidate : {folder / "metainfo" / (id + ".metainfo.xml"), folder / "metainfo" / (id + ".appdata.xml"),
                                  folder / "appdata" / (id + ".appdata.xml")}) {
      std::error_code error;
      if (!std::filesystem::is_regular_file(candidate, error)) continue;
      // The first file that exists decides: if it has no version or cannot be parsed, the answer
      // is none and later folders are not tried.
      return versionIn(candidate);
    }
  }
  return std::nullopt;
}

bool DesktopApplications::launch(const std::filesystem::path& file) {
  if (!usable(file.native())) return false;
  AppInfoPtr info(G_APP_INFO(g_desktop_app_info_new_from_filename(file.c_str())));
  if (!info) return false;
  GError* error = nullptr;
  // No files and no launch context go along; the error is freed here, and the caller learns just
  // whether it worked.
  const bool launched = g_app_info_launch(info.get(), nullptr, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return launched;
}

// Opens https addresses that have a host in the default handler; other schemes, plain http
// included, return false before anything is launched.
bool DesktopApplications::openWebPage(std::string_view url) {
  if (!usable(url)) return false;
  const std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return false;
  // GUri gives the scheme in lower case whatever the address says.
  const char* host = g_uri_get_host(uri);
  // Scheme and host belong to the parsed URI, so the verdict must be reached before it is
  // released.
  const bool web = std::strcmp(g_uri_get_scheme(uri), "https") == 0 && host != nullptr && *host != '\0';
  g_uri_unref(uri);
  if (!web) return false;
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return opened;
}

// The signal handler holds this object's address, so it lives on the heap: moving a
// ChangeObservation moves the pointer and leaves the address valid.
struct DesktopApplications::ChangeObservation::State {
  GAppInfoMonitor* monitor = nullptr;
  gulong handler = 0;
  std::function<void()> onChange;

  ~State() {
    // The monitor can outlive this reference, so the handler is disconnected first; otherwise a
    // later signal would reach a destroyed State.
    if (monitor != nullptr) {
      g_signal_handler_disconnect(monitor, handler);
      g_object_unref(monitor);
    }
  }

  static void changed(GAppInfoMonitor*, gpointer data) {
    try {
      static_cast<State*>(data)->onChange();
    } catch (...) {
      // nothing may unwind through the main loop
    }
  }
};

// Defined here, where State is complete, because destroying or replacing the held State needs its
// destructor. Move assignment thereby ends the observation previously held.
DesktopApplications::ChangeObservation::~ChangeObservation() = default;
DesktopApplications::ChangeObservation::ChangeObservation(ChangeObservation&& other) noexcept = default;
DesktopApplications::ChangeObservation& DesktopApplications::ChangeObservation::operator=(
    ChangeObservation&& other) noexcept = default;

// Changes are reported for as long as the returned object lives; dropping it disconnects at once.
// The monitor belongs to the calling thread's default main context, which must run for signals to
// arrive.
DesktopApplications::ChangeObservation DesktopApplications::observeChanges(std::function<void()> onChange) {
  ChangeObservation observation;
  observation.state_ = std::make_unique<ChangeObservation::State>();
  // Stored before the signal is connected, so the handler has its callback from the start.
  observation.state_->onChange = std::move(onChange);
  observation.state_->monitor = g_app_info_monitor_get();
  observation.state_->handler = g_signal_connect(observation.state_->monitor, "changed",
                                                 G_CALLBACK(&ChangeObservation::State::changed),
                                                 observation.state_.get());
  return observation;
}

}  // namespace palvex
