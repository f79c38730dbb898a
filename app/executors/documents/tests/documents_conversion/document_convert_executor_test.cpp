// Converting documents with pandoc: the argument list of each target, real
// conversions of documents made by pandoc, the option words, a missing tool,
// failing, silent and hanging runs, names that are not UTF-8, and outputs
// that would take the place of a file of the request.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "helpers/DocumentFixtures.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/documents/DocumentConvertExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using testing::documentRequest;
using testing::fileURL;
using testing::readFile;
using Target = DocumentConvertExecutor::Target;

// Runs the document converter over files in temporary folders, with either the pandoc at
// /usr/bin/pandoc or a shell script standing in for it. A test writes its sources, calls run(),
// and then checks the outcome, the files left in the folder and sometimes the recorded progress.
// run() reads tools and doubles at the moment of the call, so a test that changes the tools, the
// conflict answers or the progress list has to do it before. fakePandoc() swaps the tools for the
// rest of the test. The test of the argument lists calls static functions and needs no fixture.
class DocumentConvertTest : public ::testing::Test {
 protected:
  // Each call makes a new executor, so the time-out holds for that call alone. An error that ends
  // the whole request is thrown through here, while the failure of one file comes back inside the
  // outcome; tests use errorOf for the first and read result.failures for the second.
  ActionOutcome run(const std::vector<fs::path>& files, const std::string& option,
                    ConflictPolicy policy = ConflictPolicy::ask, double timeout = 60) {
    const DocumentConvertExecutor executor(timeout);
    ExecutionContext context = doubles.context(policy);
    context.tools = tools;
    return executor.execute(documentRequest("document.convert", files, option), context, {});
  }

  // A pandoc stand-in: the reading run writes an empty document tree; for the
  // writing run the body runs with the tree in $1 and the output path in $out.
  void fakePandoc(const std::string& body) {
    // The script relies on the order of the real argument lists: input, --to, format, --output,
    // output path. That makes $3 the format and $5 the output in both runs. The reading run has
    // json as its format and exits 0 before the body, so a body can only make the writing run
    // fail.
    testing::writeScript(bin / "pandoc", "out=$5\nif [ \"$3\" = json ]; then\n"
                                         "  printf '{\"pandoc-api-version\":[1,22,2,1],\"meta\":{},\"blocks\":[]}' > \"$out\"\n"
                                         "  exit 0\nfi\n" +
                                             body);
    tools = testing::toolsWith({{ExternalToolID::pandoc, bin / "pandoc"}});
  }

  testing::ScopedHome home;
  testing::TempDir dir;
  testing::TempDir bin;
  testing::TestContext doubles;
  // The real pandoc is the default; a test that never calls fakePandoc() or sets tools converts
  // for real.
  InstalledTools tools = testing::toolsWith({{ExternalToolID::pandoc, "/usr/bin/pandoc"}});
  // In this mode texts appear as their keys with the arguments in brackets, such as
  // "error.toolFailed %@ %@(pandoc, ...)", which is what the expected reasons and file names below
  // are written in.
  L10n::ScopedTestMode keys;
};

TEST(DocumentConvertArguments, EachTargetHasItsList) {
  const FileURL source = FileURL::path("/Docs/My Report.docx");
  const FileURL tree = FileURL::path("/tmp/palvex-pandoc-X/My Report.json");
  const FileURL output = FileURL::path("/Docs/.palvex-tmp-X.md");
  const FileURL destination = FileURL::path("/Docs/My Report 2.md");
  // Every writing run starts with the JSON tree as its input, not the source document; the source
  // only lends its folder to --resource-path.
  const std::vector<std::string> common = {tree.path(), "--to"};
  struct Case {
    std::string word;
    std::vector<std::string> rest;
  };
  // The title and the media folder come from the destination, "My Report 2", and not from the
  // source's name or the temporary output. With the output .palvex-tmp-X.md a title or media
  // folder taken from it would keep a scratch name after the file is renamed. Only markdown and
  // html extract media, because those two cannot hold pictures inside a single result as docx and
  // epub do.
  const std::vector<Case> cases = {
      {"docx",
       {"docx", "--output", output.path(), "--resource-path", "/Docs", "--standalone", "--metadata",
        "title=My Report 2", "--from", "json"}},
      {"markdown",
       {"gfm", "--output", output.path(), "--resource-path", "/Docs", "--wrap", "none", "--extract-media",
        "/Docs/My Report 2_media", "--from", "json"}},
      {"html",
       {"html", "--output", output.path(), "--resource-path", "/Docs", "--standalone", "--metadata",
        "title=My Report 2", "--extract-media", "/Docs/My Report 2_media", "--from", "json"}},
      {"epub",
       {"epub3", "--output", output.path(), "--resource-path", "/Docs", "--standalone", "--metadata",
        "title=My Report 2", "--from", "json"}},
      {"plain", {"plain", "--output", output.path(), "--resource-path", "/Docs", "--wrap", "none", "--from", "json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const auto target = DocumentConvertExecutor::target(c.word);
    ASSERT_TRUE(target);
    std::vector<std::string> expected = common;
    expected.insert(expected.end(), c.rest.begin(), c.rest.end());
    // The lists are compared whole and in order, since fakePandoc() picks arguments by position.
    EXPECT_EQ(DocumentConvertExecutor::arguments(tree, source, output, destination, *target), expected);
  }
  // The reading run is the one that gets --sandbox, which keeps pandoc's reader from opening files
  // other than those named on the command line. Pictures held in the document go to a media folder
  // beside the tree.
  EXPECT_EQ(DocumentConvertExecutor::readingArguments(source, tree, FileURL::path("/tmp/palvex-pandoc-X/media", true)),
            (std::vector<std::string>{"/Docs/My Report.docx", "--to", "json", "--output", tree.path(), "--sandbox",
                                      "--extract-media", "/tmp/palvex-pandoc-X/media"}));
  // Words are matched exactly: a capital letter, a file extension, a format without a target and
  // an empty word each give no target.
  for (const char* word : {"Markdown", "md", "pdf", ""}) {
    SCOPED_TRACE(word);
    EXPECT_FALSE(DocumentConvertExecutor::target(word));
  }
}

// Every way a document can name a file outside its folder, converted by the
// real pandoc into every target: the private file's bytes appear in no result
// (nor inside a DOCX or EPUB, nor in a media folder), while a picture beside
// the document still makes it into the DOCX, and every conversion succeeds.
TEST_F(DocumentConvertTest, NoDocumentCarriesAFileFromOutsideItsFolder) {
  // The length is passed because the data holds zero bytes. Built from the pointer alone, the
  // string would end at the first of them, after eight bytes.
  const std::string png(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00"
      "\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe"
      "\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
      69);
  const std::string privateMark = "PALVEX-PRIVATE-BYTES";
  const std::string insideMark = "PALVEX-INSIDE-BYTES";
  testing::TempDir outside;
  // The mark follows the picture's own bytes, so a copy of the whole file carries text that can be
  // searched for.
  testing::writeFile(outside / "private.png", png + privateMark);
  testing::writeFile(outside / "private.txt", privateMark + "\n");
  testing::writeFile(outside / "private.css", "body { content: '" + privateMark + "'; }\n");
  const std::string secret = (outside / "private.png").string();
  std::string escaped;
  // Writes each slash as %2F, so /tmp/x becomes %2Ftmp%2Fx; a check that looks for slashes before
  // decoding the link would take it for a plain file name.
  for (const char c : secret) escaped += c == '/' ? std::string("%2F") : std::string(1, c);

  // Each source tries another route: an absolute path, a climb through "..", file URLs with and
  // without a host, percent escapes, a symbolic link, raw HTML, metadata fields and the include
  // directives of two formats. In raw.md substr(1) drops the leading slash because the entity
  // &#47; stands for it. The climbing path reaches the private file only if both temporary folders
  // have the same parent.
  const std::vector<std::pair<std::string, std::string>> sources = {
      {"absolute.md", "# A\n\n![a](" + secret + ")\n"},
      {"climbing.md", "# B\n\n![b](../" + outside.path().filename().string() + "/private.png)\n"},
      {"file-url.md", "# C\n\n![c](file://" + secret + ") ![d](file://localhost" + secret + ")\n"},
      {"escaped.md", "# D\n\n![e](" + escaped + ")\n"},
      {"linked.md", "# E\n\n![f](linked.png)\n"},
      {"raw.md", "# F\n\n<img src=\"" + secret + "\">\n\nText <img src=\"&#47;" + secret.substr(1) + "\"> more.\n"},
      {"meta.md", "---\ncover-image: " + secret + "\ncss: " + (outside / "private.css").string() +
                      "\nstylesheet:\n  - " + (outside / "private.css").string() + "\n---\n\n# G\n\nBody.\n"},
      {"include.rst", "H\n=\n\n.. include:: " + (outside / "private.txt").string() + "\n"},
      {"include.org", "* I\n#+INCLUDE: \"" + (outside / "private.txt").string() + "\"\n"},
      {"inside.md", "# J\n\n![inside](pictures/inside.png)\n"},
  };
  // A zipped result has to be unpacked before the search, as compression would hide the mark.
  const struct {
    const char* word;
    bool zipped;
  } targets[] = {{"docx", true}, {"markdown", false}, {"html", false}, {"epub", true}, {"plain", false}};
  for (const auto& target : targets) {
    SCOPED_TRACE(target.word);
    // Each target starts in a folder of its own, so the results of one target cannot be searched
    // again, or cause conflicts, under the next.
    testing::TempDir folder;
    std::vector<fs::path> files;
    for (const auto& [name, text] : sources) {
      testing::writeFile(folder / name, text);
      files.push_back(folder / name);
    }
    fs::create_directory(folder / "pictures");
    testing::writeFile(folder / "pictures/inside.png", png + insideMark);
    // linked.md names this link, which lies inside the folder but leads out of it.
    fs::create_symlink(outside / "private.png", folder / "linked.png");

    // include.rst and include.org aim at the same name, for example include.docx. With keepBoth
    // the second gets another name and no question is asked, so ten sources can give ten results.
    const ActionOutcome outcome = run(files, target.word, ConflictPolicy::keepBoth);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(outcome.result.failures.empty()) << outcome.result.failures.front().reason;
    ASSERT_EQ(outcome.result.outputURLs.size(), sources.size());

    // Everything the conversions wrote, zipped results unpacked.
    testing::TempDir unpacked;
    std::string written;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
      // The link is skipped because reading it would return the private file itself and make the
      // search below find the mark.
      if (!entry.is_regular_file() || entry.is_symlink()) continue;
      const std::string name = entry.path().filename().string();
      // The sources are left out by name, so that text they already held is not taken for
      // something a conversion wrote.
      if (std::any_of(sources.begin(), sources.end(), [&](const auto& source) { return source.first == name; }))
        continue;
      written += readFile(entry.path());
    }
    if (target.zipped) {
      for (const FileURL& output : outcome.result.outputURLs) {
        // Each result is unpacked into a folder named after it. Documents of one format hold
        // entries with the same paths, which would overwrite each other in a shared folder. bsdtar
        // needs the folder given to -C to exist already.
        const fs::path into = unpacked / output.lastPathComponent();
        fs::create_directory(into);
        testing::runProgram("bsdtar", {"-xf", output.path(), "-C", into.string()});
      }
      for (const auto& entry : fs::recursive_directory_iterator(unpacked.path())) {
        if (entry.is_regular_file()) written += readFile(entry.path());
      }
    }
    // One search over the joined text covers every file collected above; a single leak in any
    // result fails the target.
    EXPECT_EQ(written.find(privateMark), std::string::npos);
    // A picture beside the document is still used where the target holds pictures.
    if (std::string(target.word) != "plain") {
      EXPECT_NE(written.find(insideMark), std::string::npos);
    }
  }
}

TEST_F(DocumentConvertTest, ConvertsRealDocumentsBesideTheirSources) {
  testing::makeDocument(dir / "Letter.docx", "# Greetings\n\nHello from the *letter*.\n");
  testing::makeDocument(dir / "Notes.odt", "Plain notes here.\n");
  struct Case {
    std::string word;
    std::vector<std::string> outputs;
    std::string mustHold;
  };
  // mustHold is looked for in the first output, the one made from Letter.docx. Markdown keeps the
  // asterisks of the emphasis, plain drops them, and the HTML title comes from the file's name. It
  // is empty for docx and epub, whose text is compressed. Letter.docx to docx would be its own
  // source, so that result gets the suffix.
  const std::vector<Case> cases = {
      {"markdown", {"Letter.md", "Notes.md"}, "Hello from the *letter*."},
      {"plain", {"Letter.txt", "Notes.txt"}, "Hello from the letter."},
      {"html", {"Letter.html", "Notes.html"}, "<title>Letter</title>"},
      {"docx", {"Letter (media.suffix.converted).docx", "Notes.docx"}, ""},
      {"epub", {"Letter.epub", "Notes.epub"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // The doubles live through all five runs, and without this the progress of earlier targets
    // would still be in the list.
    doubles.progress.clear();
    // Notes is passed first but Letter is expected first in the results, so inputs are handled in
    // name order and not in the order given.
    const ActionOutcome outcome = run({dir / "Notes.odt", dir / "Letter.docx"}, c.word, ConflictPolicy::keepBoth);
    ASSERT_EQ(outcome.result.failures.size(), 0u) << outcome.result.failures.front().reason;
    EXPECT_EQ(outcome.result.succeeded,
              (std::vector<FileURL>{fileURL(dir / "Letter.docx"), fileURL(dir / "Notes.odt")}));
    ASSERT_EQ(outcome.result.outputURLs.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(outcome.result.outputURLs[i], fileURL(dir / c.outputs[i]));
      EXPECT_GT(fs::file_size(dir / c.outputs[i]), 0u);
    }
    if (!c.mustHold.empty()) {
      EXPECT_NE(readFile(dir / c.outputs[0]).find(c.mustHold), std::string::npos);
    }
    EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.documentConverted", 2, "pandoc"));
    EXPECT_EQ(doubles.progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 2}, {2, 2}}));
    EXPECT_TRUE(testing::namesIn(dir.path()).count("Letter.docx"));
  }
  // rfind with position 0 can match only at the start of the name, so a result other than 0 means
  // the name lacks the prefix.
  for (const auto& name : testing::namesIn(dir.path())) EXPECT_NE(name.rfind(".palvex-tmp-", 0), 0u) << name;
}

// These refusals are thrown and end the request, unlike a failed run, which is recorded against
// its file.
TEST_F(DocumentConvertTest, RefusesBadOptionWordsAndAMissingToolBeforeWritingAnything) {
  testing::writeFile(dir / "a.md", "text");
  struct Case {
    std::string option;
    InstalledTools tools;
    ExecutionError error;
  };
  // A pandoc that is installed but lacks part of its payload is refused with the same error as one
  // that is absent. The copy is taken before the loop, which assigns to tools.
  InstalledTools incomplete = tools;
  incomplete.tools[ExternalToolID::pandoc].missingPayloads = {"data"};
  const std::vector<Case> cases = {
      {"", tools, ExecutionError::unsupportedAction("document.convert")},
      {"Markdown", tools, ExecutionError::unsupportedAction("document.convert")},
      {"markdown", {}, ExecutionError::toolFailed("pandoc", "tools.error.missing")},
      {"markdown", incomplete, ExecutionError::toolFailed("pandoc", "tools.error.missing")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    tools = c.tools;
    EXPECT_EQ(testing::errorOf([&] { run({dir / "a.md"}, c.option); }), c.error);
    // Looking at the folder after each refusal shows that no result or temporary file was made
    // before the check.
    EXPECT_EQ(testing::namesIn(dir.path()), (std::set<std::string>{"a.md"}));
  }
  // tools still holds the incomplete pandoc of the last case, so getting noInput here shows that
  // the empty request is noticed before the tool is looked at.
  EXPECT_EQ(testing::errorOf([&] { run({}, "markdown"); }), ExecutionError::noInput());
}

TEST_F(DocumentConvertTest, AFailedRunFailsItsInputAndTheBatchGoesOn) {
  struct Case {
    std::string name;
    std::string script;
    double timeout;
    std::string reason;
  };
  // The reason is the last line of the error output with its spaces trimmed, so "first line" is
  // dropped. A run that exits 0 without writing its output is still a failure and reports exit
  // code 0. In the hanging case exec replaces the shell with sleep, so ending the process leaves
  // no sleeping child behind; its time-out of 2 seconds is far below the 30 of the sleep.
  const std::vector<Case> cases = {
      {"fails", "echo 'first line' >&2; echo '  pandoc: cannot read it  ' >&2; exit 64", 60,
       "error.toolFailed %@ %@(pandoc, pandoc: cannot read it)"},
      {"writes nothing", "exit 0", 60, "error.toolFailed %@ %@(pandoc, customAction.error.exitCode %d(0))"},
      {"hangs", "exec sleep 30", 2, "error.toolFailed %@ %@(pandoc, customAction.error.timeout)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir folder;
    testing::writeFile(folder / "a bad.md", "x");
    testing::writeFile(folder / "b good.md", "y");
    testing::writeFile(folder / "a bad.txt", "old result");
    // In the writing run $1 is the tree, named after its document: "a bad.json" matches *bad* and
    // runs the case's script, while "b good.json" goes straight to the printf.
    fakePandoc("case \"$1\" in *bad*) " + c.script + ";; esac\nprintf converted > \"$out\"");
    // The replace policy allows "a bad.txt" to be overwritten, so its survival below is due to the
    // failed run and not to a conflict rule.
    const ActionOutcome outcome =
        run({folder / "b good.md", folder / "a bad.md"}, "plain", ConflictPolicy::replace, c.timeout);
    ASSERT_EQ(outcome.result.failures.size(), 1u);
    EXPECT_EQ(outcome.result.failures[0].url, fileURL(folder / "a bad.md"));
    EXPECT_EQ(outcome.result.failures[0].reason, c.reason);
    EXPECT_EQ(outcome.result.outputURLs, std::vector<FileURL>{fileURL(folder / "b good.txt")});
    EXPECT_EQ(outcome.feedback, ActionFeedback::partial("feedback.documentConverted", 1, 1, "pandoc"));
    // The replaced result stays as it was when its run failed; no scratch is left.
    EXPECT_EQ(readFile(folder / "a bad.txt"), "old result");
    EXPECT_EQ(testing::namesIn(folder.path()),
              (std::set<std::string>{"a bad.md", "a bad.txt", "b good.md", "b good.txt"}));
  }
}

TEST_F(DocumentConvertTest, OnlyFailuresShowTheFirstReasonAndSkipsCountNothing) {
  testing::writeFile(dir / "a.md", "x");
  testing::writeFile(dir / "b.md", "y");
  testing::writeFile(dir / "b.txt", "taken");
  // basename "$1" gives the name of the tree, so the message says a.json although the document is
  // a.md.
  fakePandoc("echo \"broken $(basename \"$1\")\" >&2; exit 1");
  // b.md is passed first, yet the feedback shows the reason of a.md, the first by name. keepBoth
  // settles the taken b.txt without a question.
  ActionOutcome outcome = run({dir / "b.md", dir / "a.md"}, "plain", ConflictPolicy::keepBoth);
  EXPECT_EQ(outcome.result.failures.size(), 2u);
  EXPECT_EQ(outcome.feedback,
            ActionFeedback::error("error.toolFailed %@ %@(pandoc, broken a.json)"));

  fakePandoc("printf converted > \"$out\"");
  // One scripted answer is enough, as only b.txt is in the way. The run below uses the default
  // policy, ask, which is what brings the prompt into play.
  doubles.conflicts =
      std::make_shared<testing::ScriptedConflictPrompt>(std::vector<ConflictAnswer>{{ConflictDecision::skip, false}});
  outcome = run({dir / "b.md"}, "plain");
  // A skipped document is neither a failure nor a success, so the request succeeds with a count of
  // 0.
  EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.documentConverted", 0, "pandoc"));
  // The workspace double has served both runs, so this also covers the one in which every document
  // failed.
  EXPECT_TRUE(doubles.workspace->calls().empty());
  EXPECT_EQ(readFile(dir / "b.txt"), "taken");
}

TEST_F(DocumentConvertTest, NoOutputTakesThePlaceOfAFileOfTheRequest) {
  // Notes.md to Markdown would be Notes.md itself; a.docx to Markdown would
  // replace a.md, which the same request converts too.
  testing::makeDocument(dir / "a.docx", "From the docx.\n");
  testing::writeFile(dir / "a.md", "From the markdown.\n");
  testing::writeFile(dir / "Notes.md", "Notes stay.\n");
  // Under replace an existing file would normally be overwritten; the files of the request are the
  // exception tested here.
  const ActionOutcome outcome =
      run({dir / "Notes.md", dir / "a.md", dir / "a.docx"}, "markdown", ConflictPolicy::replace);
  ASSERT_TRUE(outcome.result.failures.empty()) << outcome.result.failures.front().reason;
  // In name order a.docx comes first. Its target a.md belongs to the request, so it takes the
  // numbered name "a 2.md". a.md and Notes.md would each land on themselves and get the converted
  // suffix instead.
  EXPECT_EQ(outcome.result.outputURLs,
            (std::vector<FileURL>{fileURL(dir / "a 2.md"), fileURL(dir / "a (media.suffix.converted).md"),
                                  fileURL(dir / "Notes (media.suffix.converted).md")}));
  EXPECT_EQ(readFile(dir / "a.md"), "From the markdown.\n");
  EXPECT_EQ(readFile(dir / "Notes.md"), "Notes stay.\n");
  EXPECT_NE(readFile(dir / "a 2.md").find("From the docx."), std::string::npos);
  EXPECT_NE(readFile(dir / "Notes (media.suffix.converted).md").find("Notes stay."), std::string::npos);
}

TEST_F(DocumentConvertTest, NamesThatAreNotUTF8Work) {
  // A lone \xe9 byte followed by a space is not valid UTF-8. The space also ends the hex escape,
  // which would otherwise take in further hex digits.
  const fs::path source = dir / "caf\xe9 notes.md";
  testing::writeFile(source, "Bytes in the name.\n");
  ActionOutcome outcome = run({source}, "plain");
  ASSERT_TRUE(outcome.result.failures.empty()) << outcome.result.failures.front().reason;
  // The output keeps the raw byte of the source's name; a trip through text that replaces bad
  // bytes would create a different file.
  EXPECT_EQ(outcome.result.outputURLs, std::vector<FileURL>{fileURL(dir / "caf\xe9 notes.txt")});
  EXPECT_NE(readFile(dir / "caf\xe9 notes.txt").find("Bytes in the name."), std::string::npos);

  // A failure names the file with U+FFFD in place of the byte.
  fs::remove(bin / "missing");
  // The tool is listed but its program does not exist. That passes the check made before the batch
  // and fails the single document, whereas a tool that is not listed at all ends the request.
  tools = testing::toolsWith({{ExternalToolID::pandoc, bin / "missing"}});
  outcome = run({source}, "docx");
  ASSERT_EQ(outcome.result.failures.size(), 1u);
  // Only the start of the reason is compared: the key and the file name, in which the three bytes
  // \xef\xbf\xbd are U+FFFD in UTF-8.
  EXPECT_EQ(outcome.result.failures[0].reason.rfind("error.document %@ %@(caf\xef\xbf\xbd notes.md, ", 0), 0u)
      << outcome.result.failures[0].reason;
}

}  // namespace
}  // namespace palvex
