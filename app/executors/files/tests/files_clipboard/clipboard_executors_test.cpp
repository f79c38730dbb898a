// Copy path and copy name: the clipboard text for one, several and odd
// inputs, the notice, and nothing written without input.

#include <gtest/gtest.h>

#include <optional>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/files/CopyNameExecutor.hpp"
#include "palvex/executors/files/CopyPathExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"

namespace palvex {
namespace {

// The kind and mode are fixed, so a case varies just the action and the URLs; an empty list gives
// a request without input. The random id lets a test check that the outcome carries the id of its
// own request.
ActionRequest filesRequest(const ActionID& action, std::vector<FileURL> urls) {
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = action;
  request.context = PalvexContext::files(std::move(urls), FileKind::generic, SelectionMode::multiple);
  return request;
}

// Each case runs one executor on its inputs and compares the clipboard text, the result lists and
// the notice.
TEST(ClipboardExecutorsTest, WritesOneLinePerInputInRequestOrder) {
  L10n::ScopedTestMode keys;
  const CopyPathExecutor copyPath("file.copyPath");
  const CopyNameExecutor copyName("file.copyName");
  struct Case {
    const char* label;
    // A reference, so the executors must outlive the table; they are declared before it in the
    // same scope.
    const ActionExecutor& executor;
    std::vector<FileURL> inputs;
    std::string text;
    std::string feedbackKey;
  };
  const std::vector<Case> cases = {
      {"one path, no line feed", copyPath, {FileURL::path("/home/a/b.txt")}, "/home/a/b.txt", "feedback.copiedPath"},
      {"three paths in request order, not sorted",
       copyPath,
       {FileURL::path("/w/z"), FileURL::path("/w/a"), FileURL::path("/w/m")},
       "/w/z\n/w/a\n/w/m",
       "feedback.copiedPath"},
      {"a folder URL loses its trailing slash",
       copyPath,
       {FileURL::path("/w/Folder", true)},
       "/w/Folder",
       "feedback.copiedPath"},
      {"names with extension, in request order",
       copyName,
       {FileURL::path("/w/b.tar.gz"), FileURL::path("/w/Folder", true)},
       "b.tar.gz\nFolder",
       "feedback.copiedName"},
      {"a name holding a line feed stays as it is",
       copyName,
       {FileURL::path("/w/two\nlines"), FileURL::path("/w/c")},
       "two\nlines\nc",
       "feedback.copiedName"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // New doubles for each case, so the recorded texts hold nothing from the case before.
    testing::TestContext doubles;
    const ActionRequest request = filesRequest(c.executor.actionID(), c.inputs);
    const ActionOutcome outcome = c.executor.execute(request, doubles.context(), {});
    // The whole list of writes is compared, not just the last one: three paths must arrive as one
    // text with two line feeds, and a separate write per path would give three entries.
    EXPECT_EQ(doubles.pasteboard->texts(), std::vector<std::string>{c.text});
    EXPECT_EQ(outcome.result.requestID, request.id);
    EXPECT_EQ(outcome.result.succeeded, c.inputs);
    EXPECT_TRUE(outcome.result.failures.empty());
    EXPECT_TRUE(outcome.result.outputURLs.empty());
    // The count is the number of items, even when the text has more lines.
    EXPECT_EQ(outcome.feedback, ActionFeedback::success(c.feedbackKey, static_cast<std::int64_t>(c.inputs.size())));
    // Copying must not put a question to the user.
    EXPECT_TRUE(doubles.panels->asked().empty());
  }
}

// The clipboard holds text: a path or name that is not UTF-8 would arrive
// with U+FFFD in it, so that input fails with its reason and the rest are
// copied as they are.
TEST(ClipboardExecutorsTest, ANameThatIsNotUTF8FailsItsItem) {
  L10n::ScopedTestMode keys;
  const CopyPathExecutor copyPath("file.copyPath");
  const CopyNameExecutor copyName("file.copyName");
  // The byte e9 is a letter in Latin-1, but in UTF-8 it starts a three-byte sequence. Nothing
  // follows it here, so the name is invalid and the message shows one U+FFFD in its place.
  const FileURL latin1 = FileURL::path("/w/caf\xe9");
  // The bytes ff and fe occur nowhere in UTF-8, and each one becomes its own U+FFFD in the
  // message. Only the folder is affected: the last component, a.txt, is plain ASCII, so the same
  // URL fails for copyPath and succeeds for copyName.
  const FileURL inFolder = FileURL::path("/w/\xff\xfe/a.txt");
  const FileURL good = FileURL::path("/w/b.txt");
  struct Case {
    const char* label;
    const ActionExecutor& executor;
    std::vector<FileURL> inputs;
    std::optional<std::string> text;  // none: nothing written
    std::vector<FileURL> succeeded;
    // The message quotes what would have been copied: the full path for copyPath, the last
    // component for copyName.
    std::vector<ActionFailure> failures;
    // An error when no input is left to copy, partial when some are. The partial notice takes the
    // copied count first: 2 and 1 for two names copied and one failed.
    ActionFeedback feedback;
  };
  const std::vector<Case> cases = {
      {"one path alone",
       copyPath,
       {latin1},
       std::nullopt,
       {},
       {{latin1, "copy.error.notUTF8 %@(/w/caf\uFFFD)"}},
       ActionFeedback::error("copy.error.notUTF8 %@(/w/caf\uFFFD)")},
      {"a folder that is not UTF-8 fails the path but not the name",
       copyPath,
       {inFolder, good},
       "/w/b.txt",
       {good},
       {{inFolder, "copy.error.notUTF8 %@(/w/\uFFFD\uFFFD/a.txt)"}},
       ActionFeedback::partial("feedback.copiedPath", 1, 1)},
      {"names: the good ones are copied in order",
       copyName,
       {good, latin1, inFolder},
       "b.txt\na.txt",
       {good, inFolder},
       {{latin1, "copy.error.notUTF8 %@(caf\uFFFD)"}},
       ActionFeedback::partial("feedback.copiedName", 2, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TestContext doubles;
    const ActionRequest request = filesRequest(c.executor.actionID(), c.inputs);
    const ActionOutcome outcome = c.executor.execute(request, doubles.context(), {});
    // No text means an empty list of writes. This differs from a list with one empty string, which
    // would mean that the clipboard had been overwritten with nothing.
    EXPECT_EQ(doubles.pasteboard->texts(), c.text ? std::vector<std::string>{*c.text} : std::vector<std::string>{});
    EXPECT_EQ(outcome.result.requestID, request.id);
    EXPECT_EQ(outcome.result.succeeded, c.succeeded);
    EXPECT_EQ(outcome.result.failures, c.failures);
    EXPECT_EQ(outcome.feedback, c.feedback);
  }
}

// A click on a window's background has no selection; the window's folder itself is the input, and
// it counts as one item in the notice. The path is expected without its trailing slash, as for a
// selected folder.
TEST(ClipboardExecutorsTest, BackgroundCopiesTheWindowsFolder) {
  testing::TestContext doubles;
  ActionRequest request;
  request.actionID = "background.copyPath";
  request.context = PalvexContext::finderBackground(FileURL::path("/home/u/Documents", true));
  const ActionOutcome outcome = CopyPathExecutor("background.copyPath").execute(request, doubles.context(), {});
  EXPECT_EQ(doubles.pasteboard->texts(), std::vector<std::string>{"/home/u/Documents"});
  EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.copiedPath", 1));
}

TEST(ClipboardExecutorsTest, NoInputWritesNothing) {
  for (const bool names : {false, true}) {
    SCOPED_TRACE(names ? "copy name" : "copy path");
    testing::TestContext doubles;
    const ActionRequest request = filesRequest("file.copyName", {});
    // A try block instead of EXPECT_THROW, which checks just the type of the exception; here the
    // value must equal noInput() too.
    try {
      if (names) {
        CopyNameExecutor("file.copyName").execute(request, doubles.context(), {});
      } else {
        CopyPathExecutor("file.copyPath").execute(request, doubles.context(), {});
      }
      // Reached when execute returns normally. ADD_FAILURE records the failure without throwing,
      // so the catch below cannot swallow it; without this line a missing error would pass
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const ExecutionError& error) {
      EXPECT_EQ(error, ExecutionError::noInput());
    }
    // Stands after the catch so that it also runs once the error has been thrown.
    EXPECT_TRUE(doubles.pasteboard->texts().empty());
  }
}

}  // namespace
}  // namespace palvex
