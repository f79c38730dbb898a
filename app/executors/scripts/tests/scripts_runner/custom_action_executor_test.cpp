// Script actions run for real: /bin/sh scripts in temporary folders, the
// private scratch folder in a TMPDIR of the test's own (checked empty after
// every test, whatever the test's path ended in), the prompts, memory,
// clipboard and notifications as recording doubles.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stop_token>
#include <thread>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/scripts/CustomActionExecutor.hpp"
#include "palvex/executors/scripts/Scripts.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using testing::namesIn;
using testing::readFile;
using testing::writeFile;

// The flag defaults to false, so the request helper that takes paths sends folders as plain URLs
// too; the expected result for such a folder is built with the flag set.
FileURL url(const fs::path& path, bool isDirectory = false) { return FileURL::path(path.string(), isDirectory); }

// "/" written as "\/", as the items JSON has it.
std::string escapedSlashes(const std::string& text) {
  // Turns "/a/b" into "\/a\/b". Nothing else is escaped, so a path holding a quote or a backslash
  // would not match the JSON text expected from the run.
  std::string out;
  for (char c : text) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

// Waits on the process's pidfd until it has ended; false when it still runs
// after `limitMs` (a stopped script's children end at once, so the limit is
// only a guard against hanging the suite).
bool processEnds(pid_t pid, int limitMs = 5000) {
  // A pidfd can be polled with a time limit and, unlike waitpid, does not need the process to be a
  // child of the caller, so it suits processes that a script started.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
  // ESRCH means the process is already gone, which counts as ended. Another error, such as a
  // kernel without this call, gives false and so fails the expectation.
  if (fd < 0) return errno == ESRCH;
  pollfd watch{fd, POLLIN, 0};
  // The descriptor turns readable when the process ends. poll gives 0 at the time limit and -1 on
  // an error, so only 1 proves the end.
  const int ready = ::poll(&watch, 1, limitMs);
  ::close(fd);
  return ready == 1;
}

// Parameter prompts that record the values they opened with.
class ParameterPanels final : public HostPanels {
 public:
  // Empty until a test sets it. An empty answer counts as a dismissed prompt, so a prompt in a
  // case that expects none would end that run as cancelled besides leaving an entry in openedWith.
  std::optional<std::map<std::string, std::string>> answer;
  std::vector<std::map<std::string, std::string>> openedWith;

  bool confirm(const std::string&, const std::string&, const std::string&, bool, std::stop_token) override {
    return false;
  }
  std::optional<std::map<std::string, std::string>> promptCustomActionParameters(
      const std::string&, const std::vector<CustomActionParameter>&, const std::map<std::string, std::string>& values,
      std::stop_token) override {
    openedWith.push_back(values);
    return answer;
  }
};

// Members are built in the order written: tmpdir reads scratch.path() and context comes from
// doubles, so moving either above its source would use an object that does not exist yet.
// Destruction runs the other way, which takes the TMPDIR override away before the folder it names.
class CustomActionExecutorTest : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  testing::TempDir files;
  testing::TempDir scratch;
  testing::ScopedEnv tmpdir{"TMPDIR", scratch.path().string()};
  // Fixes the shell for scripts without a "#!" line, so results do not depend on the account that
  // runs the suite.
  testing::ScopedEnv shell{"SHELL", "/bin/sh"};
  // With this in force the expectations compare with text keys such as
  // "customAction.error.timeout" instead of wording in some language.
  L10n::ScopedTestMode texts;
  LogCapture log;
  testing::TestContext doubles;
  ExecutionContext context = doubles.context();
  // The test holds the same object the context gets, so it can seed values before a run and read
  // what was stored after it.
  std::shared_ptr<ParameterMemory> memory = std::make_shared<ParameterMemory>();

  // A test that replaces the whole context with one from a fresh TestContext also drops this
  // memory, and must set it again if it needs it.
  void SetUp() override { context.memory = memory; }
  // Every run, whatever it ended with, leaves nothing in the temporary folder.
  void TearDown() override { EXPECT_EQ(namesIn(scratch.path()), std::set<std::string>{}); }

  // Starts as wide as the tests need, taking files, folders and several items at once; a test then
  // narrows single fields. Each call draws a new identifier, so values remembered for one action
  // cannot turn up in another. The name "Tidy" recurs in the expected errors and notification
  // titles.
  static CustomAction action(std::string script) {
    CustomAction made;
    made.id = UUID::random();
    made.name = "Tidy";
    made.target = CustomActionTarget::filesAndFolders;
    made.allowsMultipleSelection = true;
    made.script = std::move(script);
    return made;
  }

  // Makes missing parent folders, so "A/good.txt" works at once. The argument must be relative:
  // joining an absolute path would replace the temporary folder and write outside it.
  fs::path file(const fs::path& relative, const std::string& contents = "x") const {
    const fs::path path = files.path() / relative;
    fs::create_directories(path.parent_path());
    writeFile(path, contents);
    return path;
  }

  static ActionRequest request(const CustomAction& made, PalvexContext palvexContext) {
    ActionRequest made_request;
    made_request.id = UUID::random();
    made_request.actionID = made.actionID();
    made_request.context = std::move(palvexContext);
    return made_request;
  }
  // The selection mode follows the number of paths: one gives single, two or more give multiple.
  // The paths need not exist, which the case with vanished files relies on.
  static ActionRequest request(const CustomAction& made, const std::vector<fs::path>& paths) {
    std::vector<FileURL> urls;
    for (const auto& path : paths) urls.push_back(url(path));
    return request(made, PalvexContext::files(urls, FileKind::generic,
                                              urls.size() == 1 ? SelectionMode::single : SelectionMode::multiple));
  }

  // The executor is built from the identifier in the request, not from the action, so a request
  // altered by a test goes through the same lookup as a real one. The default stop token has no
  // source behind it and can never ask for a stop.
  ActionOutcome run(const CustomAction& made, const ActionRequest& sent, std::stop_token stop = {}) {
    const CustomActionExecutor executor(sent.actionID, [made](const UUID& id) -> std::optional<CustomAction> {
      // Answers for this one action only; another identifier finds nothing, which is how the
      // deleted action case comes about.
      if (id == made.id) return made;
      return std::nullopt;
    });
    return executor.execute(sent, context, stop);
  }
  ActionOutcome run(const CustomAction& made, const std::vector<fs::path>& paths) {
    return run(made, request(made, paths));
  }

  // The ExecutionError the run throws (a failed expectation when it returns
  // or throws something else).
  std::optional<ExecutionError> failure(const CustomAction& made, const ActionRequest& sent) {
    // ADD_FAILURE records the problem without leaving the function, so control reaches the empty
    // return below. Callers therefore need ASSERT_TRUE on the result before they dereference it.
    try {
      run(made, sent);
      ADD_FAILURE() << "the run succeeded";
    } catch (const ExecutionError& error) {
      return error;
    } catch (const std::exception& error) {
      ADD_FAILURE() << "unexpected error: " << error.what();
    }
    return std::nullopt;
  }
  std::optional<ExecutionError> failure(const CustomAction& made, const std::vector<fs::path>& paths) {
    return failure(made, request(made, paths));
  }

  // A run hands back what the script printed as the first warning of its result. Runs per item
  // share that one entry, joined by line breaks; a run with no warnings reads as an empty string.
  static std::string output(const ActionOutcome& outcome) {
    return outcome.result.warnings.empty() ? "" : outcome.result.warnings.front();
  }
};

TEST_F(CustomActionExecutorTest, ASingleRunGetsItsItemsAsArgumentsStandardInputAndVariables) {
  const fs::path first = file("one.txt");
  const fs::path second = file("two words.txt");
  fs::create_directories(files / "sub");
  // The script prints every channel it is given, so one comparison covers them all. "pwd -P"
  // resolves links while PALVEX_DIR keeps the path as given, "${PATH%%:*}" keeps only the first
  // entry, and two dirname calls on "$0" climb from the script through its private folder to
  // TMPDIR.
  CustomAction made = action(R"sh(#!/bin/sh
printf 'count=%s\n' "$PALVEX_COUNT"
printf 'dir=%s\n' "$PALVEX_DIR"
printf 'pwd=%s\n' "$(pwd -P)"
printf 'json=%s\n' "$PALVEX_ITEMS_JSON"
printf 'stdin=%s\n' "$(cat)"
for argument in "$@"; do printf 'arg=%s\n' "$argument"; done
printf 'tool=%s\n' "$PALVEX_TOOL_FFMPEG"
printf 'path=%s\n' "${PATH%%:*}"
printf 'modes=%s %s\n' "$(stat -c %a "$0")" "$(stat -c %a "$(dirname "$0")")"
printf 'scratch=%s\n' "$(dirname "$(dirname "$0")")"
)sh");
  // The space in the path shows that it reaches the variable unbroken, and that the tool's folder
  // is put at the front of PATH.
  context.tools.tools[ExternalToolID::ffmpeg] = InstalledTool{"/opt/fake tools/bin/ffmpeg", {}, {}, {}};

  const ActionRequest sent = request(made, {first, second, files / "sub"});
  const ActionOutcome outcome = run(made, sent);

  // Items keep the order of the selection. "sub" was sent without the directory flag, so its type
  // "directory" has to come from looking at the disk.
  const std::string json = escapedSlashes(R"({"count":3,"items":[{"path":")" + first.string() +
                                          R"(","type":"file"},{"path":")" + second.string() +
                                          R"(","type":"file"},{"path":")" + (files / "sub").string() +
                                          R"(","type":"directory"}]})");
  // The last line has no line break although the script printed one, because the run trims the end
  // of the output.
  EXPECT_EQ(output(outcome), "count=3\n"
                             "dir=" + files.path().string() + "\n"
                             "pwd=" + fs::canonical(files.path()).string() + "\n"
                             "json=" + json + "\n"
                             "stdin=" + json + "\n"
                             "arg=" + first.string() + "\n"
                             "arg=" + second.string() + "\n"
                             "arg=" + (files / "sub").string() + "\n"
                             "tool=/opt/fake tools/bin/ffmpeg\n"
                             "path=/opt/fake tools/bin\n"
                             "modes=700 700\n"
                             "scratch=" + scratch.path().string());
  EXPECT_EQ(outcome.result.requestID, sent.id);
  EXPECT_EQ(outcome.result.succeeded, (std::vector<FileURL>{url(first), url(second), url(files / "sub", true)}));
  EXPECT_TRUE(outcome.result.failures.empty());
  // The count is of runs, not of items: three items handled by one process give 1, while two items
  // with a process each give 2 in the test of runs per item.
  EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.customActionDone", 1));
  // The log gets the size of the trimmed output and never its text, which may hold private data.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Custom action " + made.id.string() + " finished (stdout " +
                                                     std::to_string(output(outcome).size()) + " bytes)"});
}

// The same folder gives two working folders. As a window's background, "Photos" is where the
// script runs; as a selected item, it runs in the folder that holds "Photos". "$1" is "Photos"
// both times.
TEST_F(CustomActionExecutorTest, BackgroundRunsInTheWindowsFolderAndAFolderInItsParent) {
  const fs::path folder = files / "Photos";
  fs::create_directories(folder);
  CustomAction made = action("#!/bin/sh\nprintf '%s %s %s' \"$(pwd -P)\" \"$PALVEX_DIR\" \"$1\"");
  made.target = CustomActionTarget::folders;
  // The script prints "pwd -P", so the expected path must be resolved too; the two forms differ
  // when the temporary folder lies behind a link.
  const std::string real = fs::canonical(folder).string();
  const std::string parent = fs::canonical(files.path()).string();

  EXPECT_EQ(output(run(made, request(made, PalvexContext::finderBackground(url(folder, true))))),
            real + " " + folder.string() + " " + folder.string());
  EXPECT_EQ(output(run(made, request(made, PalvexContext::folder(url(folder, true))))),
            parent + " " + files.path().string() + " " + folder.string());
}

TEST_F(CustomActionExecutorTest, TheHashBangLineIsReadAsTheKernelReadsIt) {
  using Interpreter = CustomActionExecutor::Interpreter;
  // All that follows the interpreter is one argument, with blanks trimmed at both ends but kept
  // inside: "  python3 -u" gives "python3 -u", not two arguments. A last line without a line break
  // counts as well. No "#!" line, or nothing after it, gives /bin/sh, which is also the fixture's
  // SHELL.
  const struct {
    const char* script;
    Interpreter interpreter;
  } cases[] = {
      {"echo hi", {"/bin/sh", std::nullopt}},
      {"#!/bin/bash\necho hi", {"/bin/bash", std::nullopt}},
      {"#! /usr/bin/env  python3 -u\nprint(1)", {"/usr/bin/env", "python3 -u"}},
      {"#!/usr/bin/env -S python3 -u\n", {"/usr/bin/env", "-S python3 -u"}},
      {"#!\t/bin/dash\t-e\n", {"/bin/dash", "-e"}},
      {"#!/bin/sh -e", {"/bin/sh", "-e"}},
      {"#!/usr/bin/perl -w  \t\nprint 1", {"/usr/bin/perl", "-w"}},
      {"#!/bin/sh   \necho hi", {"/bin/sh", std::nullopt}},
      {"#!\necho hi", {"/bin/sh", std::nullopt}},
      {"#!   \necho hi", {"/bin/sh", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(CustomActionExecutor::interpreter(c.script), c.interpreter);
  }
}

// The options on the "#!" line reach the interpreter: "-e" makes a failing
// script fail, also through "env -S".
TEST_F(CustomActionExecutorTest, HashBangOptionsReachTheInterpreter) {
  const fs::path item = file("a.txt");
  // With "-e" the shell ends at "false" and never prints; without it the script goes on and its
  // status is that of the last printf, a success. "-eu" fails on the unset variable instead. The
  // env cases need "-S" because the kernel passes "sh -e" as one argument, which env would
  // otherwise take for a program name.
  const struct {
    const char* script;
    bool succeeds;
    const char* printed;  // on success
  } cases[] = {
      {"#!/bin/sh -e\nfalse\nprintf reached", false, ""},
      {"#! /bin/sh -e\nfalse\nprintf reached", false, ""},
      {"#!/bin/sh\nfalse\nprintf reached", true, "reached"},
      {"#!/bin/sh -eu\nprintf '%s' \"$UNSET_VARIABLE_FOR_TEST\"", false, ""},
      {"#!/usr/bin/env -S sh -e\nfalse\nprintf reached", false, ""},
      {"#!/usr/bin/env -S sh -e\nprintf reached", true, "reached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    if (c.succeeds) {
      EXPECT_EQ(output(run(action(c.script), {item})), c.printed);
    } else {
      // Only an ExecutionError gives a value here, so an interpreter that could not be started at
      // all would not pass as a failing script.
      EXPECT_TRUE(failure(action(c.script), {item}).has_value());
    }
  }
}

TEST_F(CustomActionExecutorTest, TheUsersShellIsUsedOnlyWhenItIsAnAbsoluteExecutable) {
  const fs::path executable = file("shells/mine", "#!/bin/sh\nexec /bin/sh \"$@\"\n");
  fs::permissions(executable, fs::perms::owner_all);
  // The case counts on this file having no execute permission; "mine" above gets it explicitly.
  const fs::path plain = file("shells/plain");
  // The folder case matters because folders normally carry execute bits, so a check of permissions
  // alone would accept one as a shell. "sh" is refused for being relative, even though a search of
  // PATH could find it.
  const struct {
    std::optional<std::string> shell;
    std::string expected;
  } cases[] = {
      {executable.string(), executable.string()},
      {plain.string(), "/bin/sh"},
      {"sh", "/bin/sh"},
      {(files / "shells").string(), "/bin/sh"},
      {(files / "missing").string(), "/bin/sh"},
      {std::nullopt, "/bin/sh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell.value_or("(unset)"));
    testing::ScopedEnv userShell("SHELL", c.shell);
    EXPECT_EQ(CustomActionExecutor::fallbackShell().path(), c.expected);
    // A script without a "#!" line gets one put in front, so "echo hi" becomes the second line of
    // the file that runs.
    EXPECT_EQ(CustomActionExecutor::scriptFileText("echo hi"), "#!" + c.expected + "\necho hi");
  }
}

TEST_F(CustomActionExecutorTest, AScriptWithoutHashBangRunsUnderTheUsersShellAndOptionsStayInTheFile) {
  // This shell leaves a marker and then hands its arguments to /bin/sh. The script still runs as
  // usual, and the marker proves that it went through the user's shell.
  const fs::path marker = files / "shell-used";
  const fs::path executable =
      file("shells/mine", "#!/bin/sh\necho used > '" + marker.string() + "'\nexec /bin/sh \"$@\"\n");
  fs::permissions(executable, fs::perms::owner_all);
  testing::ScopedEnv userShell("SHELL", executable.string());
  const fs::path item = file("a.txt");

  // "$0" is the script file itself, so the script prints the first line that was really written to
  // disk.
  EXPECT_EQ(output(run(action("head -n 1 \"$0\""), {item})), "#!" + executable.string());
  EXPECT_TRUE(fs::exists(marker));

  // The file keeps its whole first line.
  EXPECT_EQ(output(run(action("#! /bin/sh -e\nhead -n 1 \"$0\""), {item})), "#! /bin/sh -e");
}

TEST_F(CustomActionExecutorTest, ParametersComeFromThePromptOrFromMemoryAndOnlyAsVariables) {
  const std::string script = R"sh(#!/bin/sh
# @param mode "Mode" choice fast | slow = slow
# @param label "Label" text = plain
printf '%s|%s' "$PALVEX_PARAM_MODE" "$PALVEX_PARAM_LABEL"
)sh";
  // If the value were pasted into the script text or evaluated again, the shell would run touch
  // and create "injected". As a variable printed through '%s' it comes out unchanged, quotes
  // included.
  const std::string hostile = "$(touch injected); `touch injected`; 'quoted' \"x\"";
  const fs::path item = file("a.txt");
  auto panels = std::make_shared<ParameterPanels>();
  context.panels = panels;

  struct Case {
    const char* name;
    bool asks;
    ParameterValues remembered;
    std::optional<ParameterValues> answer;
    ParameterValues openedWith;  // when asked
    std::string printed;
  };
  // Values are checked against the declarations wherever they come from. In the second case
  // "turbo" is not a choice and becomes "slow", and the missing label becomes "plain". The last
  // case does the same to an old value in memory, with no prompt involved.
  const Case cases[] = {
      {"prompt answers", true, {{"mode", "slow"}, {"label", "old"}},
       ParameterValues{{"mode", "fast"}, {"label", hostile}}, {{"mode", "slow"}, {"label", "old"}}, "fast|" + hostile},
      {"prompt answer normalised", true, {}, ParameterValues{{"mode", "turbo"}}, {{"mode", "slow"}, {"label", "plain"}},
       "slow|plain"},
      {"memory without prompt", false, {{"mode", "fast"}, {"label", "kept"}}, std::nullopt, {}, "fast|kept"},
      {"memory offers a choice no longer declared", false, {{"mode", "turbo"}}, std::nullopt, {}, "slow|plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CustomAction made = action(script);
    made.asksParameters = c.asks;
    // The action is new in each turn, so this scope starts empty and holds only what is seeded
    // here.
    memory->remember(c.remembered, CustomActionExecutor::memoryScope(made.id));
    // One panel object serves all the cases, so its record has to be emptied before the next run.
    panels->openedWith.clear();
    panels->answer = c.answer;

    EXPECT_EQ(output(run(made, {item})), c.printed);
    if (c.asks) EXPECT_EQ(panels->openedWith, std::vector<ParameterValues>{c.openedWith});
    else EXPECT_TRUE(panels->openedWith.empty());
    // Splits at the first bar, which is the one the script prints because no mode contains a bar.
    // "fast|kept" gives mode "fast" and label "kept".
    const auto pipe = c.printed.find('|');
    // What is remembered must equal what the script received, after correction: "turbo" is stored
    // as "slow". The scope is spelled out here instead of calling memoryScope, so a change to the
    // stored key's form fails this test.
    EXPECT_EQ(memory->values("customAction." + made.id.string()),
              (ParameterValues{{"mode", c.printed.substr(0, pipe)}, {"label", c.printed.substr(pipe + 1)}}));
  }
  // Looks both in the folder the script runs in and in that of the test process, since a stray
  // touch could land in either.
  EXPECT_FALSE(fs::exists(files / "injected"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "injected"));
}

TEST_F(CustomActionExecutorTest, ADismissedPromptCancelsBeforeAnythingRunsOrIsRemembered) {
  // Only the script creates this file, so its absence shows that dismissing the prompt came before
  // any process started.
  const fs::path marker = files / "ran";
  CustomAction made = action("#!/bin/sh\n# @param mode \"Mode\" choice fast | slow = slow\ntouch '" +
                             marker.string() + "'\n");
  doubles.panels->parametersAnswer = std::nullopt;

  const auto error = failure(made, {file("a.txt")});
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, ExecutionError::cancelled());
  EXPECT_EQ(doubles.panels->asked(), std::vector<std::string>{"promptCustomActionParameters Tidy 1"});
  // Searches by the common prefix, so it would also notice values stored under another action's
  // identifier.
  EXPECT_TRUE(memory->scopes("customAction.").empty());
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(CustomActionExecutorTest, MissingDisabledAndUnmatchedActionsFailBeforeAnyPrompt) {
  // The script declares a parameter, and the copies below keep it, so a check made too late would
  // open a prompt and show up in the final expectation.
  CustomAction made = action("#!/bin/sh\n# @param mode \"Mode\" choice fast | slow = slow\necho ran\n");
  CustomAction disabled = made;
  disabled.isEnabled = false;
  CustomAction filesOnly = made;
  filesOnly.target = CustomActionTarget::files;
  CustomAction textOnly = made;
  textOnly.fileTypes.extensions = {"txt"};
  const fs::path folder = files / "Folder";
  fs::create_directories(folder);
  const fs::path picture = file("photo.png");

  ActionRequest notAUUID = request(made, {picture});
  notAUUID.actionID = ActionID("custom.not-a-uuid");
  ActionRequest deleted = request(made, {picture});
  // Well formed but unknown to the lookup, unlike the identifier above it, which cannot be read as
  // a UUID. Both end in the same kind of error, each naming its own identifier.
  deleted.actionID = ActionID::custom(UUID::random());

  const struct {
    const char* name;
    CustomAction action;
    ActionRequest request;
    ExecutionError expected;
  } cases[] = {
      {"identifier without UUID", made, notAUUID, ExecutionError::unsupportedAction(notAUUID.actionID)},
      {"deleted action", made, deleted, ExecutionError::unsupportedAction(deleted.actionID)},
      {"switched off", disabled, request(disabled, {picture}), ExecutionError::customActionDisabled("Tidy")},
      {"files gone", made, request(made, {files / "gone.txt", files / "gone too.txt"}),
       ExecutionError::customActionNoMatchingItems("Tidy")},
      {"files only on a folder", filesOnly, request(filesOnly, {folder}),
       ExecutionError::customActionNoMatchingItems("Tidy")},
      {"type scope", textOnly, request(textOnly, {picture}), ExecutionError::customActionNoMatchingItems("Tidy")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = failure(c.action, c.request);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, c.expected);
  }
  EXPECT_TRUE(doubles.panels->asked().empty());
}

TEST_F(CustomActionExecutorTest, AFailedRunNamesTheTimeOutStandardErrorOrTheExitStatus) {
  // Each case also holds the weaker reasons, which shows the order: a time-out wins over text on
  // standard error, that text wins over the exit status, and standard output is not used as a
  // reason.
  const struct {
    const char* name;
    ProcessRunner::Output output;
    std::string detail;
  } cases[] = {
      {"time-out beats standard error", {143, "", "partial complaint", true}, "customAction.error.timeout"},
      {"standard error", {1, "out", "it broke", false}, "it broke"},
      {"exit status", {3, "out", "", false}, L10n::format("customAction.error.exitCode %d", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CustomActionExecutor::failureDetail(c.output), c.detail);
  }
  // An "e" with a combining accent is one character to a reader but two code points and three
  // bytes. The 600 characters must be cut to 500, which is 1500 bytes; a limit counted in bytes or
  // code points would keep fewer and could split a pair.
  std::string accents;
  for (int i = 0; i < 600; ++i) accents += "e\u0301";
  std::string first500;
  for (int i = 0; i < 500; ++i) first500 += "e\u0301";
  EXPECT_EQ(CustomActionExecutor::failureDetail({1, "", accents, false}), first500);

  const auto error = failure(action("#!/bin/sh\necho on stdout\nexit 3\n"), {file("a.txt")});
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, ExecutionError::customActionFailed("Tidy", L10n::format("customAction.error.exitCode %d", 3)));
}

TEST_F(CustomActionExecutorTest, ATimeOutStopsTheScriptAndWhatItStartedInTheBackground) {
  // The script notes the number of its background child and then waits, so it is still running
  // when the half second is over.
  const fs::path pidFile = files / "child.pid";
  CustomAction made = action("#!/bin/sh\necho 'partial complaint' >&2\nsleep 30 &\necho $! > '" + pidFile.string() +
                             "'\nwait\n");
  made.timeout = 0.5;

  const auto error = failure(made, {file("a.txt")});
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, ExecutionError::customActionFailed("Tidy", "customAction.error.timeout"));
  // Without the file there would be no process to check, so a script stopped before writing it has
  // to end the test here.
  ASSERT_TRUE(fs::exists(pidFile));
  // The child would sleep for 30 seconds by itself, far beyond the 5 second limit of processEnds,
  // so ending in time means that it was stopped.
  EXPECT_TRUE(processEnds(static_cast<pid_t>(std::stol(readFile(pidFile)))));
}

// What the script started in a session of its own is stopped too.
TEST_F(CustomActionExecutorTest, CancellingStopsTheScriptAndEverythingItStarted) {
  // The pipe tells the test that both children exist, without guessing a delay; the session's
  // process number travels in a file of its own.
  const fs::path fifo = files / "pid.fifo";
  const fs::path sessionPid = files / "session.pid";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The setsid shell writes its number to a ".part" file and renames it, so the file is complete
  // as soon as it appears. exec keeps the process number, so it names the sleep itself. The outer
  // script waits for that file before it reports its own child, so both numbers are ready once the
  // pipe has data.
  CustomAction made =
      action("#!/bin/sh\nsetsid sh -c 'echo $$ > \"$0.part\" && mv \"$0.part\" \"$0\" && exec sleep 30' '" +
             sessionPid.string() + "' &\nwhile [ ! -e '" + sessionPid.string() +
             "' ]; do sleep 0.01; done\nsleep 30 &\necho $! > '" + fifo.string() + "'\nwait\n");
  const ActionRequest sent = request(made, {file("a.txt")});
  std::stop_source stop;
  bool cancelled = false;

  // The reader end is opened first, without blocking; the script's write
  // tells the test that the child runs.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // The run blocks until the script ends, so it needs a thread of its own while the test asks for
  // the stop. The plain bool is enough because it is read only after join.
  std::jthread worker([&] {
    try {
      run(made, sent, stop.get_token());
    } catch (const CancellationError&) {
      cancelled = true;
    }
  });
  pollfd watch{reader, POLLIN, 0};
  ASSERT_EQ(::poll(&watch, 1, 10000), 1);
  // Reading one byte less than the zeroed buffer holds leaves a terminating zero, which std::stol
  // needs.
  char buffer[32] = {};
  ASSERT_GT(::read(reader, buffer, sizeof buffer - 1), 0);
  ::close(reader);
  // Must come after the read: stopped any earlier, the children might not have been started yet
  // and the checks below would prove nothing.
  stop.request_stop();
  worker.join();

  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(processEnds(static_cast<pid_t>(std::stol(buffer))));
  // setsid moved this process out of the script's process group, so a signal sent to that group
  // alone would not reach it.
  const auto session = static_cast<pid_t>(std::stol(readFile(sessionPid)));
  EXPECT_TRUE(processEnds(session)) << "what the script started with setsid outlived the cancel";
  ::kill(session, SIGKILL);
}

TEST_F(CustomActionExecutorTest, ASelectionTooLargeForTheSystemFailsWithAClearReason) {
  const fs::path marker = files / "ran";
  CustomAction made = action("#!/bin/sh\ntouch '" + marker.string() + "'\n");
  const ExecutionError tooLarge = ExecutionError::customActionFailed("Tidy", "customAction.error.selectionTooLarge");
  {
    SCOPED_TRACE("items JSON longer than one variable may be");
    // About 150 KB of items JSON; one variable may hold 128 KiB.
    std::vector<fs::path> paths;
    // Each name stays below the usual 255 byte limit. An item takes at least 270 bytes of JSON,
    // 244 of them from the repeated letter and ".txt" and 26 from the syntax around the path, so
    // 520 items need over 140,400 bytes against the 131,072 allowed.
    for (int i = 0; i < 520; ++i) paths.push_back(file("many/" + std::to_string(i) + std::string(240, 'n') + ".txt"));
    const auto error = failure(made, paths);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, tooLarge);
  }
  {
    SCOPED_TRACE("the inherited environment and the items together");
    // Each variable fits, all of them together do not.
    std::vector<std::unique_ptr<testing::ScopedEnv>> inherited;
    // Rounding down and adding one always passes the limit: a total of 2,097,152 gives 20 + 1 = 21
    // variables, or 2,100,000 bytes of values. Each one alone stays under the limit for a single
    // variable.
    const std::size_t count = ExecLimits::system().total / 100000 + 1;
    for (std::size_t i = 0; i < count; ++i) {
      // The overrides last as long as the vector, so the run has to happen inside this block.
      // Holding them by pointer lets the vector grow without moving them.
      inherited.push_back(
          std::make_unique<testing::ScopedEnv>("PALVEX_TEST_FILLER_" + std::to_string(i), std::string(100000, 'f')));
    }
    const auto error = failure(made, {file("a.txt")});
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, tooLarge);
  }
  // In both cases the size must stop the run before the script gets to execute.
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(CustomActionExecutorTest, APathThatIsNotUTF8FailsItsRunOrItsItemWithAClearReason) {
  const fs::path good = file("good.txt");
  // The byte 0xFF cannot occur in UTF-8, though Linux file systems commonly accept it in a name.
  // The expected reason shows it as U+FFFD, so the message itself stays valid text.
  const fs::path bad = file("bad\xff.txt");
  CustomAction made = action("#!/bin/sh\nprintf '%s' \"$(basename \"$1\")\"\n");
  const std::string reason = L10n::format("customAction.error.pathNotUTF8 %@", (files / "bad\uFFFD.txt").string());

  // A single run passes all items together, so one unreadable path fails it for the good file too.
  // With a run per item, below, only the bad path is listed as a failure.
  const auto error = failure(made, {good, bad});
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, ExecutionError::customActionFailed("Tidy", reason));

  made.runsPerItem = true;
  const ActionOutcome outcome = run(made, {good, bad});
  EXPECT_EQ(outcome.result.succeeded, std::vector<FileURL>{url(good)});
  EXPECT_EQ(outcome.result.failures, (std::vector<ActionFailure>{{url(bad), reason}}));
  EXPECT_EQ(output(outcome), "good.txt");
}

TEST_F(CustomActionExecutorTest, PerItemRunsGiveEachItemItsOwnProcessAndFolder) {
  const fs::path good = file("A/good.txt");
  const fs::path other = file("B/other.txt");
  const fs::path bad = file("B/bad.txt");
  const fs::path worse = file("A/bad too.txt");
  // Prints the item count, the name of the working folder and the item, so "1 A good.txt" shows
  // one process for one item, started in that item's own folder. Items with "bad" in their path
  // fail with status 3.
  CustomAction made = action(R"sh(#!/bin/sh
case "$1" in *bad*) echo "cannot handle $(basename "$1")" >&2; exit 3;; esac
printf '%s %s %s' "$PALVEX_COUNT" "$(basename "$(pwd -P)")" "$(basename "$1")"
)sh");
  made.runsPerItem = true;

  {
    SCOPED_TRACE("all succeed");
    const ActionOutcome outcome = run(made, {good, other});
    EXPECT_EQ(output(outcome), "1 A good.txt\n1 B other.txt");
    EXPECT_EQ(outcome.result.succeeded, (std::vector<FileURL>{url(good), url(other)}));
    EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.customActionDone", 2));
  }
  {
    SCOPED_TRACE("one fails");
    // The blocks share one record of progress, so what earlier runs reported has to go first.
    doubles.progress.clear();
    const ActionOutcome outcome = run(made, {bad, good});
    EXPECT_EQ(output(outcome), "1 A good.txt");
    EXPECT_EQ(outcome.result.succeeded, std::vector<FileURL>{url(good)});
    EXPECT_EQ(outcome.result.failures, (std::vector<ActionFailure>{{url(bad), "cannot handle bad.txt"}}));
    EXPECT_EQ(outcome.feedback, ActionFeedback::partial("feedback.customActionDone", 1, 1));
    // A failed item moves the progress on as well: "bad" comes first and gives {1, 2}, then "good"
    // gives {2, 2}.
    EXPECT_EQ(doubles.progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 2}, {2, 2}}));
  }
  {
    SCOPED_TRACE("all fail");
    // With no success at all the run throws instead of returning a result. The error carries the
    // reason of the first item, "bad too.txt", while the last log entry belongs to the second.
    const auto error = failure(made, {worse, bad});
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ExecutionError::customActionFailed("Tidy", "cannot handle bad too.txt"));
    // "cannot handle bad.txt" is 21 bytes once the line break is trimmed. The entry holds only the
    // size, neither the message nor the item's path.
    EXPECT_EQ(log.messages().back(),
              "Custom action " + made.id.string() + " failed on one item: exit 3, stderr 21 bytes");
  }
  {
    // One item behaves like a single run even with runsPerItem set: no progress is reported and
    // the count is 1.
    SCOPED_TRACE("one item runs once");
    doubles.progress.clear();
    const ActionOutcome outcome = run(made, {other});
    EXPECT_EQ(output(outcome), "1 B other.txt");
    EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.customActionDone", 1));
    EXPECT_TRUE(doubles.progress.empty());
  }
}

TEST_F(CustomActionExecutorTest, OutputGoesToTheClipboardWhenTheActionSaysSo) {
  const fs::path item = file("a.txt");
  // Blanks and line breaks go from both ends before copying. Empty output leaves the clipboard
  // alone and has a message of its own, so the user is not told that something was copied.
  const struct {
    const char* name;
    CustomActionOutput output;
    const char* script;
    std::vector<std::string> clipboard;
    const char* key;
  } cases[] = {
      {"copied", CustomActionOutput::clipboard, "printf '  copied text \\n\\n'", {"copied text"},
       "feedback.customActionCopied"},
      {"nothing printed", CustomActionOutput::clipboard, "true", {}, "feedback.customActionNoOutput"},
      {"no output wanted", CustomActionOutput::none, "echo text", {}, "feedback.customActionDone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The clipboard record only grows, so each case gets new doubles; otherwise the text copied in
    // the first would show up in the next two.
    testing::TestContext fresh;
    context = fresh.context();
    CustomAction made = action(std::string("#!/bin/sh\n") + c.script + "\n");
    made.output = c.output;

    const ActionOutcome outcome = run(made, {item});
    EXPECT_EQ(fresh.pasteboard->texts(), c.clipboard);
    EXPECT_EQ(outcome.feedback, ActionFeedback::success(c.key, 1));
  }
}

TEST_F(CustomActionExecutorTest, ANotificationReplacesTheToastOnlyWhenItWasPosted) {
  const fs::path item = file("a.txt");
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "e\u0301";
  // Each accented character takes three bytes, so 600 bytes are exactly 200 characters and the cut
  // falls between two of them.
  const std::string first200 = accents.substr(0, 200 * 3);
  const ActionFeedback toast = ActionFeedback::success("feedback.customActionDone", 1);

  // An empty feedback means that the notification took the place of the toast. When it is refused
  // the toast comes back, so the user hears of the outcome either way. Markup in the output passes
  // through unchanged.
  const struct {
    const char* name;
    bool notifies;
    bool withOutput;
    bool accepted;
    std::string printed;
    std::vector<std::string> bodies;
    std::optional<ActionFeedback> feedback;
  } cases[] = {
      {"no notification wanted", false, true, true, "done", {}, toast},
      {"outcome text", true, false, true, "done", {"customAction.notification.done"}, std::nullopt},
      {"output unescaped", true, true, true, "<b>a & b</b>", {"<b>a & b</b>"}, std::nullopt},
      {"empty output", true, true, true, "", {"customAction.notification.done"}, std::nullopt},
      {"output cut by characters", true, true, true, accents, {first200}, std::nullopt},
      {"refused: toast instead", true, false, false, "done", {"customAction.notification.done"}, toast},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestContext fresh;
    fresh.notifications->accepts = c.accepted;
    context = fresh.context();
    // The text goes through a file and cat, so characters such as "<" and "&" need no quoting in
    // the script.
    writeFile(files / "printed", c.printed);
    CustomAction made = action("#!/bin/sh\ncat '" + (files / "printed").string() + "'\n");
    made.notifies = c.notifies;
    made.notifiesWithOutput = c.withOutput;

    const ActionOutcome outcome = run(made, {item});
    std::vector<std::string> bodies;
    for (const auto& posted : fresh.notifications->posted()) {
      EXPECT_EQ(posted.title, "Tidy");
      bodies.push_back(posted.body);
    }
    EXPECT_EQ(bodies, c.bodies);
    EXPECT_EQ(outcome.feedback, c.feedback);
  }
}

TEST_F(CustomActionExecutorTest, AFailureIsNotifiedAndStillThrown) {
  // A posted notification replaces the toast on success but does not swallow an error: the
  // exception reaches the caller whether or not the notification was accepted.
  for (const bool accepted : {true, false}) {
    SCOPED_TRACE(accepted ? "posted" : "refused");
    testing::TestContext fresh;
    fresh.notifications->accepts = accepted;
    context = fresh.context();
    CustomAction made = action("#!/bin/sh\necho '<i>broke</i>' >&2\nexit 1\n");
    made.notifies = true;

    const auto error = failure(made, {file("a.txt")});
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ExecutionError::customActionFailed("Tidy", "<i>broke</i>"));
    // The double records refused notifications too, so one entry is expected in both turns. The
    // size is asserted first because the lines below index into the list.
    ASSERT_EQ(fresh.notifications->posted().size(), 1u);
    EXPECT_EQ(fresh.notifications->posted()[0].title, L10n::format("customAction.notification.failed %@", "Tidy"));
    EXPECT_EQ(fresh.notifications->posted()[0].body, "<i>broke</i>");
  }
}

TEST_F(CustomActionExecutorTest, ScriptFileAndInterpreterErrorsLeaveNothingBehind) {
  const fs::path item = file("a.txt");
  {
    SCOPED_TRACE("interpreter missing");
    // A script that could not be started gives std::system_error, not the ExecutionError of a
    // script that ran and failed. The script file exists by then, so the check in TearDown shows
    // that it was removed.
    EXPECT_THROW(run(action("#!/nowhere/interpreter\necho hi\n"), {item}), std::system_error);
  }
  {
    SCOPED_TRACE("relative interpreter");
    EXPECT_THROW(run(action("#!sh\necho hi\n"), {item}), std::system_error);
  }
  {
    SCOPED_TRACE("no temporary folder");
    // Points TMPDIR at an absolute path that does not exist, so creating the private folder fails.
    // TearDown then also shows that the absent folder was not created along the way.
    testing::ScopedEnv missing("TMPDIR", (scratch.path() / "missing").string());
    EXPECT_THROW(run(action("#!/bin/sh\necho hi\n"), {item}), std::system_error);
  }
}

TEST_F(CustomActionExecutorTest, TheRegistryMakesARunnerForEachScriptActionIdentifier) {
  CustomAction made = action("#!/bin/sh\necho from the registry\n");
  // The registry gets no executors of its own, so whatever it returns for this identifier must
  // come from the script factory.
  const ExecutorRegistry registry({}, scriptActions([made](const UUID& id) -> std::optional<CustomAction> {
                                    if (id == made.id) return made;
                                    return std::nullopt;
                                  }));

  const auto executor = registry[made.actionID()];
  ASSERT_TRUE(executor);
  EXPECT_NE(dynamic_cast<const CustomActionExecutor*>(executor.get()), nullptr);
  EXPECT_EQ(executor->actionID(), made.actionID());
  EXPECT_EQ(executor->maxConcurrency(), 2);
  // Runs through the executor from the registry, which shows that the lookup given to
  // scriptActions really reaches it.
  const ActionOutcome outcome = executor->execute(request(made, {file("a.txt")}), context, {});
  EXPECT_EQ(output(outcome), "from the registry");
}

}  // namespace
}  // namespace palvex
