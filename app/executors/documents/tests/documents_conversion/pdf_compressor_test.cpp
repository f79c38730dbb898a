// The PDF compressor: Ghostscript's and qpdf's argument lists, a real
// Ghostscript run into a folder whose name holds "%d", and a fake Ghostscript
// that checks its arguments and fails, hangs, writes junk, a page-less or a
// good PDF; qpdf merges through a recording stand-in.

#include <gtest/gtest.h>

#include <filesystem>

#include "helpers/DocumentFixtures.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/documents/PDFCompressor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using testing::fileURL;
using testing::readFile;

// Lists the hidden work files left in a folder, so that a test can expect none. rfind with
// position 0 can match only at the start: ".palvex-tmp-A.pdf" is kept, while a name with the
// prefix further in is not.
std::vector<std::string> scratchNames(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& name : testing::namesIn(folder)) {
    if (name.rfind(".palvex-tmp-", 0) == 0) found.push_back(name);
  }
  return found;
}

// Ghostscript reads a percent sign in its output name as a page number format, so "x%d" must be
// passed as "x%%d" there. The source path, and the output path given to qpdf, keep their single
// percent signs.
TEST(PDFCompressorArguments, GhostscriptAndQPDFLists) {
  const FileURL source = FileURL::path("/d/x%d/My 100% Report.pdf");
  const FileURL output = FileURL::path("/d/x%d/.palvex-tmp-A.pdf");
  EXPECT_EQ(PDFCompressor::ghostscriptArguments(source, output),
            (std::vector<std::string>{"-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.5", "-dPDFSETTINGS=/ebook",
                                      "-dDetectDuplicateImages=true", "-dNOPAUSE", "-dBATCH", "-dQUIET", "-dSAFER",
                                      "-sOutputFile=/d/x%%d/.palvex-tmp-A.pdf", "/d/x%d/My 100% Report.pdf"}));
  EXPECT_EQ(PDFCompressor::qpdfArguments({FileURL::path("/a 1.pdf"), FileURL::path("/b.pdf"), FileURL::path("/c.pdf")},
                                         output),
            (std::vector<std::string>{"--empty", "--warning-exit-0", "--pages", "/a 1.pdf", "/b.pdf", "/c.pdf", "--",
                                      "/d/x%d/.palvex-tmp-A.pdf"}));
}

TEST(PDFCompressorGhostscript, RealGhostscriptWritesIntoAFolderNamedWithAPercentSign) {
  testing::TempDir dir;
  fs::create_directories(dir / "x%d");
  testing::makeImagePDF(dir / "x%d" / "scan.pdf");
  const PDFCompressor compressor;
  const auto result = compressor.compress(fileURL(dir / "x%d" / "scan.pdf"), fileURL(dir / "x%d" / "small.pdf"),
                                          testing::toolsWith({{ExternalToolID::ghostscript, "/usr/bin/gs"}}));
  EXPECT_EQ(result.tool, ExternalToolID::ghostscript);
  EXPECT_EQ(result.size, static_cast<std::int64_t>(fs::file_size(dir / "x%d" / "small.pdf")));
  EXPECT_EQ(testing::pdfPageCount(dir / "x%d" / "small.pdf"), 1);
  // If the percent sign were taken as a format, page 1 would go to a folder such as "x1". The
  // outer listing rules out such a folder, and the inner one rules out a leftover work file.
  EXPECT_EQ(testing::namesIn(dir.path()), std::set<std::string>{"x%d"});
  EXPECT_EQ(testing::namesIn(dir / "x%d"), (std::set<std::string>{"scan.pdf", "small.pdf"}));
}

class PDFCompressorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::makeImagePDF(dir / "scan.pdf");
    testing::makeTextPDF(bin / "good.pdf", {"made by the stand-in"});
    testing::makeEmptyPDF(bin / "empty.pdf");
  }

  // A Ghostscript stand-in: notes that it ran, refuses any list but ten
  // arguments with the output in the ninth, then runs `body` with $out.
  void fakeGhostscript(const std::string& body) {
    // The marker is written before the checks, so a wrong argument list still counts as a run. The
    // script strips the option name from the ninth argument and turns each "%%" back into "%", as
    // Ghostscript would, to get the real path in $out.
    testing::writeScript(bin / "gs", "echo ran >> '" + (bin / "ran").string() +
                                         "'\n[ $# -eq 10 ] || exit 2\ncase $9 in -sOutputFile=*) ;; *) exit 2;; esac\n"
                                         "out=$(printf '%s' \"${9#-sOutputFile=}\" | sed 's/%%/%/g')\n" +
                                         body);
  }

  testing::TempDir dir;
  testing::TempDir bin;
  L10n::ScopedTestMode keys;
};

// Each row sets up one way for Ghostscript to be used, passed over or refused. In every row a
// one-page PDF must end up at the destination: an empty `tool` means that the PDF service wrote
// it.
TEST_F(PDFCompressorTest, GhostscriptCountsOnlyWithAUsableResult) {
  struct Case {
    std::string name;
    std::string body;
    bool slotSystem;
    bool recorded;
    double timeout;
    bool ran;
    bool declined;  // the log line
    std::optional<ExternalToolID> tool;
  };
  // `declined` is true where the run fails, hangs or leaves no file. Junk and a page-less PDF come
  // from a run that exits 0, and their refusal writes no log line. The two rows that never start
  // Ghostscript are silent as well.
  const std::vector<Case> cases = {
      {"good copy", "cp '" + (bin / "good.pdf").string() + "' \"$out\"", false, true, 60, true, false,
       ExternalToolID::ghostscript},
      {"no record", "exit 0", false, false, 60, false, false, std::nullopt},
      {"slot set to system", "exit 0", true, true, 60, false, false, std::nullopt},
      {"fails", "echo 'gs: broken' >&2; exit 1", false, true, 60, true, true, std::nullopt},
      {"writes nothing", "exit 0", false, true, 60, true, true, std::nullopt},
      {"hangs", "exec sleep 30", false, true, 1, true, true, std::nullopt},
      {"writes junk", "printf 'not a pdf' > \"$out\"", false, true, 60, true, false, std::nullopt},
      {"writes no page", "cp '" + (bin / "empty.pdf").string() + "' \"$out\"", false, true, 60, true, false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The marker outlives a case because `bin` is shared by all of them, so without this a row
    // expecting no run would see the marker of an earlier one.
    fs::remove(bin / "ran");
    fakeGhostscript(c.body);
    InstalledTools tools;
    if (c.recorded) tools = testing::toolsWith({{ExternalToolID::ghostscript, bin / "gs"}});
    if (c.slotSystem) tools.preferences.setChoice(ToolSlot::pdfCompressor, ToolChoice::system());
    // The destination is taken in every row, so the one-page check below also shows that the older
    // copy was replaced, whichever writer did it.
    testing::writeFile(dir / "out.pdf", "an older copy");
    const LogCapture log;
    PDFCompressor compressor;
    // The hanging row sleeps for 30 s against a limit of 1 s, so it ends by the timeout. The other
    // rows have 60 s.
    compressor.timeout = c.timeout;
    const auto result = compressor.compress(fileURL(dir / "scan.pdf"), fileURL(dir / "out.pdf"), tools);

    EXPECT_EQ(result.tool, c.tool);
    EXPECT_EQ(fs::exists(bin / "ran"), c.ran);
    EXPECT_EQ(result.size, static_cast<std::int64_t>(fs::file_size(dir / "out.pdf")));
    EXPECT_EQ(testing::pdfPageCount(dir / "out.pdf"), 1);
    if (c.tool) {
      // Equal bytes show that Ghostscript's file was taken over as it was, not written again by
      // the PDF service.
      EXPECT_EQ(readFile(dir / "out.pdf"), readFile(bin / "good.pdf"));
    }
    const std::vector<std::string> expected =
        c.declined ? std::vector<std::string>{"Ghostscript declined a document; using the built-in PDF writer"}
                   : std::vector<std::string>{};
    EXPECT_EQ(log.messages(), expected);
    EXPECT_TRUE(scratchNames(dir.path()).empty());
  }
}

TEST_F(PDFCompressorTest, ThePDFServiceErrorsReachTheCaller) {
  testing::writeFile(dir / "junk.pdf", "%PDF-1.4 truncated");
  fakeGhostscript("exit 1");
  const PDFCompressor compressor;
  EXPECT_THROW(compressor.compress(fileURL(dir / "junk.pdf"), fileURL(dir / "out.pdf"),
                                   testing::toolsWith({{ExternalToolID::ghostscript, bin / "gs"}})),
               PDFServiceError);
  EXPECT_FALSE(fs::exists(dir / "out.pdf"));
  EXPECT_TRUE(scratchNames(dir.path()).empty());
}

TEST_F(PDFCompressorTest, QPDFMergesInTheGivenOrderAndItsFailureLeavesTheDestination) {
  testing::makeTextPDF(dir / "one.pdf", {"first"});
  testing::makeTextPDF(dir / "two.pdf", {"second", "third"});
  // The wrapper appends each argument on a line of its own and then becomes the real qpdf, so one
  // call checks both the argument list and a true merge.
  testing::writeScript(bin / "qpdf", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + (bin / "args").string() +
                                         "'; done\nexec /usr/bin/qpdf \"$@\"");
  const PDFCompressor compressor;
  const InstalledTool qpdf{(bin / "qpdf").string(), "11", ExternalToolSource::homebrew, {}};
  compressor.merge({fileURL(dir / "two.pdf"), fileURL(dir / "one.pdf")}, fileURL(dir / "both.pdf"), qpdf);
  EXPECT_EQ(testing::pdfPageCount(dir / "both.pdf"), 3);
  const std::string text = testing::pdfText(dir / "both.pdf");
  // two.pdf is given first, so its text must come first. Sorting by name would put one.pdf in
  // front and fail here.
  EXPECT_LT(text.find("second"), text.find("first"));
  const std::string args = readFile(bin / "args");
  // Only the start is compared, because the end of the work file's name varies. The last part
  // shown proves that qpdf writes to a hidden sibling in the destination's folder, not to both.pdf
  // itself.
  EXPECT_EQ(args.rfind("--empty\n--warning-exit-0\n--pages\n" + (dir / "two.pdf").string() + "\n" +
                           (dir / "one.pdf").string() + "\n--\n" + dir.path().string() + "/.palvex-tmp-",
                       0),
            0u)
      << args;

  // This replaces the script at the path `qpdf` already names. Of its two lines on standard error,
  // the error below must carry just the last.
  testing::writeScript(bin / "qpdf", "echo 'qpdf: first' >&2; echo 'qpdf: one.pdf: not a PDF' >&2; exit 2");
  testing::writeFile(dir / "kept.pdf", "kept");
  try {
    compressor.merge({fileURL(dir / "one.pdf")}, fileURL(dir / "kept.pdf"), qpdf);
    // Reached only when merge returns normally. Without it, a merge that failed to throw would
    // skip the handler and pass this part.
    ADD_FAILURE() << "no error";
  } catch (const ExecutionError& error) {
    EXPECT_EQ(error, ExecutionError::toolFailed("qpdf", "qpdf: one.pdf: not a PDF"));
  }
  EXPECT_EQ(readFile(dir / "kept.pdf"), "kept");
  EXPECT_TRUE(scratchNames(dir.path()).empty());
}

}  // namespace
}  // namespace palvex
