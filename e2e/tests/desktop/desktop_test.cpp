// The assembled program on a desktop, used the way a user uses it: the real
// file manager on an X server of the test's own with a window manager, the
// module installed the way ./scripts/run installs it, the built program in
// the background, and clicks and keys through xdotool. What the program did
// is read from files: the results it stores, the files it changes and its
// log. Every test skips, saying why, when no X server can start.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/DesktopSession.hpp"
#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/core/channel/RequestQueue.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/core/menu/MenuConfiguration.hpp"
#include "palvex/pipeline/ActionOutcome.hpp"
#include "palvex/platform/ApplicationBus.hpp"
#include "palvex/stores/ConfigurationPublisher.hpp"
#include "palvex/stores/FavoriteLocationsStore.hpp"
#include "palvex/stores/LoginItem.hpp"
#include "palvex/stores/SettingsStore.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/UniqueFd.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/testing/ProgramBus.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using e2e::desktopLimit;

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef PALVEX_INSTRUMENTED_MODULE
    GTEST_SKIP() << "the file manager cannot load a module built with the sanitizers";
#endif
    testing::useProgramBus(PALVEX_TEST_SERVICES_DIR);
    if (const auto reason = desktop.start()) GTEST_SKIP() << "no X server could start: " << *reason;
  }

  void TearDown() override {
    if (HasFailure() && !desktop.display().empty()) {
      desktop.screenshot(std::string("e2e-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
  }

  fs::path container() const { return home.dataHome() / std::string(AppGroup::identifier); }

  // Menus with only `actions` on for `scene` (in their default order), so
  // that the file manager's menu ends in a known order.
  void menusWithOnly(const std::set<std::string>& actions, const MenuScene& scene) const {
    MenuConfiguration menus = DefaultMenuConfiguration::make();
    const auto groups = menus.groups(scene);
    for (const auto& group : groups) {
      for (const auto& placement : group.placements) {
        menus.setEnabled(actions.contains(placement.id().rawValue()), placement.id(), scene);
      }
    }
    createDirectories(container() / "config", 0700);
    writeFileAtomically(container() / "config" / "menu-configuration.json", dumpPretty(Json(menus)));
  }

  // The program (with `extra` over its environment), then the file manager
  // on `folder` with the installed module.
  void open(const fs::path& folder, const std::map<std::string, std::string>& extra = {}) {
    desktop.startProgram(extra);
    desktop.openFileManager(desktop.installModule(), folder);
  }

  // Right-clicks the first item of the file manager's folder and clicks the
  // entry `fromTheEnd` places above the menu's last one ("Properties"): the
  // file manager puts the module's entries right above it, after a separator.
  // Clicked, not typed: keys typed while the menu is still taking the
  // keyboard would be lost.
  void chooseFromMenu(int fromTheEnd) {
    const auto menu = desktop.openContextMenu(kFirstItem.first, kFirstItem.second);
    ASSERT_TRUE(menu) << "no menu opened";
    // The menu shows its first frame before its separators and grows once
    // they come: its entries are where they stay once the separator above
    // its last entry is drawn.
    std::optional<e2e::WindowGeometry> frame;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          frame = desktop.geometry(*menu);
          return frame && desktop.lineDrawnAt(frame->x + frame->width / 2 - 10,
                                              frame->y + frame->height - kLastEntryFromTheBottom - 24, 20, 6);
        },
        desktopLimit))
        << "the menu never settled";
    const int properties = frame->y + frame->height - kLastEntryFromTheBottom;
    desktop.click(frame->x + frame->width / 2, properties - kSeparatorAndEntry - kEntryHeight * (fromTheEnd - 1));
  }

  // The result stored for the next request, once it is.
  std::optional<ActionResult> nextResult() {
    std::optional<fs::path> stored;
    testing::waitUntil(
        [&] {
          for (const auto& name : testing::namesIn(container() / "results")) {
            if (name.ends_with(".json") && !seen_.contains(name)) stored = container() / "results" / name;
          }
          return stored.has_value();
        },
        desktopLimit);
    if (!stored) return std::nullopt;
    seen_.insert(stored->filename().string());
    return decodeResult(testing::readFile(*stored));
  }

  // Strips the metadata of a new picture through the file manager's menu,
  // the program started with `extra` over its environment, and answers the
  // output-mode question with `keys`: Continue, which keeps both.
  void keepBothFromTheKeyboard(const std::map<std::string, std::string>& extra, const std::vector<std::string>& keys) {
    const fs::path folder = home.home() / "Pictures";
    fs::create_directories(folder);
    const fs::path picture = folder / "photo.png";
    desktop.makePicture(picture);
    const std::string before = testing::readFile(picture);
    menusWithOnly({"image.stripMetadata"}, MenuScene::file(FileKind::image, SelectionMode::single));
    open(folder, extra);

    chooseFromMenu(1);
    const auto question = programWindow();
    ASSERT_TRUE(question) << "no question";
    ASSERT_TRUE(desktop.waitForFocus(*question)) << "the question never has the keyboard";
    desktop.keys(keys);
    const auto result = nextResult();
    ASSERT_TRUE(result) << desktop.program().output();
    EXPECT_TRUE(result->failures.empty());
    ASSERT_EQ(result->outputURLs.size(), 1u);
    const fs::path written = result->outputURLs[0].path();
    EXPECT_NE(written, picture);
    EXPECT_EQ(written.parent_path(), folder);
    EXPECT_TRUE(fs::exists(written));
    EXPECT_EQ(testing::readFile(picture), before) << "Continue keeps both";
  }

  static std::string noticeLine(const std::string& text) { return "Notice shown: " + text; }

  // The program's one window (a toast or a question), once it shows one.
  // A window can be mapped a moment before another is unmapped (a toast
  // going while a prompt comes), so this waits for the one to be alone.
  std::optional<std::string> programWindow() {
    std::vector<std::string> windows;
    testing::waitUntil([&] { return (windows = desktop.visibleWindowsOf(desktop.program().pid())).size() == 1; },
                       desktopLimit);
    if (windows.size() != 1) {
      ADD_FAILURE() << windows.size() << " windows of the program are visible, not one";
      return std::nullopt;
    }
    return windows.front();
  }

  // Whether the program's toast has gone.
  bool toastGone() {
    return testing::waitUntil([&] { return desktop.visibleWindowsOf(desktop.program().pid()).empty(); },
                              desktopLimit);
  }

  // The first item of the icon grid in the file manager's window, right of
  // the sidebar.
  static constexpr std::pair<int, int> kFirstItem{336, 125};
  // From the toast window's right edge into its Undo button: the shadow's
  // margin, the capsule's padding and a little into the button.
  static constexpr int kUndoFromTheRight = 20 + 14 + 12;
  // The file manager's menu: the middle of its last entry above its window's
  // bottom edge (the shadow's margin and half an entry), the height of an
  // entry, and that of an entry with the separator above the last one.
  static constexpr int kLastEntryFromTheBottom = 49;
  static constexpr int kEntryHeight = 32;
  static constexpr int kSeparatorAndEntry = 45;
  static constexpr const char* kModuleName = "libpalvex-nautilus.so";
  static constexpr const char* kExtensionID = "com.tomsel.palvex.finder";

  testing::ScopedHome home;
  testing::TempDir scratch;
  e2e::DesktopSession desktop{home, scratch.path()};
  std::set<std::string> seen_;
};

TEST_F(DesktopTest, ARightClickRunsTheActionStoresItsResultAndShowsItsToast) {
  const fs::path folder = home.home() / "Docs";
  fs::create_directories(folder);
  testing::writeFile(folder / "notes.txt", "hello");
  menusWithOnly({"file.copyPath"}, MenuScene::file(FileKind::generic, SelectionMode::single));
  open(folder);

  chooseFromMenu(1);  // Copy Path, our only entry
  const auto result = nextResult();
  ASSERT_TRUE(result) << desktop.program().output();
  ASSERT_EQ(result->succeeded.size(), 1u);
  EXPECT_EQ(fs::path(result->succeeded[0].path()), folder / "notes.txt");
  EXPECT_TRUE(desktop.program().waitForOutput(noticeLine(ActionFeedback::success("feedback.copiedPath", 1).mainLine()), desktopLimit))
      << desktop.program().output();
}

// The toast window is made once and reused: after a plain toast, which lets
// clicks through, a toast's Undo still takes the click.
TEST_F(DesktopTest, UndoOnAToastAfterAPlainToastPutsTheItemsBack) {
  const fs::path folder = home.home() / "Docs";
  fs::create_directories(folder);
  testing::writeFile(folder / "a.txt", "a");
  testing::writeFile(folder / "b.txt", "b");
  menusWithOnly({"file.copyPath", "file.trash"}, MenuScene::file(FileKind::generic, SelectionMode::multiple));
  open(folder);

  // Both items, then Copy Path: a plain toast, which goes by itself.
  ASSERT_TRUE(desktop.waitUntilDrawn(kFirstItem.first, kFirstItem.second));
  const auto frame = desktop.geometry(desktop.fileManagerWindow());
  ASSERT_TRUE(frame);
  desktop.click(frame->x + kFirstItem.first, frame->y + kFirstItem.second);
  desktop.keys({"ctrl+a"});
  chooseFromMenu(2);
  ASSERT_TRUE(nextResult()) << desktop.program().output();
  ASSERT_TRUE(desktop.program().waitForOutput(noticeLine(ActionFeedback::success("feedback.copiedPath", 2).mainLine()), desktopLimit))
      << desktop.program().output();
  ASSERT_TRUE(toastGone());

  // Move to Trash, confirmed from the keyboard (Return never confirms a
  // removal): a toast with Undo.
  chooseFromMenu(1);
  const auto confirmation = programWindow();
  ASSERT_TRUE(confirmation) << "no confirmation";
  ASSERT_TRUE(desktop.waitForFocus(*confirmation)) << "the confirmation never has the keyboard";
  desktop.keys({"shift+Tab", "space"});
  const auto trashed = nextResult();
  ASSERT_TRUE(trashed) << desktop.program().output();
  EXPECT_EQ(trashed->succeeded.size(), 2u);
  ASSERT_FALSE(fs::exists(folder / "a.txt"));
  ASSERT_TRUE(desktop.program().waitForOutput(noticeLine(ActionFeedback::success("feedback.trashed", 2).mainLine()),
                                              desktopLimit))
      << desktop.program().output();
  const auto toast = programWindow();
  ASSERT_TRUE(toast);
  const auto capsule = desktop.geometry(*toast);
  ASSERT_TRUE(capsule);
  // Undo is the capsule's last part: inside its right edge, past the shadow.
  desktop.click(capsule->x + capsule->width - kUndoFromTheRight, capsule->y + capsule->height / 2);
  EXPECT_TRUE(testing::waitUntil([&] { return fs::exists(folder / "a.txt") && fs::exists(folder / "b.txt"); },
                                 desktopLimit))
      << "Undo did not put the items back";
}

// The module installed the way ./scripts/run installs it and loaded by the
// running file manager: what the program asks palvex-extctl says it is on,
// with no stale copy.
TEST_F(DesktopTest, TheInstalledModuleIsReportedOnWhileTheFileManagerRunsIt) {
  const fs::path folder = home.home() / "Docs";
  fs::create_directories(folder);
  open(folder);
  const std::string maps = "/proc/" + std::to_string(desktop.fileManagerPid()) + "/maps";
  ASSERT_TRUE(testing::waitUntil([&] { return testing::readFile(maps).find(kModuleName) != std::string::npos; },
                                 desktopLimit))
      << "the file manager has not loaded the module";

  const std::string id(kExtensionID);
  EXPECT_EQ(desktop.runBesideFileManager(PALVEX_EXTCTL, {"-e", "use", "-i", id}).first, 0);
  const auto [status, listing] = desktop.runBesideFileManager(PALVEX_EXTCTL, {"-m", "-v", "-i", id});
  EXPECT_EQ(status, 0);
  // What it says of this desktop's file manager and of the installed module;
  // any other Files on the computer is none of this test's business.
  std::vector<std::string> lines;
  std::istringstream all(listing);
  for (std::string line; std::getline(all, line);) {
    const std::string pid = line.substr(line.find('\t') + 1, line.find('\t', line.find('\t') + 1) - line.find('\t') - 1);
    if (pid == "-" || pid == std::to_string(desktop.fileManagerPid())) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 1u) << listing;
  EXPECT_EQ(lines[0].front(), '+');
  EXPECT_TRUE(lines[0].ends_with("\t" + (fs::path(PALVEX_NAUTILUS_EXTENSION_DIR) / kModuleName).string())) << lines[0];
}

// What the program tells of the extension follows the module file in the
// folder it looks in and what this desktop's file manager has loaded: not
// installed, installed but not loaded (a copy that is not the file the file
// manager mapped), on (the very file it mapped). The window polls the state
// while it shows, and logs each change.
TEST_F(DesktopTest, TheProgramTellsTheThreeStatesOfTheExtension) {
  const fs::path folder = home.home() / "Docs";
  fs::create_directories(folder);
  const fs::path staged = desktop.installModule();
  // The program's extension folder, on the file system of the staged one.
  const fs::path ours = home.home() / "extensions";
  fs::create_directories(ours);
  desktop.startProgram({{"PALVEX_NAUTILUS_EXTDIR", ours.string()}});
  desktop.openFileManager(staged, folder);
  const std::string maps = "/proc/" + std::to_string(desktop.fileManagerPid()) + "/maps";
  ASSERT_TRUE(testing::waitUntil([&] { return testing::readFile(maps).find(kModuleName) != std::string::npos; },
                                 desktopLimit))
      << "the file manager has not loaded the module";
  RemoteApplication().activate(std::chrono::seconds(10));
  ASSERT_TRUE(testing::waitUntil([&] { return !desktop.visibleWindowsOf(desktop.program().pid()).empty(); },
                                 desktopLimit))
      << "the window did not open: " << desktop.program().output();
  desktop.screenshot("e2e-extension-notInstalled");

  fs::copy_file(staged / kModuleName, ours / kModuleName);
  EXPECT_TRUE(desktop.program().waitForOutput("Files extension: installedNotLoaded", desktopLimit))
      << desktop.program().output();
  desktop.screenshot("e2e-extension-installedNotLoaded");

  fs::create_hard_link(staged / kModuleName, ours / "loaded.so");
  fs::rename(ours / "loaded.so", ours / kModuleName);
  EXPECT_TRUE(desktop.program().waitForOutput("Files extension: on", desktopLimit)) << desktop.program().output();
  desktop.screenshot("e2e-extension-on");

  fs::remove(ours / kModuleName);
  EXPECT_TRUE(desktop.program().waitForOutput("Files extension: notInstalled", desktopLimit))
      << desktop.program().output();
}

// The output-mode question opens over the file manager and takes Return
// for its default button, Continue, as it opens: keep both.
TEST_F(DesktopTest, TheOutputModeQuestionTakesReturnAsItOpens) { keepBothFromTheKeyboard({}, {"Return"}); }

// On a GNOME desktop, whose theme lets Return press a focused button, Return
// on the question's "remember" box still takes Continue: keep both, this time
// only.
TEST_F(DesktopTest, ReturnOnTheRememberBoxTakesContinueOnAGnomeDesktop) {
  keepBothFromTheKeyboard({{"XDG_CURRENT_DESKTOP", "GNOME"}}, {"Tab", "Return"});  // the first row, then "remember"
  const SettingsStore settings(FileURL::path(container().string(), true), std::make_shared<ConfigurationPublisher>(),
                               std::make_shared<InMemoryLoginItem>());
  EXPECT_EQ(settings.settings().outputPolicy, OutputPolicy::ask) << "the choice was remembered";
}

// A write lease on a file for the life of the object: whoever opens the file
// waits in that open until the lease is let go (or the kernel's break time,
// 45 s, passes), so a program that opens it stops at a point the test sees
// without any timing. The lease's break signal is ignored meanwhile.
class OpenBarrier {
 public:
  explicit OpenBarrier(const fs::path& file) : file_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    previous_ = ::signal(SIGIO, SIG_IGN);
    taken_ = file_ && ::fcntl(file_.get(), F_SETLEASE, F_WRLCK) == 0;
  }
  ~OpenBarrier() {
    if (file_) ::fcntl(file_.get(), F_SETLEASE, F_UNLCK);
    file_.reset();
    ::signal(SIGIO, previous_);
  }
  OpenBarrier(const OpenBarrier&) = delete;
  OpenBarrier& operator=(const OpenBarrier&) = delete;

  bool taken() const { return taken_; }
  // Someone waits in an open of the file.
  bool reached() const { return ::fcntl(file_.get(), F_GETLEASE) != F_WRLCK; }

 private:
  UniqueFd file_;
  sighandler_t previous_ = SIG_DFL;
  bool taken_ = false;
};

// The program killed in the middle of a copy that replaces a folder of the
// same name, as the module asks for it, and started again: the user's folder
// is back under its name before anything runs, nothing hidden is left, and
// the toast says which action was interrupted. The copy is stopped where it
// opens a file of the source, after the old folder was set aside and the
// copy begun in a hidden scratch folder: the moment a kill loses most.
TEST_F(DesktopTest, AStartAfterAKillPutsTheUsersFolderBackAndSaysWhatWasInterrupted) {
  const fs::path source = home.home() / "Camera" / "Album";
  const fs::path destination = home.home() / "Pictures";
  fs::create_directories(source);
  fs::create_directories(destination / "Album");
  testing::writeFile(source / "a.jpg", "new a");
  testing::writeFile(source / "b.jpg", "new b");
  testing::writeFile(destination / "Album" / "a.jpg", "the user's a");
  // Copies replace without asking; the destination is a favourite.
  UUID favourite;
  {
    auto publisher = std::make_shared<ConfigurationPublisher>();
    const FileURL url = FileURL::path(container().string(), true);
    SettingsStore settings(url, publisher, std::make_shared<InMemoryLoginItem>());
    settings.update([](AppSettings& value) { value.conflictPolicy = ConflictPolicy::replace; });
    FavoriteLocationsStore favourites(url, publisher);
    favourites.add(FileURL::path(destination.string(), true));
    for (const auto& location : favourites.locations()) {
      if (location.fallbackPath == destination.string()) favourite = location.id;
    }
  }
  desktop.startProgram();

  ActionRequest request;
  request.id = UUID::random();
  request.actionID = ActionID("file.copyTo");
  request.context = PalvexContext::folder(FileURL::path(source.string(), true));
  request.parameter = InvocationParameter::location(favourite);
  request.createdAt = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  request.sourceVersion = "test";
  {
    const OpenBarrier barrier(source / "b.jpg");
    // Every local file system takes leases; a network or layered one may not.
    if (!barrier.taken()) GTEST_SKIP() << "the test folder's file system refuses a lease: " << std::strerror(errno);
    RequestQueue(FileURL::path(container().string(), true)).enqueue(request);
    RemoteApplication().open({IPCContracts::requestURL(request.id)}, std::chrono::seconds(10));
    ASSERT_TRUE(testing::waitUntil(
        [&] { return barrier.reached() && !fs::exists(destination / "Album"); }, desktopLimit))
        << desktop.program().output();
    std::set<std::string> hidden;
    for (const auto& name : testing::namesIn(destination)) hidden.insert(name.substr(0, name.find('-', 8)));
    ASSERT_EQ(hidden, (std::set<std::string>{".palvex-replace", ".palvex-tmp"}));
    ::kill(desktop.program().pid(), SIGKILL);
    ASSERT_TRUE(desktop.program().waitForExit().has_value());
  }

  desktop.startProgram();
  const ActionDefinition* copy = ActionRegistry::builtIn().find(request.actionID);
  ASSERT_NE(copy, nullptr);
  const std::string notice =
      ActionFeedback::error(L10n::format("feedback.interrupted %@", L10n::string(copy->nameKey))).mainLine();
  ASSERT_TRUE(desktop.program().waitForOutput(noticeLine(notice), desktopLimit)) << desktop.program().output();
  EXPECT_EQ(testing::namesIn(destination), (std::set<std::string>{"Album"}));
  EXPECT_EQ(testing::namesIn(destination / "Album"), (std::set<std::string>{"a.jpg"}));
  EXPECT_EQ(testing::readFile(destination / "Album" / "a.jpg"), "the user's a");
  EXPECT_EQ(testing::namesIn(source), (std::set<std::string>{"a.jpg", "b.jpg"}));
  const auto result = nextResult();
  ASSERT_TRUE(result) << desktop.program().output();
  ASSERT_EQ(result->failures.size(), 1u);
  EXPECT_EQ(result->failures[0].reason, L10n::string("error.interrupted"));
  const auto toast = programWindow();
  ASSERT_TRUE(toast) << "the notice shows no window";
  desktop.screenshot("e2e-interrupted-notice");
}

}  // namespace
}  // namespace palvex
