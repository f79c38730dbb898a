// The program killed outright (SIGKILL) in the middle of a document's
// conversion to PDF and of a PDF's compression: within 2 s nothing it or its
// tools started runs on, and the sweep of the next start leaves the temporary
// folder as it was. The office suite is a stand-in of its shape (a launcher
// whose child, in a session of its own, writes its own temporary file and
// works on); Ghostscript is the real one, kept at work by a loop after the
// document so that it is killed with its temporaries open.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "helpers/DocumentFixtures.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/documents/DocumentToPDFExecutor.hpp"
#include "palvex/executors/documents/PDFCompressor.hpp"
#include "palvex/support/ScratchFolder.hpp"
#include "palvex/support/ScratchLedger.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/ChildProcess.hpp"
#include "palvex/testing/OrphanReaper.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace palvex {
namespace {

using testing::fileURL;

class KilledToolTest : public ::testing::Test {
 protected:
  // Runs `work` in a child, waits until `started` holds, kills the child
  // and expects every process below this one to end within 2 s, and the
  // sweep to leave the temporary folder empty.
  void killDuring(const std::function<void()>& work, const std::function<bool()>& started) {
    testing::OrphanReaper reaper;
    const pid_t program = reaper.start([&] {
      work();
      return 0;
    });
    ASSERT_TRUE(testing::waitUntil(started, 30s)) << "the tool never got to work";
    EXPECT_FALSE(testing::namesIn(temporary.path()).empty());

    const auto killed = std::chrono::steady_clock::now();
    reaper.kill(program);
    // Orphans come to this process as their parents end: no child left
    // means nothing below it runs.
    const bool ended = testing::waitUntil(
        [] {
          errno = 0;
          while (::waitpid(-1, nullptr, WNOHANG) > 0) {
          }
          return errno == ECHILD;
        },
        2s);
    EXPECT_TRUE(ended) << "processes of the killed program run on";
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 2s);

    ScratchFolder::sweepEnded(ScratchLedger::current(), temporary.path());
    EXPECT_EQ(testing::namesIn(temporary.path()), std::set<std::string>{});
  }

  testing::ScopedHome home;
  testing::TempDir dir;
  testing::TempDir bin;
  testing::TempDir temporary;
  testing::ScopedEnv tmpdir{"TMPDIR", temporary.path().string()};
  testing::TestContext doubles;
  L10n::ScopedTestMode keys;
};

TEST_F(KilledToolTest, ADocumentsConversionLeavesNeitherProcessesNorTemporaries) {
  const fs::path started = bin / "worker.started";
  testing::writeScript(bin / "soffice",
                       "setsid sh -c 'echo lock > \"$TMPDIR/lu0001.tmp\" && touch \"" + started.string() +
                           "\" && exec sleep 300' &\nwait");
  testing::writeFile(dir / "Budget.docx", "a document");
  killDuring(
      [&] {
        const fs::path office = bin / "soffice";
        const DocumentToPDFExecutor executor([office] { return fileURL(office); }, 600);
        executor.execute(testing::documentRequest("document.toPDF", {dir / "Budget.docx"}),
                         doubles.context(ConflictPolicy::keepBoth), {});
      },
      [&] { return fs::exists(started); });
}

TEST_F(KilledToolTest, APDFsCompressionLeavesNeitherProcessesNorTemporaries) {
  testing::makeImagePDF(dir / "scan.pdf");
  // The real Ghostscript, its temporaries open while it loops after the document.
  testing::writeScript(bin / "gs", "exec /usr/bin/gs \"$@\" -c '{ 1 pop } loop'");
  const auto temporariesOpen = [&] {
    std::error_code error;
    for (fs::recursive_directory_iterator it(temporary.path(), error), end; !error && it != end; it.increment(error)) {
      if (it->path().filename().string().starts_with("gs_")) return true;
    }
    return false;
  };
  killDuring(
      [&] {
        const PDFCompressor compressor;
        compressor.compress(fileURL(dir / "scan.pdf"), fileURL(dir / "small.pdf"),
                            testing::toolsWith({{ExternalToolID::ghostscript, bin / "gs"}}));
      },
      temporariesOpen);
}

}  // namespace
}  // namespace palvex
