// The errors of executors: cases, texts, equality and how they are logged.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {
namespace {

// Checks ExecutionError through one table, allCases(), which two tests walk: one in test mode for
// keys and inserted values, one without it for the finished English texts. The table's order is
// part of the check, as an entry's index must equal its enum value and its code is that index plus
// one. The remaining tests build single errors to pin wording, equality and what reaches the log.
// This helper shortens the making of URL payloads.
FileURL file(const char* path) { return FileURL::path(path); }

// One error with its expected identity. Name and key are listed separately because neither follows
// from the other: pdfFailed uses "error.pdf %@ %@" and aiNotConfigured uses
// "rename.smart.unavailable".
struct Case {
  ExecutionError error;
  const char* name;
  const char* key;
  const char* testModeText;  // the key with the inserted values, as test mode shows them
};

// Entries stand in the declaration order of the enum; one inserted at the wrong place shifts the
// index and code of those after it. Errors made from a URL show just its last component, so
// /home/u/notes.txt reads "notes.txt", and a folder URL gives "New Folder" without a slash.
std::vector<Case> allCases() {
  return {
      {ExecutionError::unsupportedAction("extensions.customActions"), "unsupportedAction", "error.unsupportedAction %@",
       "error.unsupportedAction %@(extensions.customActions)"},
      {ExecutionError::notADirectory(file("/home/u/notes.txt")), "notADirectory", "error.notADirectory %@",
       "error.notADirectory %@(notes.txt)"},
      {ExecutionError::destinationExists(file("/home/u/a b.png")), "destinationExists", "error.destinationExists %@",
       "error.destinationExists %@(a b.png)"},
      {ExecutionError::createFailed(FileURL::path("/home/u/New Folder", true), "Permission denied"), "createFailed",
       "error.createFailed %@ %@", "error.createFailed %@ %@(New Folder, Permission denied)"},
      {ExecutionError::applicationNotFound("Editor"), "applicationNotFound", "error.applicationNotFound %@",
       "error.applicationNotFound %@(Editor)"},
      {ExecutionError::openFailed("Viewer"), "openFailed", "error.openFailed %@", "error.openFailed %@(Viewer)"},
      {ExecutionError::invalidName("a/b"), "invalidName", "error.invalidName %@", "error.invalidName %@(a/b)"},
      {ExecutionError::customActionFailed("Sync", "exit 3"), "customActionFailed", "error.customActionFailed %@ %@",
       "error.customActionFailed %@ %@(Sync, exit 3)"},
      {ExecutionError::customActionNoMatchingItems("Sync"), "customActionNoMatchingItems",
       "error.customActionNoMatchingItems %@", "error.customActionNoMatchingItems %@(Sync)"},
      {ExecutionError::customActionDisabled("Sync"), "customActionDisabled", "error.customActionDisabled %@",
       "error.customActionDisabled %@(Sync)"},
      {ExecutionError::renameFailed("taken"), "renameFailed", "error.renameFailed %@", "error.renameFailed %@(taken)"},
      {ExecutionError::pdfFailed("a.pdf", "damaged"), "pdfFailed", "error.pdf %@ %@",
       "error.pdf %@ %@(a.pdf, damaged)"},
      {ExecutionError::archiveFailed("a.zip", "damaged"), "archiveFailed", "error.archive %@ %@",
       "error.archive %@ %@(a.zip, damaged)"},
      {ExecutionError::mediaFailed("a.mov", "no video"), "mediaFailed", "error.media %@ %@",
       "error.media %@ %@(a.mov, no video)"},
      {ExecutionError::imageFailed("a.heic", "unreadable"), "imageFailed", "error.image %@ %@",
       "error.image %@ %@(a.heic, unreadable)"},
      {ExecutionError::toolFailed("ffmpeg", "exit 1"), "toolFailed", "error.toolFailed %@ %@",
       "error.toolFailed %@ %@(ffmpeg, exit 1)"},
      {ExecutionError::noInput(), "noInput", "error.noInput", "error.noInput"},
      {ExecutionError::locationUnavailable(), "locationUnavailable", "error.locationUnavailable",
       "error.locationUnavailable"},
      {ExecutionError::cancelled(), "cancelled", "error.cancelled", "error.cancelled"},
      {ExecutionError::aiNotConfigured(), "aiNotConfigured", "rename.smart.unavailable", "rename.smart.unavailable"},
      {ExecutionError::mixedLocations(), "mixedLocations", "error.mixedLocations", "error.mixedLocations"},
      {ExecutionError::noTerminal("Vim"), "noTerminal", "error.noTerminal %@", "error.noTerminal %@(Vim)"},
  };
}

TEST(ExecutionErrorTest, EveryCaseHasItsNameKeyCodeAndValues) {
  L10n::ScopedTestMode testMode;
  const auto cases = allCases();
  // Has to change along with the table when an error is added or removed.
  ASSERT_EQ(cases.size(), 22u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // Ties the table's position to the enum: imageFailed is at index 14, so its case value is 14
    // and its code 15. Reordering the enum would change the codes, which also appear in log lines.
    EXPECT_EQ(static_cast<std::size_t>(c.error.errorCase()), i) << "declaration order";
    EXPECT_EQ(c.error.errorCode(), static_cast<std::int64_t>(i) + 1);
    EXPECT_EQ(c.error.caseName(), c.name);
    EXPECT_EQ(c.error.textKey(), c.key);
    EXPECT_EQ(c.error.errorDescription(), c.testModeText);
    EXPECT_EQ(c.error.errorDomain(), "com.tomsel.palvex.ExecutionError");
  }
}

// Runs without test mode, so the real English texts are looked up.
TEST(ExecutionErrorTest, EveryKeyHasAnEnglishTextWithItsValuesFilledIn) {
  for (const auto& c : allCases()) {
    SCOPED_TRACE(c.name);
    // The key includes its placeholders, so changing the number of %@ in a key makes it a
    // different key.
    EXPECT_TRUE(L10n::hasKey(c.key));
    const std::string text = c.error.errorDescription();
    EXPECT_FALSE(text.empty());
    // A percent sign left over means a placeholder was not filled. This works because no value in
    // the table contains one; a new entry with "%" in its payload would fail here.
    EXPECT_EQ(text.find('%'), std::string::npos) << text;
    // Code that catches it as a plain std::exception has to see the same text.
    EXPECT_EQ(text, c.error.what());
  }
}

TEST(ExecutionErrorTest, AnInvalidNameSaysItsExplanationAsItStands) {
  // The explanation is a sentence of its own, never quoted as if it were the name.
  EXPECT_EQ(ExecutionError::invalidName(L10n::string("fileName.problem.empty")).errorDescription(), "Enter a name.");
  // The quotation marks come from the fileName.problem.invalid text, into which L10n::format puts
  // the name. invalidName then passes that finished sentence through and adds nothing around it.
  EXPECT_EQ(ExecutionError::invalidName(L10n::format("fileName.problem.invalid %@", "caf?")).errorDescription(),
            "“caf?” is not a valid name.");
}

TEST(ExecutionErrorTest, CreateFailedNamesTheFolderFirstAndTheReasonSecondWithoutThePath) {
  const auto error = ExecutionError::createFailed(FileURL::path("/srv/share/New Folder", true), "Permission denied");
  const std::string text = error.errorDescription();
  const auto name = text.find("New Folder");
  const auto reason = text.find("Permission denied");
  // Both positions must be real before they are compared: npos is the largest value, so a missing
  // reason would otherwise pass as standing after the name.
  ASSERT_NE(name, std::string::npos) << text;
  ASSERT_NE(reason, std::string::npos) << text;
  EXPECT_LT(name, reason);
  // The message names the folder alone; its parent path must not show.
  EXPECT_EQ(text.find("/srv"), std::string::npos) << text;
}

TEST(ExecutionErrorTest, AnUnconfiguredAIServiceShowsTheSmartRenameText) {
  EXPECT_EQ(ExecutionError::aiNotConfigured().errorDescription(), L10n::string("rename.smart.unavailable"));
  // Needed beside the line above: if the lookup handed back the bare key, both sides there would
  // be equal and the missing text would go unnoticed.
  EXPECT_NE(ExecutionError::aiNotConfigured().errorDescription(), "rename.smart.unavailable");
}

// Equality takes in the case and the full payload, not the displayed text. The errors for /a/x and
// /b/x both show "x" but differ, and a media and an image failure with the same strings differ by
// case.
TEST(ExecutionErrorTest, EqualOnlyWithTheSameCaseAndPayload) {
  struct Pair {
    const char* name;
    ExecutionError a;
    ExecutionError b;
    bool equal;
  };
  const std::vector<Pair> pairs = {
      {"same media failure", ExecutionError::mediaFailed("a.mov", "x"), ExecutionError::mediaFailed("a.mov", "x"),
       true},
      {"reasons differ", ExecutionError::mediaFailed("a.mov", "x"), ExecutionError::mediaFailed("a.mov", "y"), false},
      {"cases differ, same texts", ExecutionError::mediaFailed("a", "x"), ExecutionError::imageFailed("a", "x"), false},
      {"same name in other folders", ExecutionError::notADirectory(file("/a/x")),
       ExecutionError::notADirectory(file("/b/x")), false},
      {"no payload", ExecutionError::cancelled(), ExecutionError::cancelled(), true},
      {"cancelled is not noInput", ExecutionError::cancelled(), ExecutionError::noInput(), false},
  };
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.name);
    EXPECT_EQ(pair.a == pair.b, pair.equal);
  }
}

TEST(ExecutionErrorTest, IsLoggedByTypeDomainAndCodeNeverByItsText) {
  // Created before the error is logged, so that the message is captured.
  LogCapture capture;
  Log::action().error("image.convert failed", ExecutionError::imageFailed("secret-name.png", "broken"));
  const auto messages = capture.messages();
  // Ends the test if nothing was captured, since messages[0] would then be out of range.
  ASSERT_EQ(messages.size(), 1u);
  // The exact match proves that neither the file name nor the reason is logged, only type, domain
  // and code. The 15 is imageFailed's place in allCases(), index 14, plus one.
  EXPECT_EQ(messages[0], "image.convert failed: ExecutionError com.tomsel.palvex.ExecutionError#15");
}

}  // namespace
}  // namespace palvex
