#pragma once

// The user's words for why the system refused to read or write a file: one
// place where error numbers become sentences, so every action tells a
// read-only drive, a full disk or a name too long the same way.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace palvex {

// The text for a system error a user can act on: a read-only drive (EROFS),
// no permission (EACCES, EPERM), a full drive or used-up quota (ENOSPC,
// EDQUOT), a name too long (ENAMETOOLONG), a file too large for the drive
// (EFBIG), a read or write error of the drive (EIO), an item that is gone
// (ENOENT), a name the drive refuses (nameRefusedError()); none for any other
// error.
std::optional<std::string> fileProblemText(std::error_code code);

// The text for the user's item `name` whose name, or (`inside`) the name of
// an item in it, the drive that holds `folder` refuses (nameRefusedError()):
// names the drive and the item. Blocking (asks the file system); any thread.
std::string nameRefusedText(const std::filesystem::path& folder, std::string_view name, bool inside);

// The text for a write of the user's item `name` into `folder` that its
// drive refused: for a full drive (ENOSPC) "Not enough room on “<drive>” for
// “<name>”: ...", with what the item needs when `needed` is given and what
// is free now (formatNeedAndRoom: the need never rounded down, the two
// figures never reading alike); for a read-only drive (EROFS) that the drive is read-only.
// The drive is named by the last part of the folder it is mounted at. None
// for any other error, or when the free space cannot be told. Blocking (asks
// the file system); any thread.
std::optional<std::string> driveProblemText(std::error_code code, const std::filesystem::path& folder,
                                            std::string_view name, std::optional<std::int64_t> needed = std::nullopt);
// The same for a failure thrown as a std::system_error; none for any other,
// and none for a ScratchRecordError (the program's own folder is at fault).
std::optional<std::string> driveProblemText(const std::exception& error, const std::filesystem::path& folder,
                                            std::string_view name, std::optional<std::int64_t> needed = std::nullopt);

// The text driveProblemText gives for a full drive, with `available` bytes
// as what is free (for a caller that knows the room better than the drive
// tells it now: a writer whose half-written output still holds its space).
// None when the drive cannot be told. Blocking; any thread.
std::optional<std::string> noRoomText(const std::filesystem::path& folder, std::string_view name,
                                      std::optional<std::int64_t> needed, std::uint64_t available);

// The drive that holds `path` as driveProblemText names it: the last part of
// the folder it is mounted at ("/" for the root); none when that cannot be
// told. Blocking; any thread.
std::optional<std::string> driveNameOf(const std::filesystem::path& path);

// The reason shown to the user for a failure that is not one of ours:
// fileProblemText for a system error it knows, else reasonOf (the system's
// own words, or the error's sentence). A ScratchRecordError (the program
// could not record an original before setting it aside, so it left it alone)
// is "file.problem.ownFolder %@" with that reason filled in.
std::string userReasonOf(const std::exception& error);

}  // namespace palvex
