// The companion hand-offs on a desktop without the companions (as on every
// Linux desktop): each request reaches the registry, which finds no
// companion, so its product page opens and the not-installed notice shows as
// a success. Also what each executor refuses before it asks the registry.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/apps/EditWithGlimletExecutor.hpp"
#include "palvex/executors/apps/JoinWithBundletExecutor.hpp"
#include "palvex/executors/apps/OpenWithBundletExecutor.hpp"
#include "palvex/executors/apps/ProtectWithLockwellExecutor.hpp"
#include "palvex/executors/apps/ScreenshotExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/LiveCompanionLocator.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using testing::errorOf;

// A desktop on which no companion is installed; it records the addresses
// opened with the default handler (the product pages) and anything else it
// is asked to open or start.
class DesktopWithoutCompanions final : public CompanionLocating {
 public:
  // Holds one entry per call, in call order, from all three ways of opening: a bare address, an
  // address followed by " with " and the application's path, or "start " and a path. An empty list
  // therefore shows that none of them was called.
  std::vector<std::string> opened;

  // Having no location for any companion is what leads the registry to the not-installed result
  // the first test expects.
  std::optional<FileURL> installedURL(CompanionApp) override { return std::nullopt; }
  std::optional<std::string> installedVersion(CompanionApp) override { return std::nullopt; }
  void open(const std::string& url, const FileURL& withApplicationAt) override {
    opened.push_back(url + " with " + withApplicationAt.path());
  }
  void open(const std::string& url) override { opened.push_back(url); }
  void openApplication(const FileURL& at) override { opened.push_back("start " + at.path()); }
};

FileURL url(const fs::path& path, bool isDirectory = false) { return FileURL::path(path.string(), isDirectory); }

class CompanionExecutorsTest : public ::testing::Test {
 protected:
  // Declared first, so it is constructed before the other members and destroyed after them, and
  // covers SetUp as well as the test body.
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  std::shared_ptr<DesktopWithoutCompanions> desktop = std::make_shared<DesktopWithoutCompanions>();
  // Must follow desktop, because members are initialised in declaration order and the registry is
  // built from that pointer. The fixture keeps its own share so that tests can read what was
  // recorded.
  CompanionAppRegistry registry{desktop};
  testing::TestContext doubles;

  // Provides the three kinds of input that protecting has to tell apart: an application entry, an
  // ordinary file and a folder.
  void SetUp() override {
    testing::writeFile(dir / "notes.desktop", "[Desktop Entry]\nType=Application\nName=Notes\nExec=true\n");
    testing::writeFile(dir / "plain.txt", "text");
    fs::create_directories(dir / "Folder");
  }

  // Gives every request a fresh random identifier, which the outcome must carry back. File kind
  // and selection mode are fixed, as the executors tested here read just the inputs, the parameter
  // and the identifier.
  static ActionRequest request(std::vector<FileURL> files, std::optional<InvocationParameter> parameter) {
    ActionRequest request;
    request.id = UUID::random();
    request.context = PalvexContext::files(std::move(files), FileKind::generic, SelectionMode::multiple);
    request.parameter = std::move(parameter);
    return request;
  }
};

TEST_F(CompanionExecutorsTest, AMissingCompanionFailsTheItemsAndSaysPlainlyThatNothingWasDone) {
  // SetUp creates neither image, which is enough because the executor passes the URL on without
  // looking at the file. The entry notes.desktop does exist, since protecting must obtain an
  // application identifier from it.
  const FileURL a = url(dir / "a.png");
  const FileURL b = url(dir / "b.png");
  const FileURL notes = url(dir / "notes.desktop");
  const struct {
    const char* what;
    std::shared_ptr<const ActionExecutor> executor;
    ActionRequest request;
    // The inputs expected among the failures, which can be fewer than those requested: none for a
    // screenshot although two files are selected, and just a.png when three images are.
    std::vector<FileURL> handedOver;
    std::string key;
    CompanionApp companion;
  } cases[] = {
      {"a screenshot without an option",
       std::make_shared<ScreenshotExecutor>("extensions.screenshot", registry),
       request({a, b}, std::nullopt),
       {},
       "companion.glimlet.notInstalled",
       CompanionApp::glimlet},
      {"a screenshot with the option \"ocr\"",
       std::make_shared<ScreenshotExecutor>("extensions.screenshot", registry),
       request({}, InvocationParameter::option("ocr")),
       {},
       "companion.glimlet.notInstalled",
       CompanionApp::glimlet},
      {"editing three images hands over the first",
       std::make_shared<EditWithGlimletExecutor>("image.editWithGlimlet", registry),
       request({a, b, url(dir / "c.png")}, std::nullopt),
       {a},
       "companion.glimlet.notInstalled",
       CompanionApp::glimlet},
      {"opening an archive",
       std::make_shared<OpenWithBundletExecutor>("archive.openWithFendra", registry),
       request({url(dir / "a.zip"), url(dir / "b.zip")}, std::nullopt),
       {url(dir / "a.zip")},
       "companion.bundlet.notInstalled",
       CompanionApp::bundlet},
      {"joining volumes",
       std::make_shared<JoinWithBundletExecutor>("archive.joinWithFendra", registry),
       request({url(dir / "a.7z.001")}, std::nullopt),
       {url(dir / "a.7z.001")},
       "companion.bundlet.notInstalled",
       CompanionApp::bundlet},
      {"protecting an application entry",
       std::make_shared<ProtectWithLockwellExecutor>("app.protectWithLockwell", registry),
       request({notes}, InvocationParameter::option("disable-network")),
       {notes},
       "companion.lockWell.notInstalled",
       CompanionApp::lockwell},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one desktop, so the record is emptied to tie the check at the end of the
    // loop to the current case.
    desktop->opened.clear();
    const ActionOutcome outcome = c.executor->execute(c.request, doubles.context(), {});
    EXPECT_EQ(outcome.result.requestID, c.request.id);
    // Nothing is reported done: each item handed over failed with the reason,
    // and the notice is an error that says it.
    EXPECT_TRUE(outcome.result.succeeded.empty());
    std::vector<FileURL> failed;
    for (const auto& failure : outcome.result.failures) {
      // The URL of a failure is optional; one without it is left out of the list, but its reason
      // is still compared.
      if (failure.url) failed.push_back(*failure.url);
      EXPECT_EQ(failure.reason, L10n::string(c.key));
    }
    // Comparing vectors checks number and order too, so a second archive showing up beside a.zip
    // would fail here.
    EXPECT_EQ(failed, c.handedOver);
    EXPECT_TRUE(outcome.result.outputURLs.empty());
    EXPECT_TRUE(outcome.result.warnings.empty());
    // For the screenshot cases the failure loop has nothing to visit, so this comparison is the
    // one that checks the reason.
    EXPECT_EQ(outcome.feedback, ActionFeedback::error(L10n::string(c.key)));
    EXPECT_TRUE(desktop->opened.empty());
  }
  // None of them touched the context's desktop.
  EXPECT_TRUE(doubles.workspace->calls().empty());
}

// Every case must throw before the companion runner is reached. The table also fixes which check
// wins: a valid option without any input gives noInput, and an existing application without an
// option gives unsupportedAction.
TEST_F(CompanionExecutorsTest, RefusesBadInputsBeforeAskingForTheCompanion) {
  const FileURL notes = url(dir / "notes.desktop");
  const struct {
    const char* what;
    std::shared_ptr<const ActionExecutor> executor;
    ActionRequest request;
    // The whole error is compared, including its argument, so "Folder" and "plain.txt" also check
    // that the message names the item without its directory.
    ExecutionError error;
  } cases[] = {
      {"a capture mode the action does not offer",
       std::make_shared<ScreenshotExecutor>("extensions.screenshot", registry),
       request({}, InvocationParameter::option("video")), ExecutionError::unsupportedAction("extensions.screenshot")},
      {"editing without an image", std::make_shared<EditWithGlimletExecutor>("image.editWithGlimlet", registry),
       request({}, std::nullopt), ExecutionError::noInput()},
      {"opening without an archive", std::make_shared<OpenWithBundletExecutor>("archive.openWithFendra", registry),
       request({}, std::nullopt), ExecutionError::noInput()},
      {"joining without a volume", std::make_shared<JoinWithBundletExecutor>("archive.joinWithFendra", registry),
       request({}, std::nullopt), ExecutionError::noInput()},
      {"protecting without an application",
       std::make_shared<ProtectWithLockwellExecutor>("app.protectWithLockwell", registry),
       request({}, InvocationParameter::option("isolate")), ExecutionError::noInput()},
      {"protecting without a protection",
       std::make_shared<ProtectWithLockwellExecutor>("app.protectWithLockwell", registry),
       request({notes}, std::nullopt), ExecutionError::unsupportedAction("app.protectWithLockwell")},
      {"a protection the action does not offer",
       std::make_shared<ProtectWithLockwellExecutor>("app.protectWithLockwell", registry),
       request({notes}, InvocationParameter::option("lock-all")),
       ExecutionError::unsupportedAction("app.protectWithLockwell")},
      {"protecting a plain folder", std::make_shared<ProtectWithLockwellExecutor>("app.protectWithLockwell", registry),
       request({url(dir / "Folder", true)}, InvocationParameter::option("isolate")),
       ExecutionError::applicationNotFound("Folder")},
      {"protecting a file that is no application entry",
       std::make_shared<ProtectWithLockwellExecutor>("app.protectWithLockwell", registry),
       request({url(dir / "plain.txt")}, InvocationParameter::option("isolate")),
       ExecutionError::applicationNotFound("plain.txt")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The call is wrapped in a lambda so that it runs inside errorOf, which hands the thrown error
    // back for comparison.
    const auto error = errorOf([&] { c.executor->execute(c.request, doubles.context(), {}); });
    EXPECT_EQ(error, c.error);
  }
  // Nothing clears the record in this test, so one check after the loop covers all the cases.
  EXPECT_TRUE(desktop->opened.empty());
}

// Runs the real locator instead of the double, with its surroundings narrowed so that applications
// installed on the machine running the test do not affect the result.
TEST(CompanionRegistryOnLinux, FindsNoCompanionOnADesktopWithoutThem) {
  testing::ScopedHome home;
  testing::TempDir noApplications;
  // XDG_DATA_DIRS lists the system-wide data directories in which desktop entries are looked up;
  // here it names one new temporary directory.
  testing::ScopedEnv dataDirs("XDG_DATA_DIRS", noApplications.path().string());
  // Created after the environment is changed, so it makes no difference whether the locator reads
  // the variables on construction or on each query. It is also destroyed before they are restored.
  const CompanionAppRegistry registry(std::make_shared<LiveCompanionLocator>());
  for (const CompanionApp app : allCompanionApps) {
    SCOPED_TRACE(std::string(Companion::displayName(app)));
    EXPECT_FALSE(registry.isInstalled(app));
  }
}

}  // namespace
}  // namespace palvex
