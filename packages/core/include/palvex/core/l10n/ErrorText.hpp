#pragma once

// The user's words for why the system refused to read or write a file: one
// place where error numbers become sentences, so every action tells a
// read-only drive, a full disk or a name too long the same way.

#include <exception>
#include <optional>
#include <string>
#include <system_error>

namespace palvex {

// The text for a system error a user can act on: a read-only drive (EROFS),
// no permission (EACCES, EPERM), a full drive or used-up quota (ENOSPC,
// EDQUOT), a name too long (ENAMETOOLONG), a file too large for the drive
// (EFBIG), a read or write error of the drive (EIO), an item that is gone
// (ENOENT); none for any other error.
std::optional<std::string> fileProblemText(std::error_code code);

// The reason shown to the user for a failure that is not one of ours:
// fileProblemText for a system error it knows, else reasonOf (the system's
// own words, or the error's sentence).
std::string userReasonOf(const std::exception& error);

}  // namespace palvex
