// The user's words for system errors: one table for every action.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/support/ByteCountFormat.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/ScratchLedger.hpp"
#include "palvex/testing/ScratchDrive.hpp"

namespace palvex {
namespace {

TEST(ErrorTextTest, SystemErrorsTheUserCanActOnAreSaidInTheirWords) {
  L10n::ScopedTestMode keys;
  struct Case {
    int code;
    const char* expected;
  };
  const Case cases[] = {
      {EROFS, "file.problem.readOnly"},     {EACCES, "file.problem.permission"},
      {EPERM, "file.problem.permission"},   {ENOSPC, "file.problem.noSpace"},
      {EDQUOT, "file.problem.noSpace"},     {ENAMETOOLONG, "file.problem.nameTooLong"},
      {EFBIG, "file.problem.tooLarge"},     {EIO, "file.problem.io"},
      {ENOENT, "file.problem.gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::error_code code(c.code, std::generic_category());
    EXPECT_EQ(fileProblemText(code), c.expected);
    // However the error arrives: a file-system error naming hidden paths, or
    // a plain system error.
    const std::filesystem::filesystem_error named("Cannot write", "/d/.palvex-tmp-X.jpg", code);
    EXPECT_EQ(userReasonOf(named), c.expected);
    EXPECT_EQ(userReasonOf(std::system_error(c.code, std::system_category(), "open")), c.expected);
  }
  // A name the drive refuses (NTFS, exFAT), the item's own or one inside it.
  for (const bool inside : {false, true}) {
    EXPECT_EQ(fileProblemText(nameRefusedError(inside)), "file.problem.nameRefused");
    EXPECT_EQ(userReasonOf(std::filesystem::filesystem_error("Cannot move", "/d/a", "/d/a?", nameRefusedError(inside))),
              "file.problem.nameRefused");
  }
  // Anything else keeps the system's words, or the error's own sentence.
  EXPECT_EQ(fileProblemText(std::make_error_code(std::errc::connection_refused)), std::nullopt);
  EXPECT_EQ(userReasonOf(std::system_error(std::make_error_code(std::errc::connection_refused))),
            std::make_error_code(std::errc::connection_refused).message());
  EXPECT_EQ(userReasonOf(std::runtime_error("Encoding photo.jpg failed.")), "Encoding photo.jpg failed.");
}

// The program's own record of an original it sets aside could not be
// written: the reason says that the program's folder is at fault (the
// system's words alone would speak of the drive of the user's file), and
// that the original was left alone.
TEST(ErrorTextTest, ARecordThatCannotBeWrittenIsSaidToBeTheProgramsOwnFolder) {
  {
    L10n::ScopedTestMode keys;
    EXPECT_EQ(userReasonOf(ScratchRecordError(std::error_code(ENOSPC, std::generic_category()))),
              "file.problem.ownFolder %@(file.problem.noSpace)");
    const std::error_code other = std::make_error_code(std::errc::is_a_directory);
    EXPECT_EQ(userReasonOf(ScratchRecordError(other)), "file.problem.ownFolder %@(" + other.message() + ")");
  }
  EXPECT_EQ(userReasonOf(ScratchRecordError(std::error_code(EROFS, std::generic_category()))),
            "Palvex left the original as it was, because it cannot write in its own data folder. " +
                L10n::string("file.problem.readOnly"));
}

// A full drive is named with the item; what the item needs never reads as
// what is free when the two differ (1,222,620 bytes against 1,215,488 read
// "1.2 MB" both), and never smaller than it is.
TEST(ErrorTextTest, AFullDriveIsNamedWithFiguresThatReadApart) {
  L10n::ScopedTestMode keys;
  testing::ScratchDrive drive("2m");
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  const std::error_code full(ENOSPC, std::generic_category());
  const auto free = static_cast<std::int64_t>(*availableSpace(drive.path()));
  const std::string name = drive.path().filename().string();
  for (const std::int64_t more : {std::int64_t{7132}, std::int64_t{1}, std::int64_t{60000}}) {
    SCOPED_TRACE(more);
    const std::optional<std::string> text = driveProblemText(full, drive.path(), "report.pdf", free + more);
    const NeedAndRoomText figures = formatNeedAndRoom(free + more, free);
    EXPECT_NE(figures.needed, figures.available);
    EXPECT_EQ(text, "file.problem.noRoom %@ %@ %@ %@(" + name + ", report.pdf, " + figures.needed + ", " +
                        figures.available + ")");
  }
  EXPECT_EQ(driveProblemText(full, drive.path(), "report.pdf"),
            "file.problem.noRoomLeft %@ %@ %@(" + name + ", report.pdf, " + formatByteCount(free) + ")");
  EXPECT_EQ(driveNameOf(drive / "inner"), name);
  // The program's own record that could not be written is no fault of the item's drive.
  EXPECT_EQ(driveProblemText(ScratchRecordError(full), drive.path(), "report.pdf"), std::nullopt);
}

TEST(ErrorTextTest, TheTextsAreSentences) {
  for (const char* key : {"file.problem.readOnly", "file.problem.permission", "file.problem.noSpace",
                          "file.problem.nameTooLong", "file.problem.tooLarge", "file.problem.io", "file.problem.gone"}) {
    SCOPED_TRACE(key);
    const std::string text = L10n::string(key);
    EXPECT_NE(text, key);
    EXPECT_TRUE(text.ends_with("."));
  }
  EXPECT_NE(L10n::string("file.problem.readOnly").find("read-only"), std::string::npos);
}

}  // namespace
}  // namespace palvex
