// Open with: which application the items go to (the named one, or the
// chooser's), in what order, and the errors when there is none or the
// desktop refuses.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/apps/OpenWithExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/SystemWorkspace.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

using testing::errorOf;

// Keeps the files in the order given. A parameter of std::nullopt stands for a request that names
// no application, which sends the executor to the chooser.
ActionRequest filesRequest(std::vector<FileURL> files, std::optional<InvocationParameter> parameter) {
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = "file.openWith";
  request.context = PalvexContext::files(std::move(files), FileKind::generic, SelectionMode::multiple);
  request.parameter = std::move(parameter);
  return request;
}

// b.txt is declared and passed before a.txt so that sorting the inputs by name would show up as a
// changed call.
const FileURL kB = FileURL::path("/home/u/b.txt");
const FileURL kA = FileURL::path("/home/u/a.txt");
const FileURL kEditor = FileURL::path("/apps/org.example.Editor.desktop");
// Differs from kEditor so that the recorded call reveals whether the named application or the
// chooser's answer was used.
const FileURL kChosen = FileURL::path("/apps/chosen.desktop");

// An empty error in a case means the run must succeed. The lists of asked panels and of calls are
// checked in every case, so a failing run must also leave no call behind.
TEST(OpenWithExecutor, OpensEveryItemInRequestOrderWithTheNamedOrChosenApplication) {
  L10n::ScopedTestMode keys;
  const struct {
    const char* what;
    std::optional<InvocationParameter> parameter;
    bool installed;
    std::optional<FileURL> chosen;
    std::optional<ExecutionError> error;
    std::vector<std::string> asked;
    std::vector<std::string> calls;
  } cases[] = {
      {"the application the entry names",
       InvocationParameter::application("org.example.Editor"),
       true,
       {},
       {},
       {},
       {"open /home/u/b.txt /home/u/a.txt with /apps/org.example.Editor.desktop"}},
      {"a named application that is not installed",
       InvocationParameter::application("org.example.Editor"),
       false,
       kChosen,
       ExecutionError::applicationNotFound("org.example.Editor"),
       {},
       {}},
      {"no parameter: the chooser's application",
       std::nullopt,
       true,
       kChosen,
       {},
       {"chooseApplication"},
       {"open /home/u/b.txt /home/u/a.txt with /apps/chosen.desktop"}},
      {"the option \"other\": the chooser too",
       InvocationParameter::option("other"),
       true,
       kChosen,
       {},
       {"chooseApplication"},
       {"open /home/u/b.txt /home/u/a.txt with /apps/chosen.desktop"}},
      {"the chooser dismissed",
       std::nullopt,
       true,
       std::nullopt,
       ExecutionError::cancelled(),
       {"chooseApplication"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestContext doubles;
    // When the application is not installed the chooser still has an answer ready, yet nothing may
    // be asked: a named application that is missing is an error, not a reason to fall back to the
    // chooser.
    if (c.installed) doubles.workspace->applications["org.example.Editor"] = kEditor;
    // An empty answer plays the user dismissing the chooser, which has to surface as cancelled.
    doubles.panels->applicationAnswer = c.chosen;
    const OpenWithExecutor executor;
    const ActionRequest request = filesRequest({kB, kA}, c.parameter);
    // Filled only if execute returns. After a throw it stays empty, so the checks on the result
    // below are skipped and the error comparison alone decides.
    std::optional<ActionOutcome> outcome;
    const auto error = errorOf([&] { outcome = executor.execute(request, doubles.context(), {}); });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(doubles.panels->asked(), c.asked);
    EXPECT_EQ(doubles.workspace->calls(), c.calls);
    if (outcome) {
      EXPECT_EQ(outcome->result.requestID, request.id);
      EXPECT_EQ(outcome->result.succeeded, (std::vector<FileURL>{kB, kA}));
      EXPECT_TRUE(outcome->result.failures.empty());
      EXPECT_FALSE(outcome->feedback.has_value());
    }
  }
}

// The two cases differ only in the desktop file behind the same identifier, so the name in the
// error must come from that file: "Notes Editor" from its Name line, or "org.example.Editor" from
// the file name of an entry that cannot be read.
TEST(OpenWithExecutor, ARefusalNamesTheApplicationNotTheDesktopsMessage) {
  L10n::ScopedTestMode keys;
  testing::TempDir apps;
  // An entry that can be read names the application by its Name; one that
  // cannot, by its file name without ".desktop".
  testing::writeFile(apps / "notes.desktop", "[Desktop Entry]\nType=Application\nName=Notes Editor\nExec=true %F\n");
  const struct {
    const char* what;
    FileURL application;
    std::string name;
  } cases[] = {
      {"a readable entry", FileURL::path((apps / "notes.desktop").string()), "Notes Editor"},
      {"an unreadable entry", kEditor, "org.example.Editor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestContext doubles;
    doubles.workspace->applications["org.example.Editor"] = c.application;
    // The launcher's own wording, with its code, must not reach the error; openFailed is expected
    // to hold just the application's name.
    doubles.workspace->failure = "launcher: exec failed (code 13)";
    const auto error = errorOf([&] {
      OpenWithExecutor().execute(filesRequest({kA}, InvocationParameter::application("org.example.Editor")),
                                 doubles.context(), {});
    });
    EXPECT_EQ(error, ExecutionError::openFailed(c.name));
  }
}

// Uses the real launcher because the missing terminal is found there, and the executor has to let
// that specific error through instead of turning it into openFailed.
TEST(OpenWithExecutor, AnApplicationThatNeedsATerminalWhenNoneIsInstalledSaysSo) {
  L10n::ScopedTestMode keys;
  testing::TempDir dir;
  // A text editor that runs in a terminal window, chosen in the chooser, and
  // the real desktop launcher with no terminal program on the search path.
  testing::writeFile(dir / "vim.desktop",
                     "[Desktop Entry]\nType=Application\nName=Vim\nExec=/bin/true %F\nTerminal=true\n");
  testing::writeFile(dir / "notes.txt", "x");
  // Left empty, so that a search path holding just this folder finds no terminal program, whatever
  // the machine running the test has installed.
  fs::create_directories(dir / "bin");
  // The variable is replaced for the scope of this object, so it must stay alive until execute has
  // run.
  const testing::ScopedEnv path("PATH", (dir / "bin").string());
  testing::TestContext doubles;
  doubles.panels->applicationAnswer = FileURL::path((dir / "vim.desktop").string());
  // A copy of the context in which only the workspace is swapped: the chooser's answer still comes
  // from the double, while the launch goes to the system workspace.
  ExecutionContext context = doubles.context();
  context.workspace = std::make_shared<SystemWorkspace>(false);
  const auto error = errorOf([&] {
    OpenWithExecutor().execute(filesRequest({FileURL::path((dir / "notes.txt").string())}, std::nullopt), context, {});
  });
  EXPECT_EQ(error, ExecutionError::noTerminal("Vim"));
  // In test mode a text is its key followed by its arguments in parentheses, so this checks both
  // the key and that "Vim" is the name filled in.
  EXPECT_EQ(error->errorDescription(), "error.noTerminal %@(Vim)");
}

// Without a parameter the chooser would normally come up. That it was not asked shows that empty
// input is rejected first, so the user never picks an application for nothing.
TEST(OpenWithExecutor, NoInputOpensNothing) {
  testing::TestContext doubles;
  const auto error =
      errorOf([&] { OpenWithExecutor().execute(filesRequest({}, std::nullopt), doubles.context(), {}); });
  EXPECT_EQ(error, ExecutionError::noInput());
  EXPECT_TRUE(doubles.panels->asked().empty());
  EXPECT_TRUE(doubles.workspace->calls().empty());
}

}  // namespace
}  // namespace palvex
