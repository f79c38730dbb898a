// The open-with entries: terminals with launch arguments start in the target
// folder, other entries get the inputs to open, and the names in error texts.

#include <gtest/gtest.h>

#include <optional>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/apps/OpenAppExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"

namespace palvex {
namespace {

using testing::errorOf;

// launchArguments has two empty forms that lead to different calls: no list at all makes the
// executor open the inputs with the application, while a list with nothing in it starts the
// application bare. Pass std::nullopt or an empty vector on purpose.
OpenApp entry(std::string bundleIdentifier, std::string displayName,
              std::optional<std::vector<std::string>> launchArguments) {
  OpenApp app;
  app.bundleIdentifier = std::move(bundleIdentifier);
  app.displayName = std::move(displayName);
  app.launchArguments = std::move(launchArguments);
  return app;
}

// The space in the folder's name is deliberate: it appears unquoted and unescaped in the expected
// calls, and the two files below lie directly in this folder.
const FileURL kDesk = FileURL::path("/home/u/My Desk", true);
const FileURL kNotes = FileURL::path("/home/u/My Desk/notes.md");
const FileURL kTodo = FileURL::path("/home/u/My Desk/todo.md");

// Each case runs one identifier through a fresh executor and compares the workspace's record. The
// record's first word tells the two routes apart: "launch" starts the program with its filled-in
// arguments, "open … with" hands it the inputs.
TEST(OpenAppExecutor, StartsTerminalsInTheTargetAndOpensTheInputsWithOtherApplications) {
  L10n::ScopedTestMode keys;
  OpenApps apps;
  // One entry for each shape of launch arguments. "org.example.Viewer" is left out on purpose,
  // because the last case needs an application that is installed but has no entry.
  apps.apps = {
      entry("org.example.TermOne", "Term One", launchArguments(KnownTerminal::ghostty)),
      entry("org.example.TermTwo", "Term Two", launchArguments(KnownTerminal::kitty)),
      entry("org.example.TermPlain", "Term Plain", launchArguments(KnownTerminal::terminal)),
      entry("org.example.Bare", "Bare", std::vector<std::string>{}),
      entry("org.example.Editor", "Editor", std::nullopt),
  };
  // The folder itself is the input here, so a terminal's template is filled with /home/u/My Desk,
  // whereas with the two files below it is filled with the first file's path.
  const auto background = PalvexContext::finderBackground(kDesk);
  const auto files = PalvexContext::files({kNotes, kTodo}, FileKind::generic, SelectionMode::multiple);
  const struct {
    const char* what;
    PalvexContext context;
    std::string bundleIdentifier;
    std::vector<std::string> calls;
  } cases[] = {
      {"a terminal taking one folder argument",
       background,
       "org.example.TermOne",
       {"launch /apps/org.example.TermOne.desktop --working-directory=/home/u/My Desk"}},
      {"a terminal taking the folder as a separate argument",
       background,
       "org.example.TermTwo",
       {"launch /apps/org.example.TermTwo.desktop --directory /home/u/My Desk"}},
      {"a terminal without templates gets the folder to open",
       background,
       "org.example.TermPlain",
       {"open /home/u/My Desk with /apps/org.example.TermPlain.desktop"}},
      {"an empty template list starts it bare",
       background,
       "org.example.Bare",
       {"launch /apps/org.example.Bare.desktop"}},
      {"an editor opens the folder",
       PalvexContext::folder(kDesk),
       "org.example.Editor",
       {"open /home/u/My Desk with /apps/org.example.Editor.desktop"}},
      {"a terminal whose scope takes files: the first file stands for the folder",
       files,
       "org.example.TermOne",
       {"launch /apps/org.example.TermOne.desktop --working-directory=/home/u/My Desk/notes.md"}},
      {"an installed application without an entry opens the inputs",
       files,
       "org.example.Viewer",
       {"open /home/u/My Desk/notes.md /home/u/My Desk/todo.md with /apps/org.example.Viewer.desktop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The workspace double records the calls made to it, so each case needs its own; a shared one
    // would carry earlier calls into the next comparison.
    testing::TestContext doubles;
    // The lookup goes from identifier to desktop file, and the calls show the file:
    // "org.example.Bare" becomes "/apps/org.example.Bare.desktop".
    doubles.workspace->applications[c.bundleIdentifier] = FileURL::path("/apps/" + c.bundleIdentifier + ".desktop");
    // The entries come through a callback that captures apps by reference, so apps must outlive
    // the executor.
    const OpenAppExecutor executor("open.terminal", [&] { return apps; });
    ActionRequest request;
    request.id = UUID::random();
    request.context = c.context;
    request.parameter = InvocationParameter::application(c.bundleIdentifier);
    const ActionOutcome outcome = executor.execute(request, doubles.context(), {});
    // The whole list is compared, so an extra call fails the case as surely as a wrong one.
    EXPECT_EQ(doubles.workspace->calls(), c.calls);
    EXPECT_EQ(outcome.result.requestID, request.id);
    EXPECT_EQ(outcome.result.succeeded, request.inputURLs());
    EXPECT_FALSE(outcome.feedback.has_value());
  }
}

// An error shows the entry's display name when the identifier has an entry and the bare identifier
// otherwise, both for a missing application and for a refused start.
TEST(OpenAppExecutor, FailsWithTheEntrysNameOrItsStoredIdentifier) {
  L10n::ScopedTestMode keys;
  OpenApps apps;
  // Only TermOne has an entry. That is why its errors say "Term One", while "org.example.Gone" has
  // to stand for itself.
  apps.apps = {entry("org.example.TermOne", "Term One", launchArguments(KnownTerminal::ghostty))};
  const struct {
    const char* what;
    std::optional<InvocationParameter> parameter;
    bool installed;
    bool refuses;
    ExecutionError error;
  } cases[] = {
      {"no parameter", std::nullopt, true, false, ExecutionError::unsupportedAction("open.terminal")},
      {"an option instead of an application", InvocationParameter::option("other"), true, false,
       ExecutionError::unsupportedAction("open.terminal")},
      {"an entry not installed", InvocationParameter::application("org.example.TermOne"), false, false,
       ExecutionError::applicationNotFound("Term One")},
      {"an unknown identifier not installed", InvocationParameter::application("org.example.Gone"), false, false,
       ExecutionError::applicationNotFound("org.example.Gone")},
      {"an entry the desktop refuses to start", InvocationParameter::application("org.example.TermOne"), true, true,
       ExecutionError::openFailed("Term One")},
      {"an unknown identifier the desktop refuses", InvocationParameter::application("org.example.Gone"), true, true,
       ExecutionError::openFailed("org.example.Gone")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestContext doubles;
    // Both identifiers are installed together, so the refusal cases get past the lookup and fail
    // at the start itself. The file name "gone.desktop" must not turn up as the name in the error.
    if (c.installed) {
      doubles.workspace->applications["org.example.TermOne"] = FileURL::path("/apps/term-one.desktop");
      doubles.workspace->applications["org.example.Gone"] = FileURL::path("/apps/gone.desktop");
    }
    // This text appears in none of the expected errors: openFailed carries the application's name
    // instead.
    if (c.refuses) doubles.workspace->failure = "cannot start";
    ActionRequest request;
    request.context = PalvexContext::finderBackground(kDesk);
    request.parameter = c.parameter;
    const auto error = errorOf(
        [&] { OpenAppExecutor("open.terminal", [&] { return apps; }).execute(request, doubles.context(), {}); });
    // errorOf gives an empty optional when nothing was thrown, which equals no error, so a run
    // that wrongly succeeds fails here too.
    EXPECT_EQ(error, c.error);
  }
}

// The application is neither installed nor listed, so getting noInput rather than
// applicationNotFound shows that the inputs are checked before the lookup.
TEST(OpenAppExecutor, NoInputOpensNothing) {
  testing::TestContext doubles;
  ActionRequest request;
  request.context = PalvexContext::files({}, FileKind::generic, SelectionMode::multiple);
  request.parameter = InvocationParameter::application("org.example.TermOne");
  const auto error =
      errorOf([&] { OpenAppExecutor("open.app", [] { return OpenApps{}; }).execute(request, doubles.context(), {}); });
  EXPECT_EQ(error, ExecutionError::noInput());
  EXPECT_TRUE(doubles.workspace->calls().empty());
}

}  // namespace
}  // namespace palvex
