/*
 * Loads the built module into a test process and drives it through the real extension interface,
 * with fakes in place of the file manager and the application. A provider loads the module once
 * per process, passes fake file infos to it and wraps the returned items in a menu tree that owns
 * their references. The fake application takes the real bus name on a connection of its own and
 * records the calls it receives. Its callbacks and the module's run only while the main context is
 * iterated, so a test must call one of the iterate functions before it checks for them.
 */
#include "ModuleHarness.hpp"

#include <fcntl.h>
#include <gmodule.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

extern "C" {
#include <nautilus-extension.h>
}

#ifndef PALVEX_NAUTILUS_MODULE_PATH
#error "PALVEX_NAUTILUS_MODULE_PATH must name the built module"
#endif

namespace palvex::extension_testing {

namespace {

// ---------------------------------------------------------------------------
// A fake mount: only its root is ever asked for.

struct FakeMount {
  // Must stay the first member: the casts between GObject, GMount and FakeMount rely on all of
  // them sharing one address.
  GObject parent;
  char* rootPath;
};
struct FakeMountClass {
  GObjectClass parent;
};

GType fakeMountType();

// Finds the parent through the instance's own class, which is right as long as no type derives
// from this one.
void fakeMountFinalize(GObject* object) {
  g_free(reinterpret_cast<FakeMount*>(object)->rootPath);
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

// Returns a new reference that the caller releases, as the GMount interface demands.
GFile* fakeMountRoot(GMount* mount) { return g_file_new_for_path(reinterpret_cast<FakeMount*>(mount)->rootPath); }
char* fakeMountName(GMount*) { return g_strdup("Fake volume"); }

// Registers the type on the first call and returns the stored id afterwards, since GObject refuses
// to register a name twice.
GType fakeMountType() {
  static GType type = 0;
  if (type == 0) {
    static const GTypeInfo info = {
        sizeof(FakeMountClass), nullptr, nullptr,
        [](gpointer klass, gpointer) { G_OBJECT_CLASS(klass)->finalize = &fakeMountFinalize; },
        nullptr, nullptr, sizeof(FakeMount), 0, nullptr, nullptr};
    type = g_type_register_static(G_TYPE_OBJECT, "PalvexTestFakeMount", &info, GTypeFlags(0));
    static const GInterfaceInfo mountInfo = {
        [](gpointer iface, gpointer) {
          auto* mount = static_cast<GMountIface*>(iface);
          mount->get_root = &fakeMountRoot;
          mount->get_name = &fakeMountName;
        },
        nullptr, nullptr};
    g_type_add_interface_static(type, G_TYPE_MOUNT, &mountInfo);
  }
  return type;
}

// ---------------------------------------------------------------------------
// A fake file-info object.

struct FakeFileInfo {
  GObject parent;
  // Owned. GObject hands out zeroed memory and runs no C++ constructor, so a FakeFile with its
  // strings cannot be a direct member; makeFileInfo allocates it.
  FakeFile* file;
};
struct FakeFileInfoClass {
  GObjectClass parent;
};

const FakeFile& fileOf(NautilusFileInfo* info) { return *reinterpret_cast<FakeFileInfo*>(info)->file; }

// Deletes the C++ part by hand, because GObject knows nothing of destructors.
void fakeFileInfoFinalize(GObject* object) {
  delete reinterpret_cast<FakeFileInfo*>(object)->file;
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

// Each call makes a new GFile that the caller must release. It also serves directly as the
// interface's get_location.
GFile* locationOf(NautilusFileInfo* info) { return g_file_new_for_uri(fileOf(info).uri.c_str()); }

char* fakeName(NautilusFileInfo* info) {
  GFile* location = locationOf(info);
  char* name = g_file_get_basename(location);
  g_object_unref(location);
  return name;
}
char* fakeURI(NautilusFileInfo* info) { return g_strdup(fileOf(info).uri.c_str()); }
char* fakeParentURI(NautilusFileInfo* info) {
  GFile* location = locationOf(info);
  GFile* parent = g_file_get_parent(location);
  g_object_unref(location);
  if (parent == nullptr) return g_strdup("");
  char* uri = g_file_get_uri(parent);
  g_object_unref(parent);
  return uri;
}
char* fakeScheme(NautilusFileInfo* info) { return g_uri_parse_scheme(fileOf(info).uri.c_str()); }
char* fakeMIMEType(NautilusFileInfo* info) { return g_strdup(fileOf(info).mimeType.c_str()); }
// Follows the content type hierarchy, so a subtype of the asked type matches as well as the type
// itself.
gboolean fakeIsMIMEType(NautilusFileInfo* info, const char* type) {
  return g_content_type_is_a(fileOf(info).mimeType.c_str(), type);
}
gboolean fakeIsDirectory(NautilusFileInfo* info) { return fileOf(info).isDirectory; }
gboolean fakeIsGone(NautilusFileInfo*) { return FALSE; }
GFileType fakeFileType(NautilusFileInfo* info) {
  return fileOf(info).isDirectory ? G_FILE_TYPE_DIRECTORY : G_FILE_TYPE_REGULAR;
}
// Null for the root, which has no parent.
GFile* fakeParentLocation(NautilusFileInfo* info) {
  GFile* location = locationOf(info);
  GFile* parent = g_file_get_parent(location);
  g_object_unref(location);
  return parent;
}
NautilusFileInfo* fakeParentInfo(NautilusFileInfo*) { return nullptr; }
// A file without a mount root counts as lying on no mounted volume. Otherwise each call builds a
// new mount, whose reference passes to the caller.
GMount* fakeMount(NautilusFileInfo* info) {
  const auto& root = fileOf(info).mountRoot;
  if (!root) return nullptr;
  auto* mount = reinterpret_cast<FakeMount*>(g_object_new(fakeMountType(), nullptr));
  mount->rootPath = g_strdup(root->c_str());
  return G_MOUNT(mount);
}
gboolean fakeCanWrite(NautilusFileInfo*) { return TRUE; }
char* fakeStringAttribute(NautilusFileInfo*, const char*) { return nullptr; }

// Registers once, like fakeMountType, and fills the interface slots that the module's calls are
// routed through.
GType fakeFileInfoType() {
  static GType type = 0;
  if (type == 0) {
    static const GTypeInfo info = {
        sizeof(FakeFileInfoClass), nullptr, nullptr,
        [](gpointer klass, gpointer) { G_OBJECT_CLASS(klass)->finalize = &fakeFileInfoFinalize; },
        nullptr, nullptr, sizeof(FakeFileInfo), 0, nullptr, nullptr};
    type = g_type_register_static(G_TYPE_OBJECT, "PalvexTestFakeFileInfo", &info, GTypeFlags(0));
    static const GInterfaceInfo fileInfo = {
        [](gpointer iface, gpointer) {
          auto* file = static_cast<NautilusFileInfoInterface*>(iface);
          file->is_gone = &fakeIsGone;
          file->get_name = &fakeName;
          file->get_uri = &fakeURI;
          file->get_parent_uri = &fakeParentURI;
          file->get_uri_scheme = &fakeScheme;
          file->get_mime_type = &fakeMIMEType;
          file->is_mime_type = &fakeIsMIMEType;
          file->is_directory = &fakeIsDirectory;
          file->get_string_attribute = &fakeStringAttribute;
          // The activation URI is the plain URI: the fakes have no links or shortcuts that lead
          // elsewhere.
          file->get_activation_uri = &fakeURI;
          file->get_file_type = &fakeFileType;
          file->get_location = &locationOf;
          file->get_parent_location = &fakeParentLocation;
          file->get_parent_info = &fakeParentInfo;
          file->get_mount = &fakeMount;
          file->can_write = &fakeCanWrite;
        },
        nullptr, nullptr};
    g_type_add_interface_static(type, NAUTILUS_TYPE_FILE_INFO, &fileInfo);
  }
  return type;
}

// Copies the description, so the caller's FakeFile may go away before the returned object, which
// the caller must unref.
NautilusFileInfo* makeFileInfo(const FakeFile& file) {
  auto* info = reinterpret_cast<FakeFileInfo*>(g_object_new(fakeFileInfoType(), nullptr));
  info->file = new FakeFile(file);
  return NAUTILUS_FILE_INFO(info);
}

// ---------------------------------------------------------------------------
// The module, loaded as the file manager loads it.

using InitializeFunction = void (*)(GTypeModule*);
using ListTypesFunction = void (*)(const GType**, int*);

struct HarnessTypeModule {
  GTypeModule parent;
};
struct HarnessTypeModuleClass {
  GTypeModuleClass parent;
};

// Process-wide state set by loadModule. A nonzero providerType marks a completed load.
GModule* loadedLibrary = nullptr;
InitializeFunction initializeModule = nullptr;
ListTypesFunction listTypes = nullptr;
GType providerType = 0;

// Called by g_type_module_use. The module registers its types here, because GObject accepts
// dynamic types only from a module that is in use. initializeModule must be set before.
gboolean harnessModuleLoad(GTypeModule* module) {
  initializeModule(module);
  return TRUE;
}
// Nothing to undo: loadModule never gives up its use of the module.
void harnessModuleUnload(GTypeModule*) {}

// GTypeModule is abstract, so the harness needs this small subclass to supply load and unload.
GType harnessTypeModuleType() {
  static GType type = 0;
  if (type == 0) {
    static const GTypeInfo info = {sizeof(HarnessTypeModuleClass),
                                   nullptr,
                                   nullptr,
                                   [](gpointer klass, gpointer) {
                                     G_TYPE_MODULE_CLASS(klass)->load = &harnessModuleLoad;
                                     G_TYPE_MODULE_CLASS(klass)->unload = &harnessModuleUnload;
                                   },
                                   nullptr,
                                   nullptr,
                                   sizeof(HarnessTypeModule),
                                   0,
                                   nullptr,
                                   nullptr};
    type = g_type_register_static(G_TYPE_TYPE_MODULE, "PalvexTestTypeModule", &info, GTypeFlags(0));
  }
  return type;
}

// Builds the entries depth first and takes over the reference each node holds. The list cells stay
// with the caller, who frees them without touching the items.
void collect(GList* items, std::vector<MenuEntry>& into) {
  for (GList* node = items; node != nullptr; node = node->next) {
    MenuEntry entry;
    entry.item = G_OBJECT(node->data);  // the reference moves into the entry
    char* name = nullptr;
    char* label = nullptr;
    gboolean sensitive = TRUE;
    NautilusMenu* submenu = nullptr;
    // g_object_get returns copies of the strings and a new reference to the submenu, so all three
    // are released below.
    g_object_get(entry.item, "name", &name, "label", &label, "sensitive", &sensitive, "menu", &submenu, nullptr);
    entry.name = name != nullptr ? name : "";
    entry.label = label != nullptr ? label : "";
    entry.sensitive = sensitive;
    g_free(name);
    g_free(label);
    if (submenu != nullptr) {
      GList* children = nautilus_menu_get_items(submenu);  // new references
      collect(children, entry.submenu);
      g_list_free(children);
      g_object_unref(submenu);
    }
    into.push_back(std::move(entry));
  }
}

// Goes through the submenus before their parent. Clearing the pointers and the vector makes a
// second call harmless.
void release(std::vector<MenuEntry>& entries) {
  for (auto& entry : entries) {
    release(entry.submenu);
    if (entry.item != nullptr) g_object_unref(entry.item);
    entry.item = nullptr;
  }
  entries.clear();
}

// Tests an entry before its submenu and goes down before moving on to the next sibling. The result
// points into the given entries and is valid only while they stay in place.
const MenuEntry* findIn(const std::vector<MenuEntry>& entries, const std::function<bool(const MenuEntry&)>& match) {
  for (const auto& entry : entries) {
    if (match(entry)) return &entry;
    if (const auto* found = findIn(entry.submenu, match)) return found;
  }
  return nullptr;
}

// Lists a parent before its children: A holding B, followed by C, gives A, B, C.
void namesIn(const std::vector<MenuEntry>& entries, std::vector<std::string>& names) {
  for (const auto& entry : entries) {
    names.push_back(entry.name);
    namesIn(entry.submenu, names);
  }
}

// ---------------------------------------------------------------------------
// The fake application.

const char* const kApplicationXML =
    "<node>"
    "  <interface name='org.freedesktop.Application'>"
    "    <method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "    <method name='Open'>"
    "      <arg type='as' name='uris' direction='in'/>"
    "      <arg type='a{sv}' name='platform_data' direction='in'/>"
    "    </method>"
    "    <method name='ActivateAction'>"
    "      <arg type='s' name='action_name' direction='in'/>"
    "      <arg type='av' name='parameter' direction='in'/>"
    "      <arg type='a{sv}' name='platform_data' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// Records Open and Activate. ActivateAction is answered too, but leaves no trace in the state.
void applicationMethod(GDBusConnection*, const char*, const char*, const char*, const char* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* state = static_cast<FakeApplicationService::State*>(data);
  if (std::strcmp(method, "Open") == 0) {
    GVariant* uris = g_variant_get_child_value(parameters, 0);
    std::vector<std::string> list;
    gsize count = 0;
    // The array is ours but its strings still belong to uris, so they are copied before uris is
    // released, and only the array is freed.
    const char** strings = g_variant_get_strv(uris, &count);
    for (gsize i = 0; i < count; ++i) list.emplace_back(strings[i]);
    g_free(strings);
    g_variant_unref(uris);
    state->openCalls.push_back(std::move(list));
  } else if (std::strcmp(method, "Activate") == 0) {
    ++state->activateCalls;
  }
  // Every call gets an empty reply, which the dispatcher's finish callbacks take as success.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------

namespace {

std::string uriForPath(const std::string& path) {
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) throw std::invalid_argument("Not an absolute path: " + path);
  std::string text(uri);
  g_free(uri);
  return text;
}

}  // namespace

FakeFile FakeFile::path(const std::string& path, std::string mimeType) {
  FakeFile file;
  file.uri = uriForPath(path);
  file.mimeType = std::move(mimeType);
  return file;
}

// The file manager gives folders without a trailing "/".
FakeFile FakeFile::folder(const std::string& path) {
  FakeFile file;
  file.uri = uriForPath(path);
  file.mimeType = "inode/directory";
  file.isDirectory = true;
  return file;
}

void MenuEntry::activate() const { nautilus_menu_item_activate(NAUTILUS_MENU_ITEM(item)); }

// Takes over the list and its items. Whether the list was null is kept apart from the entries,
// since null is the providers' way of saying no menu.
Menu::Menu(GList* items) : null_(items == nullptr) {
  collect(items, entries_);
  g_list_free(items);
}

Menu::~Menu() { release(entries_); }

// The source is emptied explicitly so that its destructor cannot release the same items again. It
// then reads as no menu.
Menu::Menu(Menu&& other) noexcept : null_(other.null_), entries_(std::move(other.entries_)) {
  other.entries_.clear();
  other.null_ = true;
}

// Releases the items held so far before taking the new ones. Without the self test, assigning a
// menu to itself would drop its own entries.
Menu& Menu::operator=(Menu&& other) noexcept {
  if (this != &other) {
    release(entries_);
    null_ = other.null_;
    entries_ = std::move(other.entries_);
    other.entries_.clear();
    other.null_ = true;
  }
  return *this;
}

// Top level only; allNames goes into the submenus as well.
std::vector<std::string> Menu::names() const {
  std::vector<std::string> names;
  for (const auto& entry : entries_) names.push_back(entry.name);
  return names;
}

std::vector<std::string> Menu::allNames() const {
  std::vector<std::string> names;
  namesIn(entries_, names);
  return names;
}

const MenuEntry* Menu::findOrNull(const std::string& name) const {
  return findIn(entries_, [&](const MenuEntry& entry) { return entry.name == name; });
}

// Throws when the name is absent, so a test may use the result without a null check.
const MenuEntry& Menu::find(const std::string& name) const {
  if (const auto* entry = findOrNull(name)) return *entry;
  throw std::runtime_error("No menu entry named " + name);
}

// A leaf is an entry whose submenu list is empty. A parent whose name has the prefix is passed
// over, but its children are still searched.
const MenuEntry* Menu::firstLeafWithPrefix(const std::string& prefix) const {
  return findIn(entries_,
                [&](const MenuEntry& entry) { return entry.submenu.empty() && entry.name.starts_with(prefix); });
}

const char* modulePath() { return PALVEX_NAUTILUS_MODULE_PATH; }

// Works once per process; later calls return at the first test. The order matters: the entry
// points are resolved first, using the type module then runs the initializer, and only after that
// does the module have types to list.
void loadModule() {
  if (providerType != 0) return;
  // Local binding keeps the module's symbols from satisfying lookups by libraries loaded later.
  loadedLibrary = g_module_open(modulePath(), GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
  if (loadedLibrary == nullptr) throw std::runtime_error(std::string("Cannot load the module: ") + g_module_error());
  gpointer initialize = nullptr;
  gpointer list = nullptr;
  if (!g_module_symbol(loadedLibrary, "nautilus_module_initialize", &initialize) ||
      !g_module_symbol(loadedLibrary, "nautilus_module_list_types", &list)) {
    throw std::runtime_error("The module lacks its entry points");
  }
  initializeModule = reinterpret_cast<InitializeFunction>(initialize);
  listTypes = reinterpret_cast<ListTypesFunction>(list);
  GTypeModule* typeModule = G_TYPE_MODULE(g_object_new(harnessTypeModuleType(), nullptr));
  g_type_module_set_name(typeModule, modulePath());
  // In use for the rest of the process, like the file manager's modules.
  if (!g_type_module_use(typeModule)) throw std::runtime_error("The type module did not load");
  const GType* types = nullptr;
  int count = 0;
  listTypes(&types, &count);
  for (int i = 0; i < count; ++i) {
    // Picks the menu provider by its interface, so the harness does not depend on the type's name.
    if (g_type_is_a(types[i], NAUTILUS_TYPE_MENU_PROVIDER)) providerType = types[i];
  }
  if (providerType == 0) throw std::runtime_error("The module lists no menu provider");
}

Provider::Provider() {
  loadModule();
  provider_ = G_OBJECT(g_object_new(providerType, nullptr));
  // The handler gets the address of itemsUpdated_ and adds one per signal, so this object must
  // stay at its address while connected. The plus sign turns the lambda into the plain function
  // pointer that G_CALLBACK needs.
  g_signal_connect(provider_, "items-updated",
                   G_CALLBACK(+[](NautilusMenuProvider*, gpointer count) { ++*static_cast<int*>(count); }),
                   &itemsUpdated_);
}

// If this is the last reference, the module's finalize runs and deletes the extension.
Provider::~Provider() { g_object_unref(provider_); }

// Prepending and reversing once keeps the order of files without walking the list for each append.
// The caller frees the result with freeFileInfos.
GList* Provider::makeFileInfos(const std::vector<FakeFile>& files) {
  GList* infos = nullptr;
  for (const auto& file : files) infos = g_list_prepend(infos, makeFileInfo(file));
  return g_list_reverse(infos);
}

void Provider::freeFileInfos(GList* infos) { g_list_free_full(infos, g_object_unref); }

// The returned list is the caller's, to be released with freeItems or handed to a Menu, but not
// both.
GList* Provider::rawFileItems(GList* fileInfos) const {
  return nautilus_menu_provider_get_file_items(NAUTILUS_MENU_PROVIDER(provider_), fileInfos);
}

void Provider::freeItems(GList* items) { g_list_free_full(items, g_object_unref); }

// The file infos are released before the menu is returned, so an entry activated later works only
// if it kept what it needs from them.
Menu Provider::fileItems(const std::vector<FakeFile>& files) const {
  GList* infos = makeFileInfos(files);
  Menu menu(rawFileItems(infos));
  freeFileInfos(infos);
  return menu;
}

Menu Provider::backgroundItems(const FakeFile& folder) const {
  NautilusFileInfo* info = makeFileInfo(folder);
  Menu menu(nautilus_menu_provider_get_background_items(NAUTILUS_MENU_PROVIDER(provider_), info));
  g_object_unref(info);
  return menu;
}

// Asks done before looking at the clock, so a condition that already holds succeeds even with a
// timeout of 0. Iterating without blocking keeps the deadline in force when no event arrives, and
// the 1 ms sleep avoids a busy loop.
bool iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// Always runs for the full duration, which suits checks that something does not happen.
void iterateFor(std::chrono::milliseconds duration) {
  iterateUntil([] { return false; }, duration);
}

FakeApplicationService::FakeApplicationService() {
  GError* error = nullptr;
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) throw std::runtime_error(std::string("No session bus: ") + error->message);
  // A connection of its own, not the shared one from g_bus_get that the module uses, so calls
  // really travel over the bus between two peers. The second flag makes it register with the bus,
  // without which it could not own a name.
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (connection_ == nullptr) throw std::runtime_error(std::string("No connection: ") + error->message);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kApplicationXML, &error);
  static const GDBusInterfaceVTable vtable = {&applicationMethod, nullptr, nullptr, {}};
  // The object is registered before the name is requested, so a caller that sees the name also
  // finds the object.
  registration_ = g_dbus_connection_register_object(connection_, "/com/tomsel/palvex", node->interfaces[0], &vtable,
                                                    &state_, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (registration_ == 0) throw std::runtime_error(std::string("Cannot register: ") + error->message);
  // Without queueing, a name that is already taken reports nameLost promptly instead of leaving
  // the request waiting for its owner to leave.
  ownership_ = g_bus_own_name_on_connection(
      connection_, "com.tomsel.palvex", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const char*, gpointer data) {
        static_cast<State*>(data)->nameAcquired = true;
      },
      [](GDBusConnection*, const char*, gpointer data) { static_cast<State*>(data)->nameLost = true; }, &state_,
      nullptr);
  // The answer arrives as a callback on the main context, so it has to be iterated here. Either
  // flag ends the wait, but only nameAcquired is success.
  if (!iterateUntil([this] { return state_.nameAcquired || state_.nameLost; }) || !state_.nameAcquired)
    throw std::runtime_error("The fake application did not get its bus name");
}

// Gives up the name first, so new callers stop finding the service before its object and
// connection go away.
FakeApplicationService::~FakeApplicationService() {
  if (ownership_ != 0) g_bus_unown_name(ownership_);
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
  if (connection_ != nullptr) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
}

StderrCapture::StderrCapture() {
  // Text buffered before the capture must still reach the original stderr.
  std::fflush(stderr);
  // mkstemp replaces the six X characters in place, hence the writable string. The name is removed
  // right after opening; the file lives on through its descriptors and disappears when they close.
  std::string name = std::string(g_get_tmp_dir()) + "/palvex-stderr-XXXXXX";
  file_ = ::mkstemp(name.data());
  if (file_ < 0) throw std::runtime_error("Cannot capture stderr");
  ::unlink(name.c_str());
  // Keeps the original stderr open under another descriptor, so the destructor can put it back.
  saved_ = ::dup(STDERR_FILENO);
  ::dup2(file_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
  // Flushed before switching back, so that pending text ends up in the capture and not on the
  // restored stderr.
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  ::close(file_);
}

// Can be called repeatedly during a capture and returns everything written since it began.
std::string StderrCapture::text() const {
  std::fflush(stderr);
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    // stderr and file_ share one file offset after dup2, so a plain read would move the place of
    // the next write; pread leaves it alone. A text of 5000 bytes arrives as 4096, then 904, then
    // 0, which ends the loop.
    const ssize_t n = ::pread(file_, buffer, sizeof buffer, offset);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  return text;
}

// Reads the process's resident memory from Linux's status file, and gives -1 when the file or the
// entry is missing.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The prefix is 6 characters long; stol skips the blanks after it and stops at the unit, so
    // "VmRSS:   1234 kB" gives 1234.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace palvex::extension_testing
