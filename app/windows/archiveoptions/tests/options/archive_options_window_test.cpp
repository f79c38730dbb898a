// The archive-options panel, asked from a request thread through the live
// panels and driven with the keyboard and the mouse.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/LivePanels.hpp"
#include "palvex/testing/PromptRequest.hpp"
#include "palvex/testing/WidgetTesting.hpp"
#include "palvex/windows/archiveoptions/widgets/ArchiveOptionsWindow.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::noWindowNamed;
using testing::processEventsUntil;
using testing::waitForWindow;
using Request = testing::PromptRequest<std::optional<ArchiveOptionsChoice>>;

const FileURL sevenZip = FileURL::path("/opt/tools/7zz");

// Connects a real LivePanels to the window under test. The member order matters: the hook and the
// list of answers are built before the panels and destroyed after them, and the panels' callback
// reads them through the fixture.
class ArchiveOptionsWindowTest : public ::testing::Test {
 protected:
  // While this lives, texts appear as their keys, which is why the tests compare titles and notes
  // with strings such as archive.options.title.
  L10n::ScopedTestMode keys;
  ArchiveToolHook hook;
  std::vector<ArchiveToolHook::InstallAnswer> installs;
  int toolsOpened = 0;
  LivePanels panels{[this] {
    LivePanels::Options options;
    // The hook is read when a panel opens, so a test that needs an install function must set it
    // before calling ask().
    options.openArchiveOptions = [this](const auto& prompt, ArchiveOptionsMode mode,
                                        const std::optional<FileURL>& known) {
      openArchiveOptionsPrompt(prompt, mode, known, hook);
    };
    return options;
  }()};

  // Mode and program are captured by value because the request may use them after this function
  // has returned. The test thread stays free to drive the panel and collects the answer with
  // wait().
  Request ask(ArchiveOptionsMode mode, std::optional<FileURL> known = std::nullopt) {
    return Request(
        [this, mode, known](std::stop_token stop) { return panels.promptArchiveOptions(mode, known, stop); });
  }
};

// Walks one encrypted request from an empty panel through a mismatch to an accepted answer.
TEST_F(ArchiveOptionsWindowTest, EncryptedAsksForThePasswordTwice) {
  auto request = ask(ArchiveOptionsMode::encrypted);
  auto* panel = waitForWindow<QDialog>("archive.options");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->windowTitle(), "archive.options.title");
  auto* password = child<QLineEdit>(panel, "archive.options.password");
  auto* confirmation = child<QLineEdit>(panel, "archive.options.confirm");
  auto* compress = child<QPushButton>(panel, "archive.options.compress");
  auto* mismatch = child<QLabel>(panel, "archive.options.mismatch");
  // Focus arrives with window events, so it is awaited and not read at once.
  EXPECT_TRUE(processEventsUntil([&] { return password->hasFocus(); }));
  EXPECT_FALSE(compress->isEnabled());
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);

  // The ampersand and the angle brackets could be taken for a shortcut marker or for markup in Qt
  // texts; the password must reach the answer unchanged.
  QTest::keyClicks(password, "p&ss <b>");
  QTest::keyClick(password, Qt::Key_Tab);
  EXPECT_TRUE(confirmation->hasFocus());
  // This is just the start of the password, so both fields are filled but differ.
  QTest::keyClicks(confirmation, "p&ss");
  EXPECT_TRUE(mismatch->isVisibleTo(panel));
  EXPECT_FALSE(compress->isEnabled());
  QTest::keyClick(confirmation, Qt::Key_Return);  // an incomplete choice answers nothing
  EXPECT_FALSE(request.answered());
  confirmation->clear();
  // An empty confirmation shows no mismatch message, although the passwords still differ and could
  // not be submitted.
  EXPECT_FALSE(mismatch->isVisibleTo(panel));

  // One check box switches both fields, and showing the password must not alter its text.
  child<QCheckBox>(panel, "archive.options.show")->click();
  EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(confirmation->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(password->text(), "p&ss <b>");

  QTest::keyClicks(confirmation, "p&ss <b>");
  EXPECT_TRUE(compress->isEnabled());
  QTest::keyClick(confirmation, Qt::Key_Return);
  const auto answer = request.wait();
  ASSERT_TRUE(answer);
  // The level was not touched, so it is the default normal, handed on as 5.
  EXPECT_EQ(answer->options, (ArchiveCreationOptions{ArchiveFormat::zip, 5, "p&ss <b>", std::nullopt}));
  EXPECT_EQ(answer->sevenZip, std::nullopt);
  EXPECT_TRUE(noWindowNamed("archive.options"));
}

// Starts from a preset that can be submitted at once, switches to the typed size and checks that a
// refused text blocks both the button and Return.
TEST_F(ArchiveOptionsWindowTest, VolumesTakeAPresetOrATypedSize) {
  auto request = ask(ArchiveOptionsMode::volumes);
  auto* panel = waitForWindow<QDialog>("archive.options");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->windowTitle(), "archive.volumes.title");
  EXPECT_FALSE(panel->findChild<QLineEdit*>("archive.options.password"));
  auto* compress = child<QPushButton>(panel, "archive.options.compress");
  auto* custom = child<QLineEdit>(panel, "archive.volumes.customMB");
  // The default preset is already a complete choice, unlike the empty password of the encrypted
  // mode.
  EXPECT_TRUE(compress->isEnabled());
  EXPECT_FALSE(custom->isEnabled());

  auto* presets = child<QComboBox>(panel, "archive.volumes.size");
  // Entries are found by their data, the raw value of the preset; 0 stands for the typed size.
  presets->setCurrentIndex(presets->findData(0));
  EXPECT_TRUE(custom->isEnabled());
  // The typed field is still empty, so there is no size to submit yet.
  EXPECT_FALSE(compress->isEnabled());
  QTest::keyClicks(custom, "12 MB");
  EXPECT_FALSE(compress->isEnabled());
  QTest::keyClick(custom, Qt::Key_Return);
  EXPECT_FALSE(request.answered());
  custom->clear();
  // The blanks are typed on purpose: the text is accepted as 64, and 64 times 1048576 gives the
  // 67108864 bytes expected below.
  QTest::keyClicks(custom, " 64 ");
  child<QAbstractButton>(panel, "archive.level.best")->click();
  QTest::keyClick(custom, Qt::Key_Return);
  const auto answer = request.wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->options, (ArchiveCreationOptions{ArchiveFormat::zip, 9, std::nullopt, 67108864}));
}

// The program is known from the start, so the panel opens at its smaller height with the 7z button
// shown and the install button hidden.
TEST_F(ArchiveOptionsWindowTest, WithSevenZipTheChoiceOfFormatChangesTheNoteAndTheAnswer) {
  auto request = ask(ArchiveOptionsMode::encrypted, sevenZip);
  auto* panel = waitForWindow<QDialog>("archive.options");
  ASSERT_TRUE(panel);
  auto* note = child<QLabel>(panel, "archive.options.note");
  auto* sevenZ = child<QAbstractButton>(panel, "archive.options.format.sevenZip");
  EXPECT_TRUE(sevenZ->isVisibleTo(panel));
  EXPECT_FALSE(child<QPushButton>(panel, "archive.options.install")->isVisibleTo(panel));
  EXPECT_EQ(panel->height(), 264);
  EXPECT_EQ(note->text(), "archive.options.aes");
  // The click has to reach the model and come back as a new note before the next line reads it.
  sevenZ->click();
  EXPECT_EQ(note->text(), "archive.options.aes7z");
  QTest::keyClicks(child<QLineEdit>(panel, "archive.options.password"), "pw");
  QTest::keyClicks(child<QLineEdit>(panel, "archive.options.confirm"), "pw");
  child<QPushButton>(panel, "archive.options.compress")->click();
  const auto answer = request.wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->options.format, ArchiveFormat::sevenZip);
  EXPECT_EQ(answer->sevenZip, sevenZip);
}

// The fixture's hook is left empty here. The two unset functions show differently: the install
// button stays visible but disabled, while the button for the tools page is hidden.
TEST_F(ArchiveOptionsWindowTest, WithoutAnInstallHookTheInstallButtonIsDisabledAndTheNoteNamesThePackage) {
  auto request = ask(ArchiveOptionsMode::encrypted);
  auto* panel = waitForWindow<QDialog>("archive.options");
  ASSERT_TRUE(panel);
  EXPECT_FALSE(child<QAbstractButton>(panel, "archive.options.format.sevenZip")->isVisibleTo(panel));
  EXPECT_EQ(child<QLabel>(panel, "archive.options.note")->text(), "archive.options.legacy");
  EXPECT_FALSE(child<QPushButton>(panel, "archive.options.install")->isEnabled());
  EXPECT_TRUE(child<QLabel>(panel, "archive.options.installCommand")->isVisibleTo(panel));
  EXPECT_FALSE(child<QPushButton>(panel, "archive.options.openTools")->isVisibleTo(panel));
  EXPECT_EQ(panel->height(), 302);
  // Ends the request, since wait() below needs an answer to return.
  QTest::keyClick(panel, Qt::Key_Escape);
  EXPECT_EQ(request.wait(), std::nullopt);
}

// Runs a failed install and then a successful one in the same open panel, and checks that what was
// typed in between survives.
TEST_F(ArchiveOptionsWindowTest, InstallingSevenZipFromThePanelShrinksItAndOffersSevenZ) {
  // Set before ask() so that the panel opens with it. The answers are kept, which holds the panel
  // in its installing state until the test calls one.
  hook.installSevenZip = [this](ArchiveToolHook::InstallAnswer answer) { installs.push_back(std::move(answer)); };
  hook.openTools = [this] { ++toolsOpened; };
  auto request = ask(ArchiveOptionsMode::volumes);
  auto* panel = waitForWindow<QDialog>("archive.options");
  ASSERT_TRUE(panel);
  auto* install = child<QPushButton>(panel, "archive.options.install");
  EXPECT_FALSE(child<QLabel>(panel, "archive.options.installCommand")->isVisibleTo(panel));
  child<QPushButton>(panel, "archive.options.openTools")->click();
  EXPECT_EQ(toolsOpened, 1);

  install->click();
  EXPECT_FALSE(install->isEnabled());
  EXPECT_TRUE(child<QLabel>(panel, "archive.options.installing")->isVisibleTo(panel));
  ASSERT_EQ(installs.size(), 1u);
  installs[0](std::nullopt);
  EXPECT_TRUE(child<QLabel>(panel, "archive.options.installFailed")->isVisibleTo(panel));
  // The failure must leave the button usable, because the second attempt below starts from it.
  EXPECT_TRUE(install->isEnabled());
  auto* presets = child<QComboBox>(panel, "archive.volumes.size");
  presets->setCurrentIndex(presets->findData(0));
  // Typed before the second install: the answer must still carry 250 times 1048576, or 262144000
  // bytes, after the panel has changed its layout.
  QTest::keyClicks(child<QLineEdit>(panel, "archive.volumes.customMB"), "250");

  install->click();
  ASSERT_EQ(installs.size(), 2u);
  installs[1](sevenZip);
  // The new height may take some event processing to appear, so it is awaited.
  EXPECT_TRUE(processEventsUntil([&] { return panel->height() == 264; }));
  EXPECT_EQ(child<QLabel>(panel, "archive.options.note")->text(), "archive.volumes.noteZip");
  EXPECT_TRUE(child<QAbstractButton>(panel, "archive.options.format.sevenZip")->isVisibleTo(panel));
  child<QPushButton>(panel, "archive.options.compress")->click();
  const auto answer = request.wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->sevenZip, sevenZip);
  EXPECT_EQ(answer->options.volumeSize, 262144000);
}

TEST_F(ArchiveOptionsWindowTest, CancelEscapeAndTheCloseBoxAnswerNothing) {
  // Each way gets its own request and panel, and the default volumes choice could be submitted, so
  // an empty answer comes from the way of closing and not from an incomplete choice.
  const std::vector<std::pair<std::string, std::function<void(QDialog*)>>> ways = {
      {"Cancel", [](QDialog* panel) { child<QPushButton>(panel, "common.cancel")->click(); }},
      {"Escape", [](QDialog* panel) { QTest::keyClick(panel, Qt::Key_Escape); }},
      {"close box", [](QDialog* panel) { panel->close(); }},
  };
  for (const auto& [name, end] : ways) {
    SCOPED_TRACE(name);
    auto request = ask(ArchiveOptionsMode::volumes);
    auto* panel = waitForWindow<QDialog>("archive.options");
    ASSERT_TRUE(panel);
    end(panel);
    EXPECT_EQ(request.wait(), std::nullopt);
    // The next pass looks for a window of the same name, so this one must be gone first or the
    // search could find the old panel.
    EXPECT_TRUE(noWindowNamed("archive.options"));
  }
}

// In the English texts: without 7-Zip (encrypted), after a failed install
// (volumes, typed size) and with 7-Zip (7z chosen).
TEST(ArchiveOptionsScreenshots, Panels) {
  struct Shot {
    std::string name;
    ArchiveOptionsMode mode;
    std::optional<FileURL> known;
    // Also decides whether the hook is filled. With false both functions stay unset, so the
    // encrypted shot without 7-Zip shows the disabled install button.
    bool failedInstall;
  };
  const std::vector<Shot> shots = {
      {"archive-options-encrypted", ArchiveOptionsMode::encrypted, std::nullopt, false},
      {"archive-options-volumes", ArchiveOptionsMode::volumes, std::nullopt, true},
      {"archive-options-7zip", ArchiveOptionsMode::encrypted, sevenZip, false},
  };
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.name);
    ArchiveToolHook hook;
    if (shot.failedInstall) {
      // Answers inside the call itself. The model is already in its installing state by then, so
      // the failure is accepted and is visible right after the click.
      hook.installSevenZip = [](ArchiveToolHook::InstallAnswer answer) { answer(std::nullopt); };
      hook.openTools = [] {};
    }
    const auto prompt = std::make_shared<PendingPrompt<ArchiveOptionsChoice>>();
    // Opened directly, without the fixture or a request thread, so no test mode replaces the texts
    // with their keys.
    QDialog* panel = openArchiveOptionsPrompt(prompt, shot.mode, shot.known, hook);
    if (shot.mode == ArchiveOptionsMode::volumes) {
      auto* presets = child<QComboBox>(panel, "archive.volumes.size");
      presets->setCurrentIndex(presets->findData(0));
      QTest::keyClicks(child<QLineEdit>(panel, "archive.volumes.customMB"), "250");
      child<QPushButton>(panel, "archive.options.install")->click();
    } else {
      QTest::keyClicks(child<QLineEdit>(panel, "archive.options.password"), "secret");
      // Without 7-Zip the last letter is left out, so that picture includes the mismatch message;
      // with 7-Zip the passwords agree.
      QTest::keyClicks(child<QLineEdit>(panel, "archive.options.confirm"), shot.known ? "secret" : "secre");
      if (shot.known) child<QAbstractButton>(panel, "archive.options.format.sevenZip")->click();
    }
    // Lets pending layout and paint work finish before the panel is measured and captured.
    testing::processPendingEvents();
    // Real texts are longer than a layout may expect, so the panel's width is checked against the
    // usable part of the screen.
    EXPECT_LE(panel->width(), panel->screen()->availableGeometry().width());
    testing::saveScreenshots(*panel, shot.name);
    prompt->closeWindow();
  }
}

}  // namespace
}  // namespace palvex
