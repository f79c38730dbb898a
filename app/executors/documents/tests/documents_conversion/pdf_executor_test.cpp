// The PDF actions: compressed copies (names, the strictly-smaller rule judged
// in a hidden sibling, damaged, locked and page-less PDFs, names that are not
// UTF-8, conflicts), merges in natural order with the qpdf fallback, and
// pictures to PDF. No output ever takes the place of a file of the request.

#include <gtest/gtest.h>

#include <filesystem>

#include "helpers/DocumentFixtures.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/documents/PDFExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/ToolNote.hpp"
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
using Kind = PDFExecutor::Kind;
using Progress = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The ending of a compressed copy's name, with the text key standing where the translated word
// would be: "Scan.pdf" gives "Scan (pdf.suffix.compressed).pdf".
const std::string kCompressed = " (pdf.suffix.compressed).pdf";

// Picks out the hidden siblings in which results are prepared. An empty list after a run means
// that each was either moved into place or removed.
std::vector<std::string> scratchNames(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& name : testing::namesIn(folder)) {
    if (name.rfind(".palvex-tmp-", 0) == 0) found.push_back(name);
  }
  return found;
}

std::int64_t sizeOf(const fs::path& path) { return static_cast<std::int64_t>(fs::file_size(path)); }

class PDFExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::makeTextPDF(bin / "small.pdf", {"small"});
    // Ghostscript's stand-in: a source whose name holds "same" comes back
    // unchanged (not smaller), "junk" fails, anything else becomes small.pdf.
    testing::writeScript(bin / "gs",
                         "out=${9#-sOutputFile=}\ncase \"${10}\" in\n  *same*) cp \"${10}\" \"$out\";;\n"
                         "  *junk*) exit 1;;\n  *) cp '" +
                             (bin / "small.pdf").string() + "' \"$out\";;\nesac");
  }

  // Calls the executor directly with the fixture's current `tools`, so a test must set these
  // before it runs. With the default policy a taken name goes to the prompt in
  // `doubles.conflicts`; the other policies settle it without one.
  ActionOutcome run(Kind kind, const std::vector<fs::path>& files, ConflictPolicy policy = ConflictPolicy::ask) {
    const PDFExecutor executor(ActionID("pdf.action"), kind);
    ExecutionContext context = doubles.context(policy);
    context.tools = tools;
    return executor.execute(documentRequest("pdf.action", files), context, {});
  }

  void withGhostscript() { tools = testing::toolsWith({{ExternalToolID::ghostscript, bin / "gs"}}); }

  testing::ScopedHome home;
  testing::TempDir dir;
  testing::TempDir bin;
  testing::TestContext doubles;
  // Empty unless a test fills it, and then compression and merging are left to the PDF service.
  InstalledTools tools;
  // Texts come back as their keys with the arguments in parentheses, such as "pdf.alreadyCompact
  // %lld(1)", so the expected strings below depend on no translation.
  L10n::ScopedTestMode keys;
};

// The check for input comes before any work of a kind, so all three kinds must give the same error
// for an empty list.
TEST_F(PDFExecutorTest, AnEmptyRequestHasNoInput) {
  for (const Kind kind : {Kind::batchCompress, Kind::merge, Kind::imagesToPDF}) {
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_EQ(testing::errorOf([&] { run(kind, {}); }), ExecutionError::noInput());
  }
}

TEST_F(PDFExecutorTest, CompressesWithThePDFServiceBesideEachSource) {
  testing::makeImagePDF(dir / "Scan.pdf");
  // The slash binds tighter than +=, and += appends to a path without a separator. The result is
  // one file name, "Scan (pdf.suffix.compressed).pdf", which takes the name the copy would get.
  testing::makeImagePDF(dir / "Scan" += kCompressed);
  const ActionOutcome outcome = run(Kind::batchCompress, {dir / "Scan.pdf"}, ConflictPolicy::keepBoth);
  // Keeping both puts the number before the extension, after the whole suffix.
  const fs::path copy = dir / ("Scan (pdf.suffix.compressed) 2.pdf");
  ASSERT_EQ(outcome.result.outputURLs, std::vector<FileURL>{fileURL(copy)}) << outcome.feedback->mainLine();
  EXPECT_LT(sizeOf(copy), sizeOf(dir / "Scan.pdf"));
  EXPECT_EQ(testing::pdfPageCount(copy), 1);
  // The empty tool in the note stands for the PDF service, as no external tool is recorded in this
  // test. The sizes are those of the source and of the numbered copy, not of the file that was
  // there before.
  EXPECT_EQ(outcome.feedback,
            ActionFeedback::success("feedback.pdfCompressed", 1,
                                    ToolNote::compression({std::nullopt}, sizeOf(dir / "Scan.pdf"), sizeOf(copy), 1)));
  EXPECT_EQ(doubles.workspace->calls(), std::vector<std::string>{"reveal " + copy.string()});
  EXPECT_TRUE(scratchNames(dir.path()).empty());
}

TEST_F(PDFExecutorTest, OnlyACopyStrictlySmallerTakesTheDestination) {
  // Each source's copy already exists and the user replaces it: a smaller
  // copy replaces it, a copy that is not smaller and a failed compression
  // leave it as it was.
  withGhostscript();
  testing::makeImagePDF(dir / "a small.pdf");
  testing::makeTextPDF(dir / "b same.pdf", {"already compact"});
  testing::writeFile(dir / "c junk.pdf", "%PDF-1.4 nothing else");
  // Every destination is taken before the run, so a copy written straight to it, and not judged in
  // a sibling first, would show up as lost "old copy" text.
  for (const char* name : {"a small", "b same", "c junk"}) testing::writeFile(dir / (name + kCompressed), "old copy");

  // The files are given in reverse order. The order of work is not visible in this result, since
  // each of the three ends in a different list: a succeeds, b is a warning and c a failure.
  const ActionOutcome outcome =
      run(Kind::batchCompress, {dir / "c junk.pdf", dir / "b same.pdf", dir / "a small.pdf"}, ConflictPolicy::replace);

  EXPECT_EQ(outcome.result.succeeded, std::vector<FileURL>{fileURL(dir / "a small.pdf")});
  EXPECT_EQ(outcome.result.outputURLs, std::vector<FileURL>{fileURL(dir / ("a small" + kCompressed))});
  EXPECT_EQ(readFile(dir / ("a small" + kCompressed)), readFile(bin / "small.pdf"));
  // A copy that is not smaller is neither a success nor a failure: the source is listed by name
  // among the warnings.
  EXPECT_EQ(outcome.result.warnings, std::vector<std::string>{"b same.pdf"});
  ASSERT_EQ(outcome.result.failures.size(), 1u);
  EXPECT_EQ(outcome.result.failures[0].url, fileURL(dir / "c junk.pdf"));
  // Only the start is fixed here: the key and the file's name. The rest is the reader's own
  // reason.
  EXPECT_EQ(outcome.result.failures[0].reason.rfind("error.pdf %@ %@(c junk.pdf, ", 0), 0u);
  EXPECT_EQ(readFile(dir / ("b same" + kCompressed)), "old copy");
  EXPECT_EQ(readFile(dir / ("c junk" + kCompressed)), "old copy");
  // One success and one failure are counted, and the compact file is in neither number. The sizes
  // in the note cover only "a small.pdf", so the other two sources do not distort the saving.
  EXPECT_EQ(outcome.feedback,
            ActionFeedback::partial("feedback.pdfCompressed", 1, 1,
                                    ToolNote::compression({ExternalToolID::ghostscript}, sizeOf(dir / "a small.pdf"),
                                                          sizeOf(bin / "small.pdf"), 1)));
  // Each file takes one step whatever becomes of it, so a warning and a failure still bring the
  // count to 3 of 3.
  EXPECT_EQ(doubles.progress, (Progress{{1, 3}, {2, 3}, {3, 3}}));
  EXPECT_TRUE(scratchNames(dir.path()).empty());
}

TEST_F(PDFExecutorTest, DamagedLockedAndPagelessPDFsFailOneByOne) {
  testing::makeTextPDF(dir / "plain.pdf", {"to lock"});
  testing::makeLockedPDF(dir / "plain.pdf", dir / "b locked.pdf");
  fs::remove(dir / "plain.pdf");
  testing::makeEmptyPDF(dir / "c empty.pdf");
  testing::writeFile(dir / "a damaged.pdf", "%PDF-1.7\n1 0 obj << /Type /Catalog");
  // The byte E9 alone is not valid UTF-8. The escape ends at the dot because a dot is no
  // hexadecimal digit.
  testing::writeFile(dir / "d not a pdf \xe9.pdf", "just text");
  const std::vector<fs::path> inputs = {dir / "d not a pdf \xe9.pdf", dir / "c empty.pdf", dir / "b locked.pdf",
                                        dir / "a damaged.pdf"};
  const ActionOutcome outcome = run(Kind::batchCompress, inputs);
  ASSERT_EQ(outcome.result.failures.size(), 4u);
  // The request lists d, c, b, a, but the failures must come in name order.
  const std::vector<std::string> names = {"a damaged.pdf", "b locked.pdf", "c empty.pdf", "d not a pdf \xe9.pdf"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    // The URL keeps the raw byte, so it still points to the file on disk. Only the text shown to
    // the user has the replacement character, EF BF BD in UTF-8.
    EXPECT_EQ(outcome.result.failures[i].url, fileURL(dir / names[i]));
    // A name that is not UTF-8 is shown with U+FFFD in place of the byte.
    const std::string shown = i == 3 ? "d not a pdf \xef\xbf\xbd.pdf" : names[i];
    EXPECT_EQ(outcome.result.failures[i].reason.rfind("error.pdf %@ %@(" + shown + ", ", 0), 0u)
        << outcome.result.failures[i].reason;
  }
  EXPECT_NE(outcome.result.failures[1].reason.find("pdf.error"), std::string::npos);
  // When every file fails, the notice is an error with the reason of the first failure in name
  // order, here that of "a damaged.pdf".
  EXPECT_EQ(outcome.feedback, ActionFeedback::error(outcome.result.failures[0].reason));
  // The four sources are all that is left, so no failed file produced a copy or left a work file.
  EXPECT_EQ(testing::namesIn(dir.path()).size(), 4u);
}

TEST_F(PDFExecutorTest, ASourceThatDoesNotOpenFailsWithItsReasonWhateverTheTool) {
  // Ghostscript makes a blank page of a PDF header followed by noise, and
  // something of a locked PDF: neither may count as a compressed copy.
  std::string noise = "%PDF-1.4\n";
  // A fixed start value gives the same noise in every run. Unsigned arithmetic wraps at 2^32 and
  // the cast keeps bits 16 to 23 of the state: the first step gives 3554416254, which shifted by
  // 16 is 54236 (hexadecimal D3DC), so the first byte is DC.
  std::uint32_t state = 12345;
  for (int i = 0; i < 4000; ++i) {
    state = state * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(state >> 16));
  }
  testing::writeFile(dir / "noise.pdf", noise);
  testing::makeTextPDF(dir / "plain.pdf", {"to lock", "second page"});
  testing::makeLockedPDF(dir / "plain.pdf", dir / "locked.pdf");
  fs::remove(dir / "plain.pdf");
  struct Case {
    std::string name;
    InstalledTools tools;
  };
  // The expectations are the same for both rows: whether a source opens is judged apart from what
  // the tool makes of it.
  const std::vector<Case> cases = {
      {"the PDF service", {}},
      {"Ghostscript", testing::toolsWith({{ExternalToolID::ghostscript, "/usr/bin/gs"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools = c.tools;
    const ActionOutcome outcome = run(Kind::batchCompress, {dir / "noise.pdf", dir / "locked.pdf"});
    ASSERT_EQ(outcome.result.failures.size(), 2u);
    // locked.pdf comes first although it was requested second. The inner key tells a password
    // apart from damage, and both levels of the message name the source.
    EXPECT_EQ(outcome.result.failures[0].reason, "error.pdf %@ %@(locked.pdf, pdf.error.encrypted %@(locked.pdf))");
    EXPECT_EQ(outcome.result.failures[1].reason, "error.pdf %@ %@(noise.pdf, pdf.error.unreadable %@(noise.pdf))");
    EXPECT_TRUE(outcome.result.warnings.empty());
    EXPECT_TRUE(outcome.result.outputURLs.empty());
    // Both rows use the same folder, so this also ensures that the second one starts without a
    // copy from the first.
    EXPECT_EQ(testing::namesIn(dir.path()), (std::set<std::string>{"noise.pdf", "locked.pdf"}));
  }
}

TEST_F(PDFExecutorTest, AGhostscriptCopyThatLostPagesIsNotUsed) {
  // Ghostscript's stand-in writes a one-page PDF for every source; a
  // two-page source is compressed by the PDF service instead.
  withGhostscript();
  testing::makeImagePDF(dir / "two.pdf", 2);
  const ActionOutcome outcome = run(Kind::batchCompress, {dir / "two.pdf"});
  ASSERT_EQ(outcome.result.outputURLs.size(), 1u);
  EXPECT_EQ(testing::pdfPageCount(dir / ("two" + kCompressed)), 2);
  EXPECT_EQ(outcome.feedback,
            ActionFeedback::success("feedback.pdfCompressed", 1,
                                    ToolNote::compression({std::nullopt}, sizeOf(dir / "two.pdf"),
                                                          sizeOf(dir / ("two" + kCompressed)), 1)));
}

TEST_F(PDFExecutorTest, NothingKeptReadsAlreadyCompact) {
  withGhostscript();
  testing::makeTextPDF(dir / "same.pdf", {"compact"});
  testing::writeFile(dir / ("same" + kCompressed), "taken");
  struct Case {
    std::string name;
    std::vector<ConflictAnswer> answers;
    std::int64_t count;
  };
  // Replacing gets as far as the comparison, where the unchanged copy is not smaller, so one file
  // counts as compact. Skipping leaves the file out, so the count is 0. Both end in the same kind
  // of notice.
  const std::vector<Case> cases = {
      {"compact", {{ConflictDecision::replace, false}}, 1},
      {"skipped", {{ConflictDecision::skip, false}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new prompt for each row, so that each starts with its own scripted answer.
    doubles.conflicts = std::make_shared<testing::ScriptedConflictPrompt>(c.answers);
    const ActionOutcome outcome = run(Kind::batchCompress, {dir / "same.pdf"});
    // Not a failure: the notice reads as a finished run, not as an error.
    EXPECT_EQ(outcome.feedback, ActionFeedback::success("pdf.alreadyCompact %lld", c.count));
    EXPECT_FALSE(outcome.feedback->isError());
    EXPECT_TRUE(outcome.result.outputURLs.empty());
    EXPECT_EQ(readFile(dir / ("same" + kCompressed)), "taken");
  }
}

// A compact PDF beside one that fails: the notice counts the compact one as
// compact and the other as failed, with the failure's reason.
TEST_F(PDFExecutorTest, ACompactPDFBesideAFailureIsCountedAsCompact) {
  withGhostscript();
  testing::makeTextPDF(dir / "same.pdf", {"compact"});
  testing::writeFile(dir / "junk.pdf", "just text");
  const ActionOutcome outcome = run(Kind::batchCompress, {dir / "same.pdf", dir / "junk.pdf"});
  ASSERT_EQ(outcome.result.failures.size(), 1u);
  EXPECT_EQ(outcome.result.warnings, std::vector<std::string>{"same.pdf"});
  // The numbers are one compact file, no success and one failure. The line checked next shows
  // where they go: the compact count in the first part, then 0 and 1 in the partial notice.
  EXPECT_EQ(outcome.feedback, ActionFeedback::partialCounting("pdf.alreadyCompact %lld", 1, 0, 1,
                                                              outcome.result.failures[0].reason));
  EXPECT_EQ(outcome.feedback->mainLine(),
            "pdf.alreadyCompact %lld(1) · feedback.partial %lld %lld(0, 1)");
}

TEST_F(PDFExecutorTest, ACopyNeverReplacesAnotherInputAndACancelKeepsWhatWasWritten) {
  withGhostscript();
  testing::makeImagePDF(dir / "R.pdf");
  testing::makeImagePDF(dir / ("R" + kCompressed));
  const std::string input = readFile(dir / ("R" + kCompressed));
  // The copy of R.pdf would by its name be the other input. Even under the replace policy that
  // file is protected, so the copy gets the number 2. The other input gets the suffix a second
  // time.
  ActionOutcome outcome = run(Kind::batchCompress, {dir / ("R" + kCompressed), dir / "R.pdf"}, ConflictPolicy::replace);
  EXPECT_EQ(outcome.result.outputURLs,
            (std::vector<FileURL>{fileURL(dir / "R (pdf.suffix.compressed) (pdf.suffix.compressed).pdf"),
                                  fileURL(dir / "R (pdf.suffix.compressed) 2.pdf")}));
  EXPECT_EQ(readFile(dir / ("R" + kCompressed)), input);

  testing::TempDir other;
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) testing::makeImagePDF(other / name);
  testing::writeFile(other / ("b" + kCompressed), "old");
  // The first run has already added its steps to this list, which is shared by all runs of a test.
  doubles.progress.clear();
  doubles.conflicts =
      std::make_shared<testing::ScriptedConflictPrompt>(std::vector<ConflictAnswer>{{ConflictDecision::cancel, false}});
  // In name order a.pdf is done first, b.pdf meets the taken name and the answer cancels the run.
  // The error is thrown out of the executor, so there is no outcome to look at, only the files and
  // the recorded calls.
  EXPECT_EQ(testing::errorOf([&] {
              run(Kind::batchCompress, {other / "c.pdf", other / "b.pdf", other / "a.pdf"});
            }),
            ExecutionError::cancelled());
  EXPECT_EQ(doubles.conflicts->asked, std::vector<std::string>{"b" + kCompressed + " 1"});
  // b's step has been reported by the time the cancel ends the run, and c.pdf never gets one.
  EXPECT_EQ(doubles.progress, (Progress{{1, 3}, {2, 3}}));
  EXPECT_TRUE(fs::exists(other / ("a" + kCompressed)));
  EXPECT_EQ(readFile(other / ("b" + kCompressed)), "old");
}

TEST_F(PDFExecutorTest, MergesInNaturalOrderBesideTheFirst) {
  testing::makeTextPDF(dir / "b 10.pdf", {"page b10"});
  testing::makeTextPDF(dir / "b 9.pdf", {"page b9 one", "page b9 two"});
  testing::makeTextPDF(dir / "A.pdf", {"page A"});
  // Natural order compares digits as numbers, so "b 9" comes before "b 10". A plain comparison of
  // characters would put "b 10" first because "1" is less than "9".
  const ActionOutcome outcome = run(Kind::merge, {dir / "b 10.pdf", dir / "b 9.pdf", dir / "A.pdf"});
  const fs::path merged = dir / "pdf.mergedName.pdf";
  EXPECT_EQ(outcome.result.outputURLs, std::vector<FileURL>{fileURL(merged)});
  EXPECT_EQ(outcome.result.succeeded,
            (std::vector<FileURL>{fileURL(dir / "A.pdf"), fileURL(dir / "b 9.pdf"), fileURL(dir / "b 10.pdf")}));
  EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.pdfMerged %lld", 3));
  EXPECT_EQ(testing::pdfPageCount(merged), 4);
  const std::string text = testing::pdfText(merged);
  const std::vector<std::size_t> positions = {text.find("page A"), text.find("page b9 one"), text.find("page b9 two"),
                                              text.find("page b10")};
  // A text that is not found has the position npos, the largest value of its type. Sorted
  // positions whose last one is not npos therefore mean that all four texts were found and in
  // order.
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << text;
  EXPECT_EQ(positions.back() != std::string::npos, true);
  EXPECT_EQ(doubles.workspace->calls(), std::vector<std::string>{"reveal " + merged.string()});
}

TEST_F(PDFExecutorTest, AMergeNeverReplacesOneOfItsInputs) {
  testing::makeTextPDF(dir / "pdf.mergedName.pdf", {"old merge"});
  testing::makeTextPDF(dir / "z.pdf", {"new page"});
  const std::string input = readFile(dir / "pdf.mergedName.pdf");
  // The usual name of the merge belongs to one of its inputs. As with compressed copies, replace
  // does not apply to an input, and the result goes to the name with 2.
  const ActionOutcome outcome = run(Kind::merge, {dir / "z.pdf", dir / "pdf.mergedName.pdf"}, ConflictPolicy::replace);
  EXPECT_EQ(outcome.result.outputURLs, std::vector<FileURL>{fileURL(dir / "pdf.mergedName 2.pdf")});
  EXPECT_EQ(readFile(dir / "pdf.mergedName.pdf"), input);
  EXPECT_EQ(testing::pdfPageCount(dir / "pdf.mergedName 2.pdf"), 2);

  doubles.conflicts =
      std::make_shared<testing::ScriptedConflictPrompt>(std::vector<ConflictAnswer>{{ConflictDecision::skip, false}});
  // Here pdf.mergedName.pdf is not in the request, so it is an ordinary conflict and the user is
  // asked. A merge has a single output, so skipping it leaves nothing to do and counts as
  // cancelled.
  EXPECT_EQ(testing::errorOf([&] { run(Kind::merge, {dir / "z.pdf"}); }), ExecutionError::cancelled());
  EXPECT_EQ(doubles.conflicts->asked, std::vector<std::string>{"pdf.mergedName.pdf 0"});
}

TEST_F(PDFExecutorTest, AFailedMergeGoesToQPDFWhenItIsInstalled) {
  testing::makeTextPDF(dir / "a.pdf", {"first"});
  testing::writeFile(dir / "b.pdf", "%PDF-1.4 damaged");
  // With two inputs the arguments are three options, the inputs in $4 and $5, "--" and the output.
  // The eval line reads the argument whose number is $#, here the seventh. The script copies the
  // first input there, and refuses when the second input's path holds "fail".
  testing::writeScript(bin / "qpdf", "printf '%s\\n' \"$@\" > '" + (bin / "args").string() +
                                         "'\ncase $5 in *fail*) echo 'qpdf: b.pdf: damaged' >&2; exit 2;; esac\n"
                                         "eval last=\\${$#}\ncp \"$4\" \"$last\"");
  struct Case {
    std::string name;
    bool qpdf;
    std::optional<ExecutionError> error;
  };
  const std::vector<Case> cases = {
      {"no qpdf", false, std::nullopt},
      {"qpdf merges", true, std::nullopt},
  };
  // Without qpdf the notice names the input the merge failed on.
  std::optional<ExecutionError> error = testing::errorOf([&] { run(Kind::merge, {dir / "b.pdf", dir / "a.pdf"}); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCase(), ExecutionError::Case::pdfFailed);
  EXPECT_EQ(std::string(error->what()).rfind("error.pdf %@ %@(b.pdf, ", 0), 0u) << error->what();
  EXPECT_FALSE(fs::exists(dir / "pdf.mergedName.pdf"));

  tools = testing::toolsWith({{ExternalToolID::qpdf, bin / "qpdf"}});
  const ActionOutcome outcome = run(Kind::merge, {dir / "b.pdf", dir / "a.pdf"});
  EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.pdfMerged %lld", 2));
  // Equal bytes to a.pdf show that the result is the script's: it copies the first input, and the
  // inputs reach it in name order, not in the order of the request.
  EXPECT_EQ(readFile(dir / "pdf.mergedName.pdf"), readFile(dir / "a.pdf"));
  EXPECT_EQ(readFile(bin / "args")
                .rfind("--empty\n--warning-exit-0\n--pages\n" + (dir / "a.pdf").string() + "\n" +
                           (dir / "b.pdf").string() + "\n--\n",
                       0),
            0u);

  // When qpdf cannot read the files either, the notice still names the
  // input that failed, in the first reader's words.
  testing::writeFile(dir / "fail.pdf", "%PDF-1.4 damaged");
  // The merge before has taken this name, which would bring up a conflict, and a leftover file
  // would also defeat the check that the failed merge writes nothing.
  fs::remove(dir / "pdf.mergedName.pdf");
  error = testing::errorOf([&] { run(Kind::merge, {dir / "fail.pdf", dir / "a.pdf"}); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCase(), ExecutionError::Case::pdfFailed);
  // The script's own message speaks of b.pdf, so finding fail.pdf here shows that the text comes
  // from the first reader and not from qpdf.
  EXPECT_EQ(std::string(error->what()).rfind("error.pdf %@ %@(fail.pdf, ", 0), 0u) << error->what();
  EXPECT_FALSE(fs::exists(dir / "pdf.mergedName.pdf"));
  EXPECT_TRUE(scratchNames(dir.path()).empty());
}

TEST_F(PDFExecutorTest, PicturesBecomeOnePagePerReadablePicture) {
  testing::makePNG(dir / "Photo.png", 300, 200);
  testing::makePNG(dir / "Second.png", 120, 160);
  testing::writeFile(dir / "Broken.png", "not a picture");
  struct Case {
    std::string name;
    std::vector<std::string> inputs;
    std::string output;
    std::int64_t pages;
  };
  // One picture gives its own name to the PDF, several give the general name. Broken.png adds no
  // page to the second PDF, which keeps 2 pages from 3 inputs.
  const std::vector<Case> cases = {
      {"one", {"Photo.png"}, "Photo.pdf", 1},
      {"several", {"Second.png", "Broken.png", "Photo.png"}, "pdf.imagesName.pdf", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fs::path> files;
    for (const auto& name : c.inputs) files.push_back(dir / name);
    const ActionOutcome outcome = run(Kind::imagesToPDF, files);
    EXPECT_EQ(outcome.result.outputURLs, std::vector<FileURL>{fileURL(dir / c.output)});
    // The notice counts the pictures asked for, not the pages: the second row expects 3.
    EXPECT_EQ(outcome.feedback,
              ActionFeedback::success("feedback.pdfCreated", static_cast<std::int64_t>(c.inputs.size())));
    EXPECT_EQ(testing::pdfPageCount(dir / c.output), c.pages);
  }

  const std::optional<ExecutionError> unreadable =
      testing::errorOf([&] { run(Kind::imagesToPDF, {dir / "Broken.png"}); });
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->errorCase(), ExecutionError::Case::pdfFailed);
  // With no readable picture the PDF itself has failed, so the message names the output,
  // Broken.pdf. The empty picture below is reported under its own name with an image error
  // instead.
  EXPECT_EQ(std::string(unreadable->what()).rfind("error.pdf %@ %@(Broken.pdf, ", 0), 0u) << unreadable->what();
  EXPECT_FALSE(fs::exists(dir / "Broken.pdf"));

  // An empty picture: the notice names it and says it is empty.
  testing::writeFile(dir / "Empty.jpg", "");
  const std::optional<ExecutionError> empty = testing::errorOf([&] { run(Kind::imagesToPDF, {dir / "Empty.jpg"}); });
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::string(empty->what()), "error.image %@ %@(Empty.jpg, image.error.empty %@(Empty.jpg))");
  EXPECT_FALSE(fs::exists(dir / "Empty.pdf"));

  doubles.conflicts =
      std::make_shared<testing::ScriptedConflictPrompt>(std::vector<ConflictAnswer>{{ConflictDecision::skip, false}});
  // Photo.pdf is still there from the first row above, and that is the conflict skipped here. With
  // one output, the skip ends as a cancel.
  EXPECT_EQ(testing::errorOf([&] { run(Kind::imagesToPDF, {dir / "Photo.png"}); }), ExecutionError::cancelled());
  EXPECT_EQ(doubles.conflicts->asked, std::vector<std::string>{"Photo.pdf 0"});
  EXPECT_TRUE(scratchNames(dir.path()).empty());
}


// A drive with no room left for a result fails its PDF in words that name
// the drive and the result, never the source as unreadable: a compressed
// copy (the built-in writer, which may end well with a cut-off copy) and a
// PDF of pictures. Nothing of the result is left.
TEST_F(PDFExecutorTest, ADriveWithNoRoomLeftIsNamedWithTheResult) {
  struct Case {
    const char* what;
    Kind kind;
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"compressed copy", Kind::batchCompress, "big.pdf", "big" + kCompressed},
      {"pictures", Kind::imagesToPDF, "big.png", "big.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets a drive of its own, unmounted with the end of the loop's scope, so the ballast
    // of one row takes no room from the next.
    testing::ScratchDrive drive("4m");
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    if (c.kind == Kind::batchCompress) {
      testing::makeImagePDF(drive / c.input);
    } else {
      testing::makePNG(drive / c.input, 600, 600);
    }
    // A few KiB stay free: less than any result takes.
    testing::writeFile(drive / "ballast", std::string(*availableSpace(drive.path()) - 4096, 'b'));
    // Stays empty if the run throws. Compression reports the failure inside its outcome, while
    // pictures to PDF throws, so each branch below looks at a different one of the two values.
    std::optional<ActionOutcome> outcome;
    const std::optional<ExecutionError> error = testing::errorOf([&] { outcome = run(c.kind, {drive / c.input}); });

    // The free space is read after the run, so the amount in the message must match what the drive
    // has once nothing of the result is left on it.
    const std::string reason = "file.problem.noRoomLeft %@ %@ %@(" + drive.path().filename().string() + ", " +
                               c.output + ", " +
                               formatByteCount(static_cast<std::int64_t>(*availableSpace(drive.path()))) + ")";
    if (c.kind == Kind::batchCompress) {
      ASSERT_TRUE(outcome) << (error ? error->what() : "");
      ASSERT_EQ(outcome->result.failures.size(), 1u);
      EXPECT_EQ(outcome->result.failures[0].url, fileURL(drive / c.input));
      EXPECT_EQ(outcome->result.failures[0].reason, reason);
      EXPECT_EQ(outcome->feedback, ActionFeedback::error(reason));
    } else {
      ASSERT_TRUE(error);
      // The error is built from the output's name, so "big.pdf" is blamed and not the picture
      // "big.png".
      EXPECT_EQ(std::string(error->what()), std::string(ExecutionError::pdfFailed(c.output, reason).what()));
    }
    EXPECT_EQ(testing::namesIn(drive.path()), (std::set<std::string>{c.input, "ballast"}));
  }
}

}  // namespace
}  // namespace palvex
