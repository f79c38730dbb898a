// The tools page over a scripted source: polling only while shown, rows and
// sections redrawn only when their state changes, the actions each control
// sends, the install-commands sheet, the archive companion's stand-in and the
// two models sections over real folders.

#include <set>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>

#include "../../widgets/SectionViews.hpp"
#include "../../widgets/ToolRowView.hpp"
#include "helpers/FakeToolsSource.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pages/tools/DesktopHelpers.hpp"
#include "palvex/pages/tools/widgets/ToolsPage.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/stores/ConfigurationPublisher.hpp"
#include "palvex/stores/LoginItem.hpp"
#include "palvex/testing/FakeFileManager.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::FakeToolsSource;
using testing::processEventsUntil;
using testing::processPendingEvents;
using Activity = ToolsSource::Activity;

// The defaults describe a complete tool found in a search folder, for tests that only need it to
// be there.
InstalledTool found(ExternalToolSource source = ExternalToolSource::homebrew, std::string version = "5.1.9") {
  return {"/usr/bin/tool", std::move(version), source, {}};
}

// Makes the parent folders, so a test can name a file several levels down. The stream is a
// temporary, so the file is written and closed by the end of the statement, before a page can scan
// the folder.
void writeFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

// Joins a real settings store, publisher and companion monitor to a fake source and a manual
// clock. What would reach outside the process, such as dialogs, the browser and the terminal, is
// replaced by lambdas that read or record the fixture's fields. They capture this, so a page must
// not outlive the fixture.
class ToolsPageTest : public ::testing::Test {
 protected:
  ToolsPageTest() {
    // Publisher, monitor and page share this one clock, so a single advance() moves the time for
    // all of them.
    auto scheduler = std::make_shared<ManualScheduler>();
    scheduler_ = scheduler;
    publisher_ = std::make_shared<ConfigurationPublisher>(scheduler, [] {});
    settings_ = std::make_shared<SettingsStore>(FileURL::path(container_.path().string(), true), publisher_,
                                                std::make_shared<InMemoryLoginItem>());
    CompanionHandoffMonitor::Environment environment;
    // Both lambdas read the fields when called. A test changes companionInstalled_ or
    // companionEnabled_ and then calls check() for the monitor to see it.
    environment.locate = [this] { return companionInstalled_; };
    environment.probe = [this](const std::string&) { return companionEnabled_; };
    // The comma counts the call first and then returns true, which reports success. The page's
    // lambdas below use the same form.
    environment.open = [this] { return ++companionOpened_, true; };
    // Drops the callback, so no change of applications is ever announced and the tests call
    // check() themselves.
    environment.watchApplications = [](std::function<void()>) { return std::shared_ptr<void>(); };
    environment.scheduler = scheduler;
    companions_ = std::make_unique<CompanionHandoffMonitor>(FileURL::path(container_.path().string(), true),
                                                            publisher_, environment);
  }

  ToolsPage::Dependencies dependencies() {
    ToolsPage::Dependencies d;
    d.source = source_;
    d.settings = settings_;
    // A plain pointer: the fixture keeps ownership, and the monitor must live as long as the page.
    d.companions = companions_.get();
    d.scheduler = scheduler_;
    // Answers at once and without a dialog. The value in chosen_ is the user's pick, and no value
    // stands for a cancelled dialog.
    d.chooseExecutable = [this](QWidget*, std::function<void(std::optional<FileURL>)> done) {
      done(chosen_);
    };
    d.openWebPage = [this](const std::string& url) { return opened_.push_back(url), true; };
    d.openTerminal = [this] { return ++terminals_, true; };
    d.revealFolder = [this](const FileURL& folder, const std::string&) { return revealed_.push_back(folder.path()), true; };
    d.customModelsRoot = FileURL::path((models_.path() / "Models").string(), true);
    d.speechModelsFolder = FileURL::path((models_.path() / "Models/whisper").string(), true);
    d.loadSpeechModels = [](const FileURL& folder) {
      std::vector<SpeechModelFile> files;
      // With an error code the iterator does not throw for a folder that cannot be opened but
      // yields no entries. Tests that write no models depend on this, since their folder does not
      // exist.
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(folder.path(), error)) {
        const std::string name = entry.path().filename().string();
        // Cuts the five characters of "ggml-" and the four of ".bin": "ggml-small.bin" has 14
        // characters, so five are kept from position 5, giving "small". The folder must hold only
        // names of this form.
        files.push_back({name, name.substr(5, name.size() - 9), static_cast<std::int64_t>(entry.file_size())});
      }
      // A directory is read in no fixed order. Sorting gives the picker stable indexes, with small
      // before tiny.
      std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.fileName < b.fileName; });
      return files;
    };
    d.speechModelName = [](const std::string& file) { return file.substr(5, file.size() - 9); };
    return d;
  }

  // When this returns, the page's first refresh has reached the source. Values the page should
  // start with must be set before the call; later ones need changed() and settle().
  std::unique_ptr<ToolsPage> showPage() {
    auto page = std::make_unique<ToolsPage>(dependencies());
    page->resize(720, 900);
    page->show();
    processPendingEvents();
    return page;
  }

  // Runs what is queued and the frame's redraw.
  void settle() {
    processPendingEvents();
    // The queued events come first so that a change notice can schedule its redraw. Advancing 20
    // ms then lets that frame fall due, and the last call runs what the redraw itself queued. The
    // cast holds because the constructor always puts a ManualScheduler here.
    static_cast<ManualScheduler&>(*scheduler_).advance(std::chrono::milliseconds(20));
    processPendingEvents();
  }

  // Returns null for a capability without a section. Most callers use the result directly and so
  // rely on the section being there.
  CapabilitySectionView* section(ToolsPage& page, ToolCapability capability) {
    for (CapabilitySectionView* section : page.sections())
      if (section->capability() == capability) return section;
    return nullptr;
  }

  // Searches the sections in page order and returns the first row for the tool, or null if there
  // is none.
  ToolRowView* row(ToolsPage& page, ExternalToolID tool) {
    for (CapabilitySectionView* section : page.sections())
      for (ToolRowView* row : section->rows())
        if (row->tool() == tool) return row;
    return nullptr;
  }

  // Declared first and so destroyed last, which keeps test mode on while the other members are
  // torn down.
  L10n::ScopedTestMode keys_;
  // Both folders are declared before the stores and so outlive them.
  testing::TempDir container_;
  testing::TempDir models_;
  std::shared_ptr<Scheduler> scheduler_;
  std::shared_ptr<ConfigurationPublisher> publisher_;
  std::shared_ptr<SettingsStore> settings_;
  std::unique_ptr<CompanionHandoffMonitor> companions_;
  CompanionInstallation companionInstalled_;
  bool companionEnabled_ = false;
  int companionOpened_ = 0;
  std::shared_ptr<FakeToolsSource> source_ = std::make_shared<FakeToolsSource>();
  std::optional<FileURL> chosen_;
  std::vector<std::string> opened_;
  std::vector<std::string> revealed_;
  int terminals_ = 0;
};

TEST_F(ToolsPageTest, PollsOnlyWhileShownAndEachShowingStartsAfresh) {
  auto page = showPage();
  // The watch starts from the refresh's completion. The fake completes at once, so both calls are
  // present here, with the interval in milliseconds.
  EXPECT_EQ(source_->calls, (std::vector<std::string>{"refresh", "watch 1000"}));
  EXPECT_EQ(source_->watching, 1);

  // Open a list and copy a command; leaving and coming back closes and clears.
  section(*page, ToolCapability::video)->toolList()->setExpanded(true);
  page->copyCommand(ExternalToolID::ffmpeg, "sudo apt install ffmpeg");
  EXPECT_TRUE(row(*page, ExternalToolID::ffmpeg)->state().isCopied);

  page->hide();
  // No events are run after hide(), so the watch has to end within that call.
  EXPECT_EQ(source_->watching, 0);
  page->show();
  processPendingEvents();
  EXPECT_EQ(source_->watching, 1);
  // Each showing adds a refresh and a watch, so two showings make four entries.
  EXPECT_EQ(source_->calls.size(), 4u);
  EXPECT_FALSE(section(*page, ToolCapability::video)->toolList()->isExpanded());
  EXPECT_FALSE(row(*page, ExternalToolID::ffmpeg)->state().isCopied);
}

TEST_F(ToolsPageTest, ARefreshEndingAfterThePageIsGoneTouchesNothing) {
  // Holding the completion lets the page be destroyed between the start of its refresh and the end
  // of it.
  source_->holdRefreshes = true;
  auto page = showPage();
  ASSERT_EQ(source_->held.size(), 1u);
  page.reset();
  source_->endHeldRefreshes();
  // A completion that still acted on the page would add a watch. The single entry shows that it
  // did nothing.
  EXPECT_EQ(source_->calls, (std::vector<std::string>{"refresh"}));
  EXPECT_EQ(source_->watching, 0);
}

TEST_F(ToolsPageTest, ChangesRedrawOnlyWhatChangedAndIdlePollsNothing) {
  auto page = showPage();
  // Taken after the first showing, so that only later redraws are compared.
  const int before = page->redrawCount();
  for (int i = 0; i < 60; ++i) {  // polls that found nothing new
    source_->changed();
    settle();
  }
  EXPECT_EQ(page->redrawCount(), before);

  // A download's progress step redraws that one row.
  source_->activities.emplace(ExternalToolID::whisper, Activity::installing(0.1));
  source_->changed();
  settle();
  // The start of an install may redraw more than the row, so only an increase is checked. The
  // exact count is left to the next step, where just the fraction moves.
  const int afterStart = page->redrawCount();
  EXPECT_GT(afterStart, before);
  // Replaces the stored 0.1. emplace() would keep it, and there would be no change to draw.
  source_->activities.insert_or_assign(ExternalToolID::whisper, Activity::installing(0.2));
  source_->changed();
  source_->changed();  // within one frame: drawn once
  settle();
  EXPECT_EQ(page->redrawCount(), afterStart + 1);
  EXPECT_TRUE(row(*page, ExternalToolID::whisper)->state().isInstalling);
}

TEST_F(ToolsPageTest, RefreshButtonIsDisabledWhileRefreshing) {
  auto page = showPage();
  EXPECT_TRUE(page->refreshButton()->isEnabled());
  source_->refreshing = true;
  source_->changed();
  settle();
  EXPECT_FALSE(page->refreshButton()->isEnabled());
  // The button must be enabled again before the click, because a disabled button ignores the
  // mouse.
  source_->refreshing = false;
  source_->changed();
  settle();
  QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
  EXPECT_EQ(source_->calls.back(), "refresh");
}

TEST_F(ToolsPageTest, RowControlsSendTheirActions) {
  source_->installed[ExternalToolID::qpdf] = found(ExternalToolSource::palvex, "11.3.0");
  source_->customPaths[ExternalToolID::pandoc] = "/opt/pandoc";
  auto page = showPage();
  section(*page, ToolCapability::document)->toolList()->setExpanded(true);
  section(*page, ToolCapability::pdf)->toolList()->setExpanded(true);
  // Drops the refresh and watch of the first showing, so the list compared below holds only what
  // the rows send.
  source_->calls.clear();

  // ffmpeg is packaged and missing: the primary button opens the sheet, and
  // its menu copies the exact command, which marks this row only.
  ToolRowView* ffmpeg = row(*page, ExternalToolID::ffmpeg);
  QTest::mouseClick(testing::child<QPushButton>(ffmpeg, "tools.primary"), Qt::LeftButton);
  ASSERT_NE(page->packageGuide(), nullptr);
  // Closes the sheet without OK. The exact list of calls further down has no refresh in it, so
  // this way out must not send one.
  page->packageGuide()->reject();
  processPendingEvents();

  // Finds an action by its key, which is its object name. A failed ASSERT leaves only the lambda,
  // so the test records the failure and goes on with the next step.
  auto trigger = [&](ToolRowView* view, const char* key) {
    auto* menu = testing::child<QToolButton>(view, "tools.menu")->menu();
    ASSERT_NE(menu, nullptr);
    auto* action = menu->findChild<QAction*>(key);
    ASSERT_NE(action, nullptr) << key;
    action->trigger();
    processPendingEvents();
  };
  // Whatever its key suggests, this action copies the apt command.
  trigger(ffmpeg, "tools.action.copyBrew");
  EXPECT_EQ(QApplication::clipboard()->text(), "sudo apt install ffmpeg");
  EXPECT_TRUE(row(*page, ExternalToolID::ffmpeg)->state().isCopied);
  trigger(row(*page, ExternalToolID::pandoc), "tools.action.copyBrew");
  EXPECT_FALSE(row(*page, ExternalToolID::ffmpeg)->state().isCopied);
  EXPECT_TRUE(row(*page, ExternalToolID::pandoc)->state().isCopied);
  EXPECT_EQ(QApplication::clipboard()->text(), "sudo apt install pandoc");

  trigger(row(*page, ExternalToolID::qpdf), "tools.action.remove");
  // Read at the moment the row asks for an executable, so it is enough to set it just before the
  // trigger. The reset further down turns the next request into a cancelled one.
  chosen_ = FileURL::path("/opt/bin/pandoc");
  trigger(row(*page, ExternalToolID::pandoc), "tools.action.choose");
  trigger(row(*page, ExternalToolID::pandoc), "tools.action.clearCustom");
  chosen_.reset();
  trigger(row(*page, ExternalToolID::pandoc), "tools.action.choose");  // cancelled: nothing
  trigger(row(*page, ExternalToolID::qpdf), "tools.action.website");
  // Opening the website leaves no entry here, since it goes to the page opener and not to the
  // source.
  EXPECT_EQ(source_->calls, (std::vector<std::string>{"uninstall qpdf", "setCustomPath /opt/bin/pandoc pandoc",
                                                      "setCustomPath none pandoc"}));
  ASSERT_EQ(opened_.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(opened_[0].rfind("https://", 0), 0u);

  // A failure shows in red with OK, which dismisses it.
  source_->activities.emplace(ExternalToolID::qpdf, Activity::failed("qpdf was not installed by Palvex."));
  source_->changed();
  settle();
  auto* failure = testing::child<QLabel>(row(*page, ExternalToolID::qpdf), "tools.failure");
  ASSERT_NE(failure, nullptr);
  // A label guesses by default whether its text is rich. Plain text makes it show a message with
  // angle brackets as it was written.
  EXPECT_EQ(failure->textFormat(), Qt::PlainText);
  QTest::mouseClick(testing::child<QPushButton>(row(*page, ExternalToolID::qpdf), "common.ok"), Qt::LeftButton);
  EXPECT_EQ(source_->calls.back(), "dismissFailure qpdf");

  // While installing, Cancel is the only control.
  source_->activities.insert_or_assign(ExternalToolID::qpdf, Activity::installing(0.5));
  source_->changed();
  settle();
  ToolRowView* qpdf = row(*page, ExternalToolID::qpdf);
  // The menu button must be absent from the row, not merely hidden.
  EXPECT_EQ(qpdf->findChild<QToolButton*>("tools.menu"), nullptr);
  QTest::mouseClick(testing::child<QPushButton>(qpdf, "tools.action.cancel"), Qt::LeftButton);
  EXPECT_EQ(source_->calls.back(), "cancelInstall qpdf");
}

TEST_F(ToolsPageTest, SlotPickerStoresTheChoice) {
  // A slot without an entry gives an empty list, so the three choices have to be set before the
  // page is built.
  source_->slotChoices[ToolSlot::pdfCompressor] = {ToolChoice::automatic(),
                                                   ToolChoice::tool(ExternalToolID::ghostscript), ToolChoice::system()};
  auto page = showPage();
  auto* picker = testing::child<QComboBox>(section(*page, ToolCapability::pdf), "tools.slot.pdfCompressor");
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->count(), 3);
  EXPECT_EQ(picker->currentIndex(), 0);
  source_->calls.clear();
  picker->setCurrentIndex(1);
  // Qt sends activated() only for a user's pick and not for setCurrentIndex(), so the test sends
  // it by hand after selecting. Index 1 is ghostscript in the list above.
  Q_EMIT picker->activated(1);
  EXPECT_EQ(source_->calls, (std::vector<std::string>{"setPreference ghostscript pdfCompressor"}));
}

TEST_F(ToolsPageTest, InstallCommandsSheetListsTheMissingPackagesAndRefreshesOnOK) {
  // LibreOffice is reported by a flag of its own, apart from the installed records that the loop
  // below fills.
  source_->libreOffice = true;
  for (const auto& descriptor : ExternalToolCatalog::all()) source_->installed[descriptor.id] = found();
  source_->installed.erase(ExternalToolID::ghostscript);
  source_->installed.erase(ExternalToolID::gifski);
  auto page = showPage();
  source_->calls.clear();
  page->showPackageGuide();
  QDialog* sheet = page->packageGuide();
  ASSERT_NE(sheet, nullptr);
  // Two tools are missing, yet the command names ghostscript alone: being missing does not by
  // itself put gifski into it.
  EXPECT_EQ(testing::child<QLabel>(sheet, "tools.homebrew.guide.command")->text(), "sudo apt install ghostscript");
  QTest::mouseClick(testing::child<QPushButton>(sheet, "tools.homebrew.guide.copy"), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), "sudo apt install ghostscript");
  EXPECT_FALSE(testing::child<QLabel>(sheet, "tools.homebrew.guide.copied")->isHidden());
  QTest::mouseClick(testing::child<QPushButton>(sheet, "tools.homebrew.guide.openTerminal"), Qt::LeftButton);
  EXPECT_EQ(terminals_, 1);
  QTest::mouseClick(testing::child<QPushButton>(sheet, "tools.homebrew.guide.site"), Qt::LeftButton);
  EXPECT_EQ(opened_, (std::vector<std::string>{ToolsDesktop::packageSearchPage}));

  // Return presses the sheet's default button, which counts as OK.
  QTest::keyClick(sheet, Qt::Key_Return);
  processPendingEvents();
  EXPECT_EQ(page->packageGuide(), nullptr);
  // The copy, the terminal and the search page sent nothing to the source. The one refresh comes
  // from closing with OK.
  EXPECT_EQ(source_->calls, (std::vector<std::string>{"refresh"}));
}

TEST_F(ToolsPageTest, TheCompanionStandsInForTheArchiveSectionWhileItHandlesArchives) {
  auto page = showPage();
  auto* archive = section(*page, ToolCapability::archive);
  auto* takeover = page->findChild<QWidget*>("tools.companion");
  ASSERT_NE(takeover, nullptr);
  // isHidden() reads the widget's own flag, so it tells which of the two the page has switched
  // off, whether or not their parents are on screen.
  EXPECT_FALSE(archive->isHidden());
  EXPECT_TRUE(takeover->isHidden());

  companionInstalled_ = {true, std::string("9.9.9")};
  companionEnabled_ = true;
  companions_->check();
  settle();
  EXPECT_TRUE(archive->isHidden());
  EXPECT_FALSE(takeover->isHidden());
  QTest::mouseClick(testing::child<QPushButton>(takeover, "companion.bundlet.open"), Qt::LeftButton);
  EXPECT_EQ(companionOpened_, 1);

  // The companion stays installed. Switching off its handling of archives is enough to bring the
  // section back.
  companionEnabled_ = false;
  companions_->check();
  settle();
  EXPECT_FALSE(archive->isHidden());
  EXPECT_TRUE(takeover->isHidden());
}

TEST_F(ToolsPageTest, CustomModelsAreListedFromTheFolderOffTheMainThread) {
  const auto root = models_.path() / "Models";
  const std::string manifest = R"({"name": "Sharp", "engine": "realesrgan", "model": "sharp", "scales": [2, 4]})";
  writeFile(root / "a-sharp/model.json", manifest);
  writeFile(root / "a-sharp/sharp.param", "p");
  writeFile(root / "a-sharp/sharp.bin", "b");
  // This manifest names no model, unlike the first, and still counts as valid with the soft files
  // beside it.
  writeFile(root / "b-soft/model.json", R"({"name": "Soft", "engine": "waifu2x", "scales": [2]})");
  writeFile(root / "b-soft/soft.param", "p");
  writeFile(root / "b-soft/soft.bin", "b");
  writeFile(root / "c-bad/model.json", "not json");
  auto page = showPage();
  CustomModelsView* models = page->customModels();
  ASSERT_NE(models, nullptr);
  // The folder is scanned on another thread, so events are run until the result has arrived. A
  // single settle() would not wait for it.
  ASSERT_TRUE(processEventsUntil([&] { return models->hasLoaded(); }));
  // The count is there while the section is still closed.
  EXPECT_EQ(models->state().countBadge, "tools.customModels.count %lld(2)");
  // The folder with the broken manifest is in neither the count nor this list. It is reported
  // under problems instead.
  EXPECT_EQ(models->state().models.size(), 2u);
  // The engine is shown by its display name, and each scale of [2, 4] becomes a text of its own,
  // joined by a slash.
  EXPECT_EQ(models->state().models[0].caption,
            "Real-ESRGAN · upscale.scale.value %lld(2) / upscale.scale.value %lld(4)");
  ASSERT_EQ(models->state().problems.size(), 1u);
  // Only the folder's name at the front is compared; the reason behind it is left open.
  EXPECT_EQ(models->state().problems[0].rfind("c-bad: ", 0), 0u);

  QTest::mouseClick(testing::child<QPushButton>(models, "tools.customModels.openFolder"), Qt::LeftButton);
  EXPECT_EQ(revealed_, (std::vector<std::string>{root.string()}));
  QTest::mouseClick(testing::child<QPushButton>(models, "customActions.aiPrompt.copy"), Qt::LeftButton);
  EXPECT_TRUE(models->didCopyPrompt());
  // The copied prompt must contain the real path of the models folder.
  EXPECT_NE(QApplication::clipboard()->text().indexOf(QString::fromStdString(root.string())), -1);
  // The copied mark runs on the manual clock, so two seconds pass here without waiting.
  static_cast<ManualScheduler&>(*scheduler_).advance(std::chrono::seconds(2));
  EXPECT_FALSE(models->didCopyPrompt());
}

TEST_F(ToolsPageTest, SpeechModelChoiceIsStoredOnceAndAMissingChoiceStaysSelected) {
  const auto folder = models_.path() / "Models/whisper";
  writeFile(folder / "ggml-small.bin", std::string(2000, 'x'));
  writeFile(folder / "ggml-tiny.bin", "x");
  auto page = showPage();
  SpeechModelsView* speech = page->speechModels();
  ASSERT_NE(speech, nullptr);
  ASSERT_TRUE(processEventsUntil([&] { return speech->hasLoaded(); }));
  QComboBox* picker = speech->picker();
  // Two files and, before them, the entry that names no file. The 2000 bytes written above show as
  // 2 KB, in decimal units.
  ASSERT_EQ(picker->count(), 3);
  EXPECT_EQ(picker->itemText(1), "small · 2 KB");
  EXPECT_EQ(picker->currentIndex(), 0);

  int saves = 0;
  // Must be kept in a variable: the saves are counted only as long as the observation lives.
  Observation watch = settings_->observe([&](const AppSettings&) { ++saves; });
  picker->setCurrentIndex(1);
  Q_EMIT picker->activated(1);
  processPendingEvents();
  EXPECT_EQ(settings_->settings().transcriptionModel, "ggml-small.bin");
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(speech->state().badge, "small");
  Q_EMIT picker->activated(1);  // the same again writes nothing
  EXPECT_EQ(saves, 1);

  // The file goes: after a rescan the stored name stays, marked missing.
  std::filesystem::remove(folder / "ggml-small.bin");
  speech->reload();
  // Waits for the missing mark itself, because hasLoaded() was already true after the first scan
  // and would not show that the second has ended.
  ASSERT_TRUE(processEventsUntil([&] { return speech->state().isChosenMissing; }));
  // The count stays at three: the first entry, tiny, and the missing name at the end, hence index
  // 2.
  EXPECT_EQ(picker->count(), 3);
  EXPECT_EQ(picker->currentIndex(), 2);
  EXPECT_EQ(picker->currentText(), "tools.whisperModels.missing %@(ggml-small.bin)");
  EXPECT_EQ(speech->state().hint, "tools.whisperModels.missingHint");
  // The rescan changes what is shown but leaves the stored setting alone.
  EXPECT_EQ(settings_->settings().transcriptionModel, "ggml-small.bin");
}

TEST_F(ToolsPageTest, OpenFolderMakesTheFolderAndShowsItInTheFileManager) {
  // Must exist before the folder is revealed, so that it can receive the request.
  testing::FakeFileManager fileManager;
  const auto folder = models_.path() / "Models" / "whisper";
  // Calls the real function, where the page tests use the fixture's lambda that only records the
  // folder.
  ASSERT_TRUE(ToolsDesktop::revealFolder(FileURL::path(folder.string(), true), "x"));
  // Neither Models nor whisper existed before, so both levels had to be made.
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // The request arrives after the call has returned, so the loop runs until it has been recorded.
  ASSERT_TRUE(testing::FakeFileManager::iterateUntil([&] { return !fileManager.calls.empty(); }));
  EXPECT_EQ(fileManager.calls[0].uris, (std::vector<std::string>{"file://" + folder.string()}));
}

// Homebrew is rare on Linux: its section shows only where a "brew" is, and
// the install-commands sheet is reached from the toolbar either way.
TEST_F(ToolsPageTest, TheHomebrewSectionShowsOnlyWhereBrewExists) {
  auto page = showPage();
  auto* homebrew = page->findChild<QWidget*>("tools.homebrew");
  // The section is built even without brew and is only kept hidden, so it can appear later without
  // a new page.
  ASSERT_NE(homebrew, nullptr);
  EXPECT_TRUE(homebrew->isHidden());
  source_->brew = FileURL::path("/home/linuxbrew/.linuxbrew/bin/brew");
  source_->changed();
  settle();
  EXPECT_FALSE(homebrew->isHidden());
  source_->brew.reset();
  source_->changed();
  settle();
  EXPECT_TRUE(homebrew->isHidden());

  QPushButton* commands = nullptr;
  // The Homebrew section may hold a button of the same name. Although the section is hidden at
  // this point, a button inside it does not count as hidden itself, so the ancestor test is needed
  // to pick the one outside.
  for (QPushButton* button : page->findChildren<QPushButton*>("tools.action.homebrewGuide"))
    if (!button->isHidden() && !homebrew->isAncestorOf(button)) commands = button;
  ASSERT_NE(commands, nullptr);
  QTest::mouseClick(commands, Qt::LeftButton);
  EXPECT_NE(page->packageGuide(), nullptr);
}

// The upscalers' rows say what they need from the distribution to run; the
// speech section offers the extra models and shows a download's progress.
TEST_F(ToolsPageTest, RunTimePackagesAndSpeechModelDownloads) {
  writeFile(models_.path() / "Models/whisper/ggml-small.bin", "x");
  auto page = showPage();
  const auto* command = row(*page, ExternalToolID::waifu2x)->findChild<QLabel*>("tools.runtime.command");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->text(), "sudo apt install libvulkan1 mesa-vulkan-drivers libgomp1");

  SpeechModelsView* speech = page->speechModels();
  ASSERT_TRUE(processEventsUntil([&] { return speech->hasLoaded(); }));
  // ggml-small.bin is in the folder already: only base.en is offered.
  ASSERT_EQ(speech->state().downloads.size(), 1u);
  EXPECT_EQ(speech->state().downloads[0].fileName, "ggml-base.en.bin");
  auto* downloads = speech->findChild<QWidget*>("tools.whisperModels.downloads");
  ASSERT_NE(downloads, nullptr);
  source_->calls.clear();
  QTest::mouseClick(testing::child<QPushButton>(downloads, "tools.payload.download"), Qt::LeftButton);
  // The payload's file name comes before the tool that it belongs to.
  EXPECT_EQ(source_->calls, (std::vector<std::string>{"installPayload ggml-base.en.bin whisper"}));

  source_->activities.emplace(ExternalToolID::whisper, Activity::installing(0.3));
  source_->changed();
  settle();
  // The activity carries a fraction but no file name, so the page has to connect it with the model
  // whose download was clicked above.
  ASSERT_TRUE(speech->state().downloads[0].progress);
  EXPECT_DOUBLE_EQ(*speech->state().downloads[0].progress, 0.3);
  EXPECT_NE(downloads->findChild<QWidget*>("tools.progress"), nullptr);

  // The download ends: the folder is read again and the model is a choice.
  writeFile(models_.path() / "Models/whisper/ggml-base.en.bin", "x");
  // The file is written before the activity ends, because the end of the install is what starts
  // the new scan. Written later, it could be missed.
  source_->activities.clear();
  source_->changed();
  settle();
  ASSERT_TRUE(processEventsUntil([&] { return speech->state().downloads.empty(); }));
  // The first entry, base.en and small make three.
  EXPECT_EQ(speech->picker()->count(), 3);
}

TEST_F(ToolsPageTest, Screenshots) {
  L10n::setTestMode(false);  // real texts; the fixture puts test mode back
  // Found, own, incomplete, installing and failed tools are mixed here, so that one picture shows
  // these forms of a row together.
  source_->installed[ExternalToolID::ffmpeg] = found();
  source_->installed[ExternalToolID::gifsicle] = found(ExternalToolSource::palvex, "1.93");
  source_->installed[ExternalToolID::whisper] = {"/home/u/.local/share/Palvex/Tools/whisper/whisper-cli", "1.7.4",
                                                 ExternalToolSource::palvex, {"ggml-base.bin"}};
  source_->activities.emplace(ExternalToolID::pngquant, Activity::installing(0.4));
  source_->activities.emplace(ExternalToolID::gifski, Activity::failed("gifski-x is not an executable file."));
  source_->slotChoices[ToolSlot::videoEncoder] = {ToolChoice::automatic(), ToolChoice::tool(ExternalToolID::ffmpeg),
                                                  ToolChoice::system()};
  auto page = showPage();
  section(*page, ToolCapability::video)->toolList()->setExpanded(true);
  section(*page, ToolCapability::image)->toolList()->setExpanded(true);
  section(*page, ToolCapability::upscale)->toolList()->setExpanded(true);
  page->speechModels()->disclosure()->setExpanded(true);
  // Made tall after the lists were opened, to give their rows room in one picture.
  page->resize(720, 2600);
  processPendingEvents();
  // The gains of a capability that is off carry no tick.
  std::set<bool> seen;
  for (CapabilitySectionView* shown : page->sections()) {
    SCOPED_TRACE(shown->objectName().toStdString());
    seen.insert(shown->state().isOff);
    // The loop passes without a check for a section that has no marks. The set of seen states
    // guards the test as a whole.
    for (QWidget* mark : shown->findChildren<QWidget*>(QStringLiteral("tools.capability.gain.mark")))
      EXPECT_EQ(mark->property("gainOn").toBool(), !shown->state().isOff);
  }
  // Both an on and an off capability must have come up, or the comparison above would have covered
  // only one of its two results.
  EXPECT_EQ(seen, (std::set<bool>{false, true}));
  testing::saveScreenshots(*page, "tools-page");
  page->showPackageGuide();
  processPendingEvents();
  testing::saveScreenshots(*page->packageGuide(), "tools-install-commands");
}

}  // namespace
}  // namespace palvex
