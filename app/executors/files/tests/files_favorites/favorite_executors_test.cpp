// Favourite locations: opening one by its UUID through the workspace, the
// errors when it cannot be resolved or opened, and adding the window's
// folder through the hook.

#include <gtest/gtest.h>

#include "palvex/executors/files/AddToFavoritesExecutor.hpp"
#include "palvex/executors/files/OpenFavoriteExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"

namespace palvex {
namespace {

// With the default input the request looks like a click on the background of one window. Tests
// pass an empty list to get a request without input.
ActionRequest backgroundRequest(const ActionID& action, std::optional<InvocationParameter> parameter,
                                std::vector<FileURL> inputs = {FileURL::path("/home/u/Desk", true)}) {
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = action;
  // finderBackground takes exactly one folder, so any other number of inputs, zero included,
  // becomes a files selection; front() is thus not called on an empty list.
  request.context = inputs.size() == 1 ? PalvexContext::finderBackground(inputs.front())
                                       : PalvexContext::files(inputs, FileKind::generic, SelectionMode::multiple);
  request.parameter = std::move(parameter);
  return request;
}

TEST(OpenFavoriteExecutorTest, OpensTheResolvedFolder) {
  testing::TestContext doubles;
  const UUID id = UUID::random();
  // The context's resolver answers from this map, so an identifier that is not entered here cannot
  // be resolved.
  doubles.locations[id] = FileURL::path("/home/u/Projects", true);
  // The selection plays no part, so an empty one is no error.
  const ActionRequest request = backgroundRequest("background.openFavorite", InvocationParameter::location(id), {});
  const ActionOutcome outcome = OpenFavoriteExecutor("background.openFavorite").execute(request, doubles.context(), {});
  EXPECT_EQ(doubles.workspace->calls(), std::vector<std::string>{"open /home/u/Projects"});
  EXPECT_EQ(outcome.result.requestID, request.id);
  EXPECT_EQ(outcome.result.succeeded, std::vector<FileURL>{FileURL::path("/home/u/Projects", true)});
  // No notice is set: the outcome of a successful open has just the result.
  EXPECT_FALSE(outcome.feedback);
}

// The first case has a parameter of the right kind whose UUID resolves to nothing; the other three
// hold no location at all. The executor stops at different checks but must give the same error.
TEST(OpenFavoriteExecutorTest, UnresolvableOrMissingLocationOpensNothing) {
  const std::vector<std::pair<const char*, std::optional<InvocationParameter>>> cases = {
      {"unknown favourite", InvocationParameter::location(UUID::random())},
      {"no parameter", std::nullopt},
      {"option", InvocationParameter::option("home")},
      {"application", InvocationParameter::application("org.gnome.Nautilus")},
  };
  for (const auto& [label, parameter] : cases) {
    SCOPED_TRACE(label);
    testing::TestContext doubles;
    try {
      OpenFavoriteExecutor("background.openFavorite")
          .execute(backgroundRequest("background.openFavorite", parameter), doubles.context(), {});
      ADD_FAILURE() << "no error";
    } catch (const ExecutionError& error) {
      EXPECT_EQ(error, ExecutionError::locationUnavailable());
    }
    // Checked after the error: the workspace must not have been called before the location was
    // known to be good.
    EXPECT_TRUE(doubles.workspace->calls().empty());
  }
}

TEST(OpenFavoriteExecutorTest, WorkspaceErrorEndsTheRequestUnchanged) {
  testing::TestContext doubles;
  const UUID id = UUID::random();
  // The location does resolve, so the error can come only from the workspace and not from the
  // lookup.
  doubles.locations[id] = FileURL::path("/mnt/gone", true);
  // Makes the workspace double throw with this text when it is asked to open something.
  doubles.workspace->failure = "No application can open it";
  try {
    OpenFavoriteExecutor("background.openFavorite")
        .execute(backgroundRequest("background.openFavorite", InvocationParameter::location(id)), doubles.context(),
                 {});
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "No application can open it");
  }
}

TEST(AddToFavoritesExecutorTest, AddsTheFolderOrSaysItIsThere) {
  // The value is what the hook returns: true for a folder that was added, false for one already in
  // the list. Both count as success and differ only in the key of the notice.
  for (const bool added : {true, false}) {
    SCOPED_TRACE(added);
    testing::TestContext doubles;
    std::vector<FileURL> asked;
    const AddToFavoritesExecutor executor("background.addToFavorites", [&](const FileURL& folder, std::stop_token) {
      asked.push_back(folder);
      return added;
    });
    const ActionRequest request = backgroundRequest("background.addToFavorites", std::nullopt);
    const ActionOutcome outcome = executor.execute(request, doubles.context(), {});
    // One call with the window's folder. The succeeded list is then compared with what the hook
    // was given, so it must hold the folder even when nothing was added.
    EXPECT_EQ(asked, std::vector<FileURL>{FileURL::path("/home/u/Desk", true)});
    EXPECT_EQ(outcome.result.succeeded, asked);
    EXPECT_EQ(outcome.feedback,
              ActionFeedback::success(added ? "feedback.favoriteAdded" : "feedback.favoriteExists", 1));
  }
}

TEST(AddToFavoritesExecutorTest, NoInputCallsNoHook) {
  testing::TestContext doubles;
  bool called = false;
  // The assignment yields true, so one expression both records the call and gives the hook's
  // answer.
  const AddToFavoritesExecutor executor("background.addToFavorites", [&](const FileURL&, std::stop_token) { return called = true; });
  try {
    // The explicit empty list replaces the default folder; without it the request would have an
    // input and the hook would run.
    executor.execute(backgroundRequest("background.addToFavorites", std::nullopt, {}), doubles.context(), {});
    ADD_FAILURE() << "no error";
  } catch (const ExecutionError& error) {
    EXPECT_EQ(error, ExecutionError::noInput());
  }
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace palvex
