// New files: typed names and the templates they match, invalid names,
// templates chosen in the picker or named by the menu, bundled template
// files, name collisions under each conflict answer, a name taken while the
// file is written, and template extensions that try to leave the folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/files/NewFileExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using testing::namesIn;
using testing::readFile;

// Runs NewFileExecutor against a real folder with scripted panels, conflict prompts and bundled
// files, then checks both the outcome and what is on disk. A request carries the target folder in
// its context and a parameter that leads to a typed name, the template picker or one template by
// id. The executor reads the fixture's template list and resource folder through callbacks, so a
// test can change either between runs. Most checks end with the exact set of names in the folder,
// which also exposes leftover temporary files.
FileURL folderURL(const fs::path& path) { return FileURL::path(path.string(), true); }

// The id doubles as the display name, and templates are enabled unless the caller says otherwise.
// The content becomes a text generator, which bundledTemplate then replaces.
NewFileTemplate textTemplate(std::string id, std::string extension, std::string content, bool enabled = true) {
  NewFileTemplate item;
  item.id = std::move(id);
  item.displayName = item.id;
  item.fileExtension = std::move(extension);
  item.symbol = "doc.text";
  item.isEnabled = enabled;
  item.generator = NewFileGenerator::text(std::move(content));
  return item;
}

NewFileTemplate bundledTemplate(std::string id, std::string extension, std::string resource) {
  NewFileTemplate item = textTemplate(std::move(id), std::move(extension), "");
  item.generator = NewFileGenerator::bundledResource(std::move(resource));
  return item;
}

class NewFileTest : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  testing::TempDir scratch;
  // Both paths are derived from scratch, so they must stay declared after it: members are
  // initialised in declaration order.
  fs::path dir = scratch / "Folder";
  fs::path resources = scratch / "Resources";
  testing::TestContext doubles;
  // Some ids differ from their extensions on purpose: "off" creates .log and "broken" creates
  // .xlsx. That separates lookup by id, used for menu parameters, from lookup by extension, used
  // for typed names. SetUp never writes absent.xlsx.
  std::vector<NewFileTemplate> templates = {
      textTemplate("md", "md", "# Notes\n"),
      textTemplate("gz", "gz", "gzip stand-in"),
      textTemplate("off", "log", "disabled\n", false),
      bundledTemplate("docx", "docx", "blank.docx"),
      bundledTemplate("broken", "xlsx", "absent.xlsx"),
  };
  // Runs at the start of each resource lookup when set, which lets a test change the folder in the
  // middle of a request.
  std::function<void(const std::string&)> onResourceLookup;

  void SetUp() override {
    fs::create_directories(dir);
    fs::create_directories(resources);
    // The explicit length takes in the literal's closing zero: 4 signature bytes, 11 characters of
    // text and 1 zero make 16. Comparing all 16 later shows that the copy does not stop at a zero
    // byte.
    testing::writeFile(resources / "blank.docx", std::string("PK\x03\x04 docx bytes", 16));
    // Read-only on purpose, so that a new file which took over these permissions would fail the
    // owner-write check in the template test.
    fs::permissions(resources / "blank.docx", fs::perms::owner_read | fs::perms::group_read);
  }

  // Each call makes a new executor whose callbacks capture the fixture. They read templates and
  // onResourceLookup when invoked, so changes made by a test apply to its next run.
  NewFileExecutor executor() {
    return NewFileExecutor(
        "background.newFile", [this] { return templates; },
        [this](const std::string& name) -> std::optional<FileURL> {
          if (onResourceLookup) onResourceLookup(name);
          if (!fs::exists(resources / name)) return std::nullopt;
          return FileURL::path((resources / name).string());
        });
  }

  ActionRequest request(std::optional<InvocationParameter> parameter, const fs::path& folder) const {
    ActionRequest request;
    request.id = UUID::random();
    request.actionID = "background.newFile";
    request.context = PalvexContext::finderBackground(folderURL(folder));
    request.parameter = std::move(parameter);
    return request;
  }
  ActionRequest request(std::optional<InvocationParameter> parameter) const { return request(parameter, dir); }

  ActionOutcome run(const ActionRequest& request, ConflictPolicy policy = ConflictPolicy::ask) {
    return executor().execute(request, doubles.context(policy), {});
  }

  // Runs and returns the error, or fails the test when there is none.
  ExecutionError failure(const ActionRequest& request, ConflictPolicy policy = ConflictPolicy::ask) {
    try {
      // Only ExecutionError is caught here. Any other exception leaves this helper and fails the
      // test by itself.
      run(request, policy);
    } catch (const ExecutionError& error) {
      return error;
    }
    ADD_FAILURE() << "no error";
    // Only satisfies the return type; the failure has already been recorded.
    return ExecutionError::noInput();
  }

  // Nothing but the named items in the folder: no temporary left behind.
  void expectFolderHolds(const std::set<std::string>& names) const { EXPECT_EQ(namesIn(dir), names); }
};

TEST_F(NewFileTest, TypedNameTakesTheContentOfTheTemplateForItsExtension) {
  struct Case {
    std::string typed;
    std::string created;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"notes.md", "notes.md", "# Notes\n"},
      {"Notes.MD", "Notes.MD", "# Notes\n"},  // matched in any case, typed case kept
      {"README", "README", ""},
      {".env", ".env", ""},                                   // no extension recognised
      {"archive.tar.gz", "archive.tar.gz", "gzip stand-in"},  // the last extension decides
      {"server.log", "server.log", "disabled\n"},             // disabled templates count too
      {"  spaced.md \n", "spaced.md", "# Notes\n"},
      {"report.docx", "report.docx", std::string("PK\x03\x04 docx bytes", 16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // New doubles for each case, so the recorded prompts and reveal calls below must hold exactly
    // one entry each.
    testing::TestContext run;
    run.panels->newFileNameAnswer = c.typed;
    const ActionRequest req = request(InvocationParameter::option("custom"));
    const ActionOutcome outcome = executor().execute(req, run.context(), {});
    const fs::path created = dir / c.created;
    EXPECT_EQ(readFile(created), c.content);
    EXPECT_EQ(outcome.result.outputURLs, std::vector<FileURL>{FileURL::path(created.string())});
    EXPECT_EQ(outcome.result.succeeded, std::vector<FileURL>{folderURL(dir)});
    EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.fileCreated", 1));
    EXPECT_EQ(run.workspace->calls(), std::vector<std::string>{"reveal " + created.string()});
    EXPECT_EQ(run.panels->asked(), std::vector<std::string>{"promptNewFileName " + dir.string()});
    // Frees the folder for the next case; the check after the loop then finds anything a run left
    // beside its file.
    fs::remove(created);
  }
  expectFolderHolds({});
}

TEST_F(NewFileTest, CustomPlanSplitsTheTypedName) {
  // Only the last dot splits the name, so "archive.tar.gz" gives the base "archive.tar" and the
  // extension "gz".
  const auto plan = NewFileExecutor::customPlan("archive.tar.gz", templates);
  EXPECT_EQ(plan.baseName, "archive.tar");
  EXPECT_EQ(plan.pathExtension, "gz");
  EXPECT_EQ(plan.generator, NewFileGenerator::text("gzip stand-in"));
  // An extension without a template is no error: the plan falls back to empty text.
  EXPECT_EQ(NewFileExecutor::customPlan("x.unknown", templates).generator, NewFileGenerator::text(""));
}

TEST_F(NewFileTest, InvalidTypedNamesAreRefused) {
  // The order of the checks shows in "../up", which is reported for its slash and not as a
  // reserved name. The last name, at 256 bytes, is one over the 255 that common Linux file systems
  // accept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"   ", "fileName.problem.empty"},
      {"", "fileName.problem.empty"},
      {"a/b.txt", "fileName.problem.slash"},
      {"../up", "fileName.problem.slash"},
      {"tab\there", "fileName.problem.control"},
      {"..", "fileName.problem.reserved"},
      {std::string(256, 'n'), "fileName.problem.tooLong"},
  };
  for (const auto& [typed, key] : cases) {
    SCOPED_TRACE(typed);
    doubles.panels->newFileNameAnswer = typed;
    EXPECT_EQ(failure(request(std::nullopt)), ExecutionError::invalidName(L10n::string(key)));
  }
  expectFolderHolds({});
  // Looks at the level above the target folder, where "../up" would have created its file.
  EXPECT_TRUE(namesIn(scratch.path()) == (std::set<std::string>{"Folder", "Resources"}));
}

TEST_F(NewFileTest, TemplatesFromThePickerAndFromTheMenu) {
  doubles.panels->templateAnswer = "md";
  run(request(InvocationParameter::option("fromTemplate")));
  // Every template is offered, disabled ones included.
  EXPECT_EQ(doubles.panels->asked(), std::vector<std::string>{"promptTemplate 5"});
  // No name is asked for with a template: the file is called Untitled plus the template's
  // extension.
  EXPECT_EQ(readFile(dir / "Untitled.md"), "# Notes\n");

  run(request(InvocationParameter::option("off")));  // disabled, named directly
  EXPECT_EQ(readFile(dir / "Untitled.log"), "disabled\n");

  run(request(InvocationParameter::option("docx")));
  EXPECT_EQ(readFile(dir / "Untitled.docx"), std::string("PK\x03\x04 docx bytes", 16));
  // A new file's permissions, not the read-only resource's.
  struct stat info;
  ASSERT_EQ(::stat((dir / "Untitled.docx").c_str(), &info), 0);
  // The resource has no write bit at all, so an owner-write bit here cannot have been copied from
  // it.
  EXPECT_TRUE(info.st_mode & S_IWUSR);
  expectFolderHolds({"Untitled.md", "Untitled.log", "Untitled.docx"});
}

TEST_F(NewFileTest, RequestsThatCreateNothing) {
  // These two exist before the requests, so the final folder check proves that nothing was added
  // and nothing removed.
  fs::create_directories(dir / "Sub");
  testing::writeFile(dir / "plain.txt", "");
  struct Case {
    const char* label;
    ActionRequest request;
    ExecutionError error;
    std::function<void()> prepare = [] {};
  };
  // Dismissing a prompt and picking a template that no longer exists both end as cancelled,
  // whereas a menu parameter that fits no template is an unsupported action. For the missing
  // bundled file, the error carries the path that was to be created and names the resource in its
  // message.
  const std::vector<Case> cases = {
      {"name prompt dismissed", request(std::nullopt), ExecutionError::cancelled()},
      {"picker dismissed", request(InvocationParameter::option("fromTemplate")), ExecutionError::cancelled()},
      {"picked template gone", request(InvocationParameter::option("fromTemplate")), ExecutionError::cancelled(),
       [this] { doubles.panels->templateAnswer = "gone"; }},
      {"unknown template", request(InvocationParameter::option("pdf")),
       ExecutionError::unsupportedAction("background.newFile")},
      {"location parameter", request(InvocationParameter::location(UUID::random())),
       ExecutionError::unsupportedAction("background.newFile")},
      {"application parameter", request(InvocationParameter::application("x")),
       ExecutionError::unsupportedAction("background.newFile")},
      {"folder missing", request(std::nullopt, dir / "nope"), ExecutionError::notADirectory(folderURL(dir / "nope"))},
      {"not a folder", request(std::nullopt, dir / "plain.txt"),
       ExecutionError::notADirectory(folderURL(dir / "plain.txt"))},
      {"missing bundled file", request(InvocationParameter::option("broken")),
       ExecutionError::createFailed(FileURL::path((dir / "Untitled.xlsx").string()), "missing template absent.xlsx")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Has to come before prepare, which may set an answer of its own. Without the reset, the
    // "gone" answer would stay in place for the later cases.
    doubles.panels->templateAnswer.reset();
    c.prepare();
    EXPECT_EQ(failure(c.request), c.error);
  }
  // An empty file selection supplies no folder to create in, which is reported before any prompt
  // matters.
  ActionRequest empty = request(std::nullopt);
  empty.context = PalvexContext::files({}, FileKind::generic, SelectionMode::multiple);
  EXPECT_EQ(failure(empty), ExecutionError::noInput());

  // With no templates there is nothing to pick from, so the request is unsupported, not cancelled
  // as it is when the picker is dismissed.
  templates.clear();
  EXPECT_EQ(failure(request(InvocationParameter::option("fromTemplate"))),
            ExecutionError::unsupportedAction("background.newFile"));
  expectFolderHolds({"Sub", "plain.txt"});
  EXPECT_TRUE(doubles.workspace->calls().empty());
}

TEST_F(NewFileTest, KeepBothNumbersTheNewFile) {
  // The first file keeps the plain name and numbering starts at 2: Untitled.md, Untitled 2.md,
  // Untitled 3.md.
  for (int i = 0; i < 3; ++i) run(request(InvocationParameter::option("md")), ConflictPolicy::keepBoth);
  testing::writeFile(dir / "notes.md", "mine");
  doubles.panels->newFileNameAnswer = "notes.md";
  run(request(std::nullopt), ConflictPolicy::keepBoth);
  expectFolderHolds({"Untitled.md", "Untitled 2.md", "Untitled 3.md", "notes.md", "notes 2.md"});
  EXPECT_EQ(readFile(dir / "notes.md"), "mine");
  EXPECT_EQ(readFile(dir / "notes 2.md"), "# Notes\n");
  // The policy already settles each collision, so the conflict prompt is never used.
  EXPECT_TRUE(doubles.conflicts->asked.empty());
}

TEST_F(NewFileTest, ConflictAnswers) {
  struct Case {
    ConflictDecision decision;
    std::optional<ExecutionError> error;
    std::set<std::string> names;
    std::string content;  // of README afterwards
  };
  // README has no extension and therefore gets empty content, which is how replace shows: "old"
  // becomes "". With keepBoth the empty file is README 2 and the old one stays as it was. Skip and
  // cancel both surface as the cancelled error.
  const std::vector<Case> cases = {
      {ConflictDecision::keepBoth, std::nullopt, {"README", "README 2"}, "old"},
      {ConflictDecision::replace, std::nullopt, {"README"}, ""},
      {ConflictDecision::skip, ExecutionError::cancelled(), {"README"}, "old"},
      {ConflictDecision::cancel, ExecutionError::cancelled(), {"README"}, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.decision));
    // Removes what the previous decision left, such as README 2, so that each case starts with
    // only the old README.
    for (const auto& name : namesIn(dir)) fs::remove(dir / name);
    testing::writeFile(dir / "README", "old");
    testing::TestContext run;
    run.panels->newFileNameAnswer = "README";
    run.conflicts = std::make_shared<testing::ScriptedConflictPrompt>(std::vector<ConflictAnswer>{{c.decision, false}});
    try {
      executor().execute(request(std::nullopt), run.context(), {});
      EXPECT_FALSE(c.error);
    } catch (const ExecutionError& error) {
      // This also catches an error nobody expected: an empty optional never equals an actual
      // error.
      EXPECT_EQ(c.error, error);
    }
    EXPECT_EQ(run.conflicts->asked, std::vector<std::string>{"README 0"});
    expectFolderHolds(c.names);
    EXPECT_EQ(readFile(dir / "README"), c.content);
  }
}

TEST_F(NewFileTest, ReplaceNeverPutsAFileOverAFolder) {
  fs::create_directories(dir / "README/inside");
  doubles.panels->newFileNameAnswer = "README";
  // The replace policy covers files only. A folder under the wanted name makes the creation fail,
  // and its contents must survive.
  const ExecutionError error = failure(request(std::nullopt), ConflictPolicy::replace);
  EXPECT_EQ(error.errorCase(), ExecutionError::Case::createFailed);
  EXPECT_TRUE(fs::is_directory(dir / "README/inside"));
  expectFolderHolds({"README"});
}

TEST_F(NewFileTest, NameTakenWhileTheFileIsWrittenIsDecidedAgain) {
  // The bundled file is looked up after the name was found free: another
  // program takes the name at that moment.
  onResourceLookup = [this](const std::string&) { testing::writeFile(dir / "Untitled.docx", "theirs"); };
  const ActionOutcome outcome = run(request(InvocationParameter::option("docx")), ConflictPolicy::keepBoth);
  EXPECT_EQ(readFile(dir / "Untitled.docx"), "theirs");
  // Finding Untitled.docx taken at the last step, the executor applies the policy once more and
  // moves on to the next free number.
  EXPECT_EQ(outcome.result.outputURLs, std::vector<FileURL>{FileURL::path((dir / "Untitled 2.docx").string())});
  expectFolderHolds({"Untitled.docx", "Untitled 2.docx"});

  // Under the ask policy the user is asked; cancelling leaves their file alone.
  for (const auto& name : namesIn(dir)) fs::remove(dir / name);
  EXPECT_EQ(failure(request(InvocationParameter::option("docx"))), ExecutionError::cancelled());
  // A single entry, because the keepBoth run above shared these doubles and asked nothing.
  EXPECT_EQ(doubles.conflicts->asked, std::vector<std::string>{"Untitled.docx 0"});
  EXPECT_EQ(readFile(dir / "Untitled.docx"), "theirs");
  expectFolderHolds({"Untitled.docx"});
}

TEST_F(NewFileTest, HostileTemplateExtensionsCannotLeaveTheFolder) {
  // The check covers the finished name, not just the extension: 250 characters alone would fit,
  // but "Untitled." adds 9 and makes 259, over the limit of 255.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../../escaped", "fileName.problem.slash"},
      {"txt/inside", "fileName.problem.slash"},
      {"txt\n", "fileName.problem.control"},
      {"txt\x7f", "fileName.problem.control"},
      {std::string(250, 'e'), "fileName.problem.tooLong"},
  };
  for (const auto& [extension, key] : cases) {
    SCOPED_TRACE(extension);
    templates = {textTemplate("evil", extension, "payload")};
    EXPECT_EQ(failure(request(InvocationParameter::option("evil"))), ExecutionError::invalidName(L10n::string(key)));
    // The same template must be refused when it comes from the picker, so neither route skips the
    // name check.
    doubles.panels->templateAnswer = "evil";
    EXPECT_EQ(failure(request(InvocationParameter::option("fromTemplate"))),
              ExecutionError::invalidName(L10n::string(key)));
  }
  expectFolderHolds({});
  EXPECT_EQ(namesIn(scratch.path()), (std::set<std::string>{"Folder", "Resources"}));
  EXPECT_FALSE(fs::exists(scratch.path().parent_path() / "escaped"));
}

}  // namespace
}  // namespace palvex
