#pragma once

// The in-process zip writer for encrypted zip archives when 7-Zip is not
// installed: the system's zip program takes a password only on its command
// line, where every user of the computer can read it. Internal.

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace palvex::archive {

// Writes `names` (files and folders below `workingFolder`, folders with their
// contents, links as links) into a new zip at `output`, encrypted with the
// traditional zip encryption and `password`. Leaves out ".DS_Store" and "._*"
// files like the programs do. Throws ArchiveServiceError toolFailed ("zip")
// and CancellationError; the caller removes a partial output.
void writeEncryptedZip(const std::string& output, const std::string& workingFolder,
                       const std::vector<std::string>& names, std::int64_t level, const std::string& password,
                       std::stop_token stop);

}  // namespace palvex::archive
