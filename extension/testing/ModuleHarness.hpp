#pragma once

// Drives the built file-manager module the way the file manager does: loads
// it with GModule, registers its types through a type module, creates its
// menu provider, and hands it fake file-info objects. Menus come back as
// plain trees whose entries can be activated. Also: a fake application on
// the session bus, a main-loop pump and a capture of standard error.
// No test framework here: the benchmark uses it too.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <glib-object.h>

namespace palvex::extension_testing {

// What the fake file manager knows of one item.
struct FakeFile {
  std::string uri;
  std::string mimeType = "application/octet-stream";
  bool isDirectory = false;
  // The root path of the mount the file manager reports for the item (it
  // does so for volume roots); none: no mount.
  std::optional<std::string> mountRoot;

  // A "file:" item for an absolute path.
  static FakeFile path(const std::string& path, std::string mimeType = "application/octet-stream");
  static FakeFile folder(const std::string& path);
};

// One menu entry as the module built it.
struct MenuEntry {
  std::string name;   // the item's name, unique within the menu
  std::string label;
  bool sensitive = true;
  std::vector<MenuEntry> submenu;
  GObject* item = nullptr;  // the NautilusMenuItem; owned by the Menu

  void activate() const;
};

// The module's answer: no menu, or top-level entries.
class Menu {
 public:
  Menu() = default;
  explicit Menu(GList* items);  // takes the list and its references
  ~Menu();
  Menu(Menu&& other) noexcept;
  Menu& operator=(Menu&& other) noexcept;
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  bool isNull() const { return null_; }
  const std::vector<MenuEntry>& entries() const { return entries_; }
  // Top-level names in order.
  std::vector<std::string> names() const;
  // Every entry's name, submenus included, depth first.
  std::vector<std::string> allNames() const;
  // The entry with this name anywhere in the tree; throws when there is none.
  const MenuEntry& find(const std::string& name) const;
  const MenuEntry* findOrNull(const std::string& name) const;
  bool contains(const std::string& name) const { return findOrNull(name) != nullptr; }
  // The first entry anywhere whose name starts with `prefix` and that has no submenu.
  const MenuEntry* firstLeafWithPrefix(const std::string& prefix) const;

 private:
  bool null_ = true;
  std::vector<MenuEntry> entries_;
};

// One instance of the module's menu provider. Create it after the test has
// set HOME and the XDG folders: it reads the container then.
class Provider {
 public:
  Provider();
  ~Provider();
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;

  Menu fileItems(const std::vector<FakeFile>& files) const;
  Menu backgroundItems(const FakeFile& folder) const;

  // How often the provider has told the file manager that its items changed
  // (the "items-updated" signal), which makes it ask again for the menus of
  // the selection it shows.
  int itemsUpdated() const { return itemsUpdated_; }

  // The raw calls, for timing: the caller frees the result with freeItems.
  GList* rawFileItems(GList* fileInfos) const;
  static void freeItems(GList* items);
  // New file-info objects (full references) for `files`, and their release.
  static GList* makeFileInfos(const std::vector<FakeFile>& files);
  static void freeFileInfos(GList* infos);

 private:
  GObject* provider_ = nullptr;
  int itemsUpdated_ = 0;
};

// The path of the module under test.
const char* modulePath();
// Loads the module and registers its types, once per process.
void loadModule();

// Runs the default main context until `done` or the time is up; true when done.
bool iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Runs the default main context for a while.
void iterateFor(std::chrono::milliseconds duration);

// The application on the session bus: owns "com.tomsel.palvex" and answers
// org.freedesktop.Application at "/com/tomsel/palvex", on its own connection.
class FakeApplicationService {
 public:
  FakeApplicationService();
  ~FakeApplicationService();
  FakeApplicationService(const FakeApplicationService&) = delete;
  FakeApplicationService& operator=(const FakeApplicationService&) = delete;

  // The URI lists of every Open call so far.
  const std::vector<std::vector<std::string>>& openCalls() const { return state_.openCalls; }
  int activateCalls() const { return state_.activateCalls; }

  struct State {
    std::vector<std::vector<std::string>> openCalls;
    int activateCalls = 0;
    bool nameAcquired = false;
    bool nameLost = false;
  };

 private:
  State state_;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  guint ownership_ = 0;
};

// Everything written to standard error while alive (the module's log lines
// go there when PALVEX_LOG_STDERR is "1").
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string text() const;
  bool contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }

 private:
  int saved_ = -1;
  int file_ = -1;
};

// The resident set size of this process in kibibytes (VmRSS).
long residentKiB();

}  // namespace palvex::extension_testing
