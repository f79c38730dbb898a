// Office documents to PDF: soffice's argument list, finding soffice, a fake
// soffice that records its arguments and does what its document says
// (convert, fail after writing, write nothing, hang, write a large PDF), the
// scratch folder on every way out, conflicts, a drive too full for the PDF,
// and one run of the real office suite.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "helpers/DocumentFixtures.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/documents/DocumentToPDFExecutor.hpp"
#include "palvex/executors/documents/OfficeLocator.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/ByteCountFormat.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/ScratchDrive.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using testing::documentRequest;
using testing::fileURL;
using testing::readFile;
using Progress = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Converts documents to PDF through a shell script that logs its arguments and acts on the word
// found in the document, and once through the real office suite. The fixture points TMPDIR at a
// folder of its own, so officeFolders() can tell whether a request left its scratch folder behind.
// run() performs a request with the script, and runs() turns the log back into one argument list
// per start of soffice, using lines() to split it. The tests of the argument list and of the
// locator need no fixture.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}

// Returns the names that begin with the scratch prefix; rfind with position 0 matches only at the
// start. An empty list after a request means its scratch folder was removed.
std::vector<std::string> officeFolders(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& name : testing::namesIn(folder)) {
    if (name.rfind("palvex-office-", 0) == 0) found.push_back(name);
  }
  return found;
}

class DocumentToPDFTest : public ::testing::Test {
 protected:
  // The script counts on the nine-item list tested below: $8 is the output folder and $9 the
  // document. ${b%.*} cuts the last extension, so Report.docx gives Report.pdf, the name soffice
  // itself would choose. The word fail writes a PDF before exiting with 1, so a converter that
  // only looks for the file would be fooled.
  void SetUp() override {
    // Each run appends its arguments, one a line, and a line "--" to the log.
    // What it does comes from the document's text.
    testing::writeScript(bin / "soffice",
                         "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + (bin / "log").string() +
                             "'; done\necho -- >> '" + (bin / "log").string() +
                             "'\n"
                             "b=$(basename \"$9\"); out=\"$8/${b%.*}.pdf\"\n"
                             "case $(cat \"$9\") in\n"
                             "  fail) printf stale > \"$out\"; echo 'soffice: cannot load' >&2; exit 1;;\n"
                             "  silent) exit 0;;\n"
                             "  hang) exec sleep 30;;\n"
                             "  big) head -c 2000000 /dev/zero > \"$out\"; exit 0;;\n"
                             "esac\n"
                             "printf 'PDF of %s' \"$b\" > \"$out\"");
  }

  ActionOutcome run(const std::vector<fs::path>& files, ConflictPolicy policy = ConflictPolicy::ask,
                    double timeout = 60) {
    const fs::path office = bin / "soffice";
    // The executor gets a function that finds soffice, here one that returns the script. It
    // captures the path by value and so does not depend on the local variable.
    const DocumentToPDFExecutor executor([office] { return fileURL(office); }, timeout);
    return executor.execute(documentRequest("document.toPDF", files), doubles.context(policy), {});
  }

  // Starts with one empty list, and each "--" line closes the current list and opens the next.
  // After the last run an empty list is therefore left over, which pop_back removes: two runs give
  // two lists and a third, empty one. Options such as --headless do not end a list, since the
  // whole line must be "--".
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> result(1);
    for (const auto& line : lines(readFile(bin / "log"))) {
      if (line == "--") {
        result.emplace_back();
      } else {
        result.back().push_back(line);
      }
    }
    result.pop_back();
    return result;
  }

  testing::ScopedHome home;
  testing::TempDir dir;
  testing::TempDir bin;
  testing::TempDir temporary;
  // Declared after temporary because it uses that folder's path. Members are destroyed in reverse
  // order, so the variable stops naming the folder before the folder goes away.
  testing::ScopedEnv tmpdir{"TMPDIR", temporary.path().string()};
  testing::TestContext doubles;
  L10n::ScopedTestMode keys;
};

// Only the profile is written as a URI: the two bytes of the accented letter become %C3%A9, the
// space becomes %20, and the folder ends in a slash. The output folder and the document stay plain
// paths, with their spaces, as each is an argument of its own.
TEST(DocumentToPDFArguments, NineItemsWithTheProfileAsAFileURI) {
  const auto arguments =
      DocumentToPDFExecutor::arguments(FileURL::path("/Docs/Q3 report.docx"), FileURL::path("/tmp/s", true),
                                       FileURL::path("/tmp/s/pr\xc3\xa9 file", true));
  EXPECT_EQ(arguments, (std::vector<std::string>{"-env:UserInstallation=file:///tmp/s/pr%C3%A9%20file/", "--headless",
                                                 "--norestore", "--nologo", "--convert-to", "pdf", "--outdir", "/tmp/s",
                                                 "/Docs/Q3 report.docx"}));
}

TEST(OfficeLocatorTest, TriesTheDesktopEntryTheUsualPlaceAndTheSearchPath) {
  testing::ScopedHome home;
  testing::TempDir root;
  fs::create_directories(root / "suite/program");
  fs::create_directories(root / "usual");
  fs::create_directories(root / "path");
  fs::create_directories(root / "plain");
  testing::writeScript(root / "suite/program/soffice", "exit 0");
  // The desktop entry starts this launcher, but the expected result is the soffice beside it, so
  // the entry is used to find the program folder and not as the command to run.
  testing::writeScript(root / "suite/program/launcher", "exit 0");
  testing::writeScript(root / "usual/soffice", "exit 0");
  testing::writeScript(root / "path/soffice", "exit 0");
  testing::writeFile(root / "plain/soffice", "not executable");
  testing::writeFile(root / "suite.desktop", "[Desktop Entry]\nType=Application\nName=Suite\nExec=" +
                                                 (root / "suite/program/launcher").string() + " %U\n");
  testing::writeFile(root / "broken.desktop", "[Desktop Entry]\nType=Application\nName=Broken\nExec=" +
                                                  (root / "nowhere/launcher").string() + "\n");
  struct Case {
    std::string name;
    std::string application;
    fs::path usual;
    std::string searchPath;
    std::optional<fs::path> found;
  };
  // The cases follow the order of the search. An entry whose program is gone falls back to the
  // usual place, and the usual place wins over the search path. In the search path case the
  // relative folder and the file without execute permission are passed over before path/soffice is
  // taken. In the last case both candidates lack that permission, so nothing is found.
  const std::vector<Case> cases = {
      {"desktop entry", (root / "suite.desktop").string(), root / "usual/soffice", "", root / "suite/program/soffice"},
      {"broken entry", (root / "broken.desktop").string(), root / "usual/soffice", "", root / "usual/soffice"},
      {"usual place", "", root / "usual/soffice", (root / "path").string(), root / "usual/soffice"},
      {"search path", "", root / "none", "relative:" + (root / "plain").string() + ":" + (root / "path").string(),
       root / "path/soffice"},
      {"nowhere", "", root / "plain/soffice", (root / "plain").string(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OfficeLocator locate{c.application, c.usual, c.searchPath};
    const std::optional<FileURL> found = locate();
    if (c.found) {
      ASSERT_TRUE(found);
      // The expected path is resolved with canonical because the locator returns the real path,
      // which differs if the temporary folder is reached through a link.
      EXPECT_EQ(found->path(), fs::canonical(*c.found).string());
    } else {
      EXPECT_FALSE(found);
    }
  }
}

TEST_F(DocumentToPDFTest, WithoutTheSuiteNothingIsMade) {
  testing::writeFile(dir / "a.docx", "ok");
  testing::writeFile(bin / "plain", "not executable");
  fs::create_directories(bin / "folder");
  // Stands for no location at all, a path with no file, a file without execute permission, and a
  // folder; the four give the same error.
  const std::vector<std::optional<fs::path>> cases = {std::nullopt, bin / "missing", bin / "plain", bin / "folder"};
  for (const auto& office : cases) {
    SCOPED_TRACE(office ? office->string() : "none");
    // The return type is written out because the two return statements have different types and
    // could not be deduced together.
    const DocumentToPDFExecutor executor([office]() -> std::optional<FileURL> {
      if (!office) return std::nullopt;
      return fileURL(*office);
    });
    // An empty request is reported as such even when the suite is absent, so the inputs are
    // checked before soffice.
    EXPECT_EQ(testing::errorOf([&] { executor.execute(documentRequest("document.toPDF", {}), doubles.context(), {}); }),
              ExecutionError::noInput());
    EXPECT_EQ(testing::errorOf([&] {
                executor.execute(documentRequest("document.toPDF", {dir / "a.docx"}), doubles.context(), {});
              }),
              ExecutionError::applicationNotFound("LibreOffice"));
  }
  // TMPDIR is still empty of scratch folders, which fits a check for the suite that comes before
  // any folder is made or any progress is reported.
  EXPECT_TRUE(officeFolders(temporary.path()).empty());
  EXPECT_TRUE(doubles.progress.empty());
  EXPECT_EQ(testing::namesIn(dir.path()), (std::set<std::string>{"a.docx"}));
}

TEST_F(DocumentToPDFTest, ConvertsEachDocumentWithOneProfileAndLeavesNoScratch) {
  testing::writeFile(dir / "Report.odt", "ok");
  testing::writeFile(dir / "Report.docx", "ok");
  testing::writeFile(dir / "caf\xe9 list.xlsx", "ok");
  // Report.docx and Report.odt both aim at Report.pdf. The first finds the name free and only the
  // second raises a conflict, so one answer is enough.
  doubles.conflicts = std::make_shared<testing::ScriptedConflictPrompt>(
      std::vector<ConflictAnswer>{{ConflictDecision::keepBoth, false}});
  const ActionOutcome outcome = run({dir / "Report.odt", dir / "caf\xe9 list.xlsx", dir / "Report.docx"});

  EXPECT_TRUE(outcome.result.failures.empty());
  // The order ignores case: "caf" comes before "Report", although an upper-case R has the lower
  // byte value. Report.docx precedes Report.odt and so gets the plain name.
  EXPECT_EQ(outcome.result.outputURLs,
            (std::vector<FileURL>{fileURL(dir / "caf\xe9 list.pdf"), fileURL(dir / "Report.pdf"),
                                  fileURL(dir / "Report 2.pdf")}));
  EXPECT_EQ(readFile(dir / "Report.pdf"), "PDF of Report.docx");
  EXPECT_EQ(readFile(dir / "Report 2.pdf"), "PDF of Report.odt");
  EXPECT_EQ(readFile(dir / "caf\xe9 list.pdf"), "PDF of caf\xe9 list.xlsx");
  EXPECT_EQ(doubles.conflicts->asked, std::vector<std::string>{"Report.pdf 0"});
  EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.pdfCreated", 3, "LibreOffice"));
  EXPECT_EQ(doubles.progress, (Progress{{1, 3}, {2, 3}, {3, 3}}));
  // The three results reach the workspace in a single call at the end and not one by one.
  EXPECT_EQ(doubles.workspace->calls().size(), 1u);

  const auto recorded = runs();
  ASSERT_EQ(recorded.size(), 3u);
  // Index 7 is the argument after --outdir. The loop below compares each run with this value,
  // which shows that the three runs share one scratch folder and one profile.
  const std::string scratch = recorded[0][7];
  EXPECT_EQ(fs::path(scratch).parent_path(), temporary.path());
  EXPECT_EQ(fs::path(scratch).filename().string().rfind("palvex-office-", 0), 0u);
  for (const auto& arguments : recorded) {
    ASSERT_EQ(arguments.size(), 9u);
    EXPECT_EQ(arguments[0], "-env:UserInstallation=file://" + scratch + "/profile/");
    // Covers indexes 1 to 7, as the end of the range is not included; the profile before it and
    // the document after it are checked on their own.
    EXPECT_EQ(std::vector<std::string>(arguments.begin() + 1, arguments.begin() + 8),
              (std::vector<std::string>{"--headless", "--norestore", "--nologo", "--convert-to", "pdf", "--outdir",
                                        scratch}));
  }
  EXPECT_EQ(recorded[1][8], (dir / "Report.docx").string());
  EXPECT_TRUE(officeFolders(temporary.path()).empty());
}

TEST_F(DocumentToPDFTest, AFailedRunIsNeverCreditedWithAnEarlierPDF) {
  // m.docx writes m.pdf and fails; m.odt expects the same m.pdf and writes
  // nothing; n.docx hangs past the time-out; z.docx converts.
  testing::writeFile(dir / "m.docx", "fail");
  testing::writeFile(dir / "m.odt", "silent");
  testing::writeFile(dir / "n.docx", "hang");
  testing::writeFile(dir / "z.docx", "ok");
  testing::writeFile(dir / "m.pdf", "old");
  // Three seconds has to be enough for the script to convert z.docx while still cutting off the
  // 30-second sleep of n.docx.
  const ActionOutcome outcome =
      run({dir / "z.docx", dir / "n.docx", dir / "m.odt", dir / "m.docx"}, ConflictPolicy::replace, 3);

  // m.odt runs after m.docx has left an m.pdf in the shared output folder. It still fails with
  // exit code 0, so a leftover of the same name is not taken for its result.
  const std::vector<ActionFailure> expected = {
      {fileURL(dir / "m.docx"), "error.toolFailed %@ %@(LibreOffice, soffice: cannot load)"},
      {fileURL(dir / "m.odt"), "error.toolFailed %@ %@(LibreOffice, customAction.error.exitCode %d(0))"},
      {fileURL(dir / "n.docx"), "error.toolFailed %@ %@(LibreOffice, customAction.error.timeout)"},
  };
  EXPECT_EQ(outcome.result.failures, expected);
  EXPECT_EQ(outcome.result.outputURLs, std::vector<FileURL>{fileURL(dir / "z.pdf")});
  EXPECT_EQ(outcome.feedback, ActionFeedback::partial("feedback.pdfCreated", 1, 3, "LibreOffice"));
  // Even under replace the old PDF stays, because neither document that aimed at it succeeded.
  EXPECT_EQ(readFile(dir / "m.pdf"), "old");
  // Failed documents count as done too, so progress reaches 4 of 4 although one PDF was made.
  EXPECT_EQ(doubles.progress, (Progress{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  EXPECT_EQ(testing::namesIn(dir.path()),
            (std::set<std::string>{"m.docx", "m.odt", "n.docx", "z.docx", "m.pdf", "z.pdf"}));
  EXPECT_TRUE(officeFolders(temporary.path()).empty());
}

// A PDF that does not fit beside its document (on an ext4 drive, where
// std::filesystem::copy_file returned normally over a cut-off copy) fails
// the document, saying how much room the PDF needs and how much there is;
// no part of it is left.
TEST_F(DocumentToPDFTest, ADriveTooFullForThePDFFailsTheDocumentAndKeepsNoPartOfIt) {
  testing::ScratchDrive drive("8m", testing::ScratchDrive::Kind::ext4);
  // The test is skipped where the drive cannot be mounted.
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  testing::writeFile(drive / "report.docx", "big");
  // The ballast leaves about 200 KiB free, far less than the 2,000,000 bytes the script writes for
  // "big". The scratch folder is under TMPDIR and not on this drive, so soffice itself succeeds
  // and only bringing the PDF over runs out of room.
  testing::writeFile(drive / "ballast", std::string(*availableSpace(drive.path()) - 200 * 1024, 'b'));
  const ActionOutcome outcome = run({drive / "report.docx"});

  // The free space is measured after the request and still has to match the figure in the message,
  // which it would not if a partial copy were taking up room.
  const NeedAndRoomText figures =
      formatNeedAndRoom(2000000, static_cast<std::int64_t>(*availableSpace(drive.path())));
  const std::string reason = "file.problem.noRoom %@ %@ %@ %@(" + drive.path().filename().string() +
                             ", report.pdf, " + figures.needed + ", " + figures.available + ")";
  EXPECT_EQ(outcome.result.failures, (std::vector<ActionFailure>{{fileURL(drive / "report.docx"), reason}}));
  EXPECT_EQ(outcome.feedback, ActionFeedback::error(reason));
  EXPECT_TRUE(outcome.result.outputURLs.empty());
  // ext4 creates lost+found when the drive is formatted, so it belongs in the expected names.
  EXPECT_EQ(testing::namesIn(drive.path()), (std::set<std::string>{"report.docx", "ballast", "lost+found"}));
  EXPECT_TRUE(officeFolders(temporary.path()).empty());
}

TEST_F(DocumentToPDFTest, OnlyFailuresShowTheFirstReason) {
  testing::writeFile(dir / "a.docx", "silent");
  testing::writeFile(dir / "b.docx", "fail");
  const ActionOutcome outcome = run({dir / "b.docx", dir / "a.docx"});
  EXPECT_EQ(outcome.result.failures.size(), 2u);
  // a.docx comes first by name although b.docx was passed first, so the exit code of the silent
  // run is shown and not the "cannot load" of b.docx.
  EXPECT_EQ(outcome.feedback,
            ActionFeedback::error("error.toolFailed %@ %@(LibreOffice, customAction.error.exitCode %d(0))"));
  EXPECT_TRUE(doubles.workspace->calls().empty());
}

TEST_F(DocumentToPDFTest, ACancelledConflictEndsTheRequestAndKeepsWhatWasWritten) {
  for (const char* name : {"a.docx", "b.docx", "c.docx"}) testing::writeFile(dir / name, "ok");
  testing::writeFile(dir / "b.pdf", "old");
  doubles.conflicts =
      std::make_shared<testing::ScriptedConflictPrompt>(std::vector<ConflictAnswer>{{ConflictDecision::cancel, false}});
  // In name order a.docx is written, b.docx meets the old b.pdf and the answer cancels, and c.docx
  // is never reached. The cancellation is thrown, so there is no outcome to look at and the files
  // have to show what happened.
  EXPECT_EQ(testing::errorOf([&] {
              run({dir / "c.docx", dir / "a.docx", dir / "b.docx"});
            }),
            ExecutionError::cancelled());
  EXPECT_EQ(doubles.conflicts->asked, std::vector<std::string>{"b.pdf 1"});
  EXPECT_EQ(readFile(dir / "a.pdf"), "PDF of a.docx");
  EXPECT_EQ(readFile(dir / "b.pdf"), "old");
  // The document at which the request was cancelled is still counted, which is why the list ends
  // at 2 of 3.
  EXPECT_EQ(doubles.progress, (Progress{{1, 3}, {2, 3}}));
  EXPECT_TRUE(officeFolders(temporary.path()).empty());
}

TEST_F(DocumentToPDFTest, APDFOfTheRequestIsNeverReplaced) {
  testing::writeFile(dir / "Report.pdf", "ok");
  testing::writeFile(dir / "Report.docx", "ok");
  // Report.docx is handled first and would overwrite Report.pdf under replace, but that file is an
  // input, so the result becomes "Report 2.pdf". Report.pdf would land on itself and gets the
  // converted suffix instead.
  const ActionOutcome outcome = run({dir / "Report.pdf", dir / "Report.docx"}, ConflictPolicy::replace);
  EXPECT_TRUE(outcome.result.failures.empty());
  EXPECT_EQ(outcome.result.outputURLs, (std::vector<FileURL>{fileURL(dir / "Report 2.pdf"),
                                                             fileURL(dir / "Report (media.suffix.converted).pdf")}));
  EXPECT_EQ(readFile(dir / "Report.pdf"), "ok");
  EXPECT_EQ(readFile(dir / "Report 2.pdf"), "PDF of Report.docx");
}

TEST_F(DocumentToPDFTest, AScratchFolderThatCannotBeMadeEndsTheRequest) {
  testing::writeFile(dir / "a.docx", "ok");
  testing::writeFile(dir / "file", "a regular file");
  // A path below a regular file cannot be created as a folder. This replaces the fixture's TMPDIR
  // until the test ends.
  const testing::ScopedEnv below{"TMPDIR", (dir / "file" / "tmp").string()};
  // The failure comes out as a system error for the whole request and not as a failure of a.docx,
  // since no document can be converted without the folder.
  EXPECT_THROW(run({dir / "a.docx"}), std::system_error);
  EXPECT_EQ(testing::namesIn(dir.path()), (std::set<std::string>{"a.docx", "file"}));
}

TEST_F(DocumentToPDFTest, TheOfficeSuiteMakesARealPDF) {
  testing::makeDocument(dir / "Budget plan.docx", "# Budget\n\nThe budget for the year.\n");
  // No locator or time-out is passed, so the executor uses its defaults and looks for the suite
  // installed on the machine; the test needs one to succeed.
  const DocumentToPDFExecutor executor;
  const ActionOutcome outcome =
      executor.execute(documentRequest("document.toPDF", {dir / "Budget plan.docx"}), doubles.context(), {});
  ASSERT_TRUE(outcome.result.failures.empty()) << outcome.result.failures.front().reason;
  EXPECT_EQ(outcome.result.outputURLs, std::vector<FileURL>{fileURL(dir / "Budget plan.pdf")});
  EXPECT_EQ(testing::pdfPageCount(dir / "Budget plan.pdf"), 1);
  // Reading the text back shows that the page holds the document's content and is not merely a
  // valid but blank PDF.
  EXPECT_NE(testing::pdfText(dir / "Budget plan.pdf").find("The budget for the year."), std::string::npos);
  EXPECT_TRUE(officeFolders(temporary.path()).empty());
}

}  // namespace
}  // namespace palvex
