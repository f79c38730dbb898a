// A click in the file manager's menu, end to end: the built module, loaded
// into this test program, writes the request and wakes the built program on
// a private session bus; the program runs it and stores its result; its
// notice reaches the toast. The module and the program share one temporary
// home, so they share the container.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ModuleHarness.hpp"
#include "palvex/core/catalogue/CustomAction.hpp"
#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/core/menu/MenuConfiguration.hpp"
#include "palvex/pipeline/ActionOutcome.hpp"
#include "palvex/platform/ApplicationBus.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/testing/ChildProcess.hpp"
#include "palvex/testing/ProgramBus.hpp"
#include "palvex/testing/ScratchDrive.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;
using extension_testing::FakeFile;
using extension_testing::Provider;
using testing::ChildProcess;

// Generous: only a broken program or module reaches it.
constexpr auto kLimit = 30s;

class MenuClickTest : public ::testing::Test {
 protected:
  MenuClickTest() {
    testing::useProgramBus(PALVEX_TEST_SERVICES_DIR);
    // The symbolic-link entry is off in the default menus.
    MenuConfiguration menus = DefaultMenuConfiguration::make();
    menus.setEnabled(true, ActionID("folder.createSymlink"), MenuScene::folder());
    writeDocument("menu-configuration.json", Json(menus));
  }

  std::filesystem::path container() const { return home.dataHome() / std::string(AppGroup::identifier); }

  // Writes a document into the container's "config" the way the program does.
  void writeDocument(const std::string& name, const Json& json) const {
    createDirectories(container() / "config", 0700);
    writeFileAtomically(container() / "config" / name, dumpPretty(json));
  }

  // The program in the background, with its debug log (the notices) on its output.
  std::unique_ptr<ChildProcess> startProgram() {
    auto environment = testing::programEnvironment(home, scratch.path());
    environment["PALVEX_LOG_LEVEL"] = "debug";
    auto program = std::make_unique<ChildProcess>(PALVEX_PROGRAM, std::vector<std::string>{"--background"},
                                                  environment, home.home() / "program-output.txt");
    EXPECT_TRUE(program->waitForOutput("Environment ready", kLimit)) << program->output();
    EXPECT_TRUE(testing::waitForNameOwner(ApplicationBus::busName, true));
    return program;
  }

  // Activates the entry of the menu the module builds for `files`, then runs
  // this program's main loop (where the module wakes the program) until a
  // result is stored; that result.
  std::optional<ActionResult> click(const std::string& entry, const std::vector<FakeFile>& files) const {
    const Provider provider;
    const auto menu = provider.fileItems(files);
    const auto* item = menu.findOrNull(entry);
    if (item == nullptr) {
      ADD_FAILURE() << "no entry " << entry << " in " << ::testing::PrintToString(menu.allNames());
      return std::nullopt;
    }
    item->activate();
    std::optional<std::filesystem::path> stored;
    const bool done = extension_testing::iterateUntil(
        [&] {
          for (const auto& name : testing::namesIn(container() / "results")) {
            // A result is renamed into place whole; its temporary file ends otherwise.
            if (name.ends_with(".json")) stored = container() / "results" / name;
          }
          return stored.has_value();
        },
        kLimit);
    if (!done) {
      ADD_FAILURE() << "no result stored for " << entry;
      return std::nullopt;
    }
    auto result = decodeResult(testing::readFile(*stored));
    EXPECT_EQ(stored->filename(), result.requestID.string() + ".json");
    return result;
  }

  // "<name> link" beside `item`, a symbolic link to it.
  void expectLinkBeside(const std::filesystem::path& item, const ActionResult& result) const {
    const auto link = item.parent_path() / (item.filename().string() + " " + L10n::string("symlink.suffix"));
    ASSERT_TRUE(std::filesystem::is_symlink(link)) << ::testing::PrintToString(testing::namesIn(item.parent_path()));
    EXPECT_EQ(std::filesystem::read_symlink(link), item);
    ASSERT_EQ(result.succeeded.size(), 1u);
    EXPECT_EQ(std::filesystem::path(result.succeeded[0].path()), item);
    ASSERT_EQ(result.outputURLs.size(), 1u);
    EXPECT_EQ(std::filesystem::path(result.outputURLs[0].path()), link);
    EXPECT_TRUE(result.failures.empty());
  }

  static std::string noticeLine(const ActionFeedback& feedback) { return "Notice shown: " + feedback.mainLine(); }

  testing::ScopedHome home;
  testing::TempDir scratch;
};

TEST_F(MenuClickTest, CreatingASymbolicLinkToAFolder) {
  const auto folder = home.home() / "Projects";
  std::filesystem::create_directory(folder);
  auto program = startProgram();

  const auto result = click("Palvex::folder.createSymlink", {FakeFile::folder(folder.string())});
  ASSERT_TRUE(result.has_value()) << program->output();
  expectLinkBeside(folder, *result);
  EXPECT_TRUE(program->waitForOutput(noticeLine(ActionFeedback::success("feedback.symlinkCreated", 1)), kLimit))
      << program->output();
  // The request was taken from the queue.
  EXPECT_TRUE(testing::namesIn(container() / "requests").empty());
}

// A result that finds no room on its drive: the program's notice names the
// drive and the archive, and says that it is full.
TEST_F(MenuClickTest, PackingOntoAFullDriveNamesTheDriveInTheNotice) {
  testing::ScratchDrive drive("1m");
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  // Bytes that do not compress, far more than the room left.
  std::string noise(256 * 1024, '\0');
  std::uint32_t state = 5;
  for (char& byte : noise) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  testing::writeFile(drive / "noise.bin", noise);
  testing::writeFile(drive / "ballast", std::string(*availableSpace(drive.path()) - 8192, 'b'));
  auto program = startProgram();

  const auto result = click("Palvex::file.compress/targz", {FakeFile::path((drive / "noise.bin").string())});
  ASSERT_TRUE(result.has_value()) << program->output();
  EXPECT_TRUE(result->succeeded.empty());
  const std::string words = "Not enough room on \u201c" + drive.path().filename().string() +
                            "\u201d for \u201cnoise.bin.tar.gz\u201d: only ";
  EXPECT_TRUE(program->waitForOutput(words, kLimit)) << program->output();
  EXPECT_EQ(testing::namesIn(drive.path()), (std::set<std::string>{"noise.bin", "ballast"}));
}

TEST_F(MenuClickTest, RunningAScriptAction) {
  const auto file = home.home() / "notes.txt";
  const auto ran = home.home() / "script-ran.txt";
  testing::writeFile(file, "hello");
  CustomAction action;
  action.id = UUID::random();
  action.name = "Record";
  action.script = "#!/bin/sh\nprintf '%s' \"$1\" > '" + ran.string() + "'\n";
  action.createdAt = action.modifiedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  CustomActions document;
  document.actions = {action};
  writeDocument(std::string(CustomActions::fileName), Json(document));
  auto program = startProgram();

  const auto result =
      click("Palvex::" + action.actionID().rawValue(), {FakeFile::path(file.string(), "text/plain")});
  ASSERT_TRUE(result.has_value()) << program->output();
  // The script got the selected file as its argument.
  ASSERT_TRUE(std::filesystem::exists(ran)) << program->output();
  EXPECT_EQ(testing::readFile(ran), file.string());
  ASSERT_EQ(result->succeeded.size(), 1u);
  EXPECT_EQ(std::filesystem::path(result->succeeded[0].path()), file);
  EXPECT_TRUE(result->failures.empty());
  EXPECT_TRUE(result->warnings.empty()) << "the script printed nothing";
  EXPECT_TRUE(program->waitForOutput(noticeLine(ActionFeedback::success("feedback.customActionDone", 1)), kLimit))
      << program->output();
}

TEST_F(MenuClickTest, AtLaunchTheToolsFoundAreWrittenAndAScriptActionSeesTheirPaths) {
  // Our own install of qpdf, in the tools folder under the private data home:
  // found before any copy the computer has elsewhere.
  const auto tools = home.dataHome() / "Palvex" / "Tools" / "qpdf";
  const auto qpdf = tools / "11.9.1" / "qpdf";
  std::filesystem::create_directories(qpdf.parent_path());
  testing::writeFile(qpdf, "#!/bin/sh\necho 'qpdf version 11.9.1'\n");
  std::filesystem::permissions(qpdf, std::filesystem::perms::owner_all);
  testing::writeFile(tools / "receipt.json", Json({{"version", "11.9.1"},
                                                  {"sha256", std::string(64, '0')},
                                                  {"executable", "11.9.1/qpdf"},
                                                  {"installedAt", 788000000.0}})
                                                 .dump());

  const auto file = home.home() / "report.pdf";
  const auto seen = home.home() / "tool-path.txt";
  testing::writeFile(file, "%PDF-1.4");
  CustomAction action;
  action.id = UUID::random();
  action.name = "Tool path";
  action.script = "#!/bin/sh\nprintf '%s' \"$PALVEX_TOOL_QPDF\" > '" + seen.string() + "'\n";
  action.createdAt = action.modifiedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  CustomActions document;
  document.actions = {action};
  writeDocument(std::string(CustomActions::fileName), Json(document));
  auto program = startProgram();

  const auto written = container() / "config" / std::string(InstalledTools::fileName);
  ASSERT_TRUE(testing::waitUntil([&] { return std::filesystem::exists(written); }, kLimit)) << program->output();
  InstalledTools found;
  from_json(Json::parse(testing::readFile(written)), found);
  const InstalledTool expected{qpdf.string(), "11.9.1", ExternalToolSource::palvex, {}};
  ASSERT_TRUE(found.tools.contains(ExternalToolID::qpdf));
  EXPECT_EQ(found.tools.at(ExternalToolID::qpdf), expected);

  const auto result =
      click("Palvex::" + action.actionID().rawValue(), {FakeFile::path(file.string(), "application/pdf")});
  ASSERT_TRUE(result.has_value()) << program->output();
  EXPECT_TRUE(result->failures.empty());
  ASSERT_TRUE(std::filesystem::exists(seen)) << program->output();
  EXPECT_EQ(testing::readFile(seen), qpdf.string());
}

TEST_F(MenuClickTest, AFirstClickStartsTheProgramThroughTheBus) {
  testing::setActivationEnvironment(testing::privateHomeEnvironment(home, scratch.path()));
  const auto folder = home.home() / "Projects";
  std::filesystem::create_directory(folder);
  ASSERT_FALSE(testing::nameHasOwner(ApplicationBus::busName));

  const auto result = click("Palvex::folder.createSymlink", {FakeFile::folder(folder.string())});
  ASSERT_TRUE(result.has_value());
  expectLinkBeside(folder, *result);
  EXPECT_TRUE(testing::nameHasOwner(ApplicationBus::busName));

  // The started program keeps running until told to quit.
  ChildProcess quit(PALVEX_PROGRAM, {"--quit"}, testing::programEnvironment(home, scratch.path()),
                    home.home() / "quit-output.txt");
  EXPECT_EQ(quit.waitForExit(), 0) << quit.output();
  EXPECT_TRUE(testing::waitForNameOwner(ApplicationBus::busName, false));
}

}  // namespace
}  // namespace palvex
