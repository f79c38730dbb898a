#pragma once

// Creates, unpacks, lists and inspects archives. A namespace of stateless
// calls; any number may run at once on different files. Every call blocks its
// caller (a request's worker thread, never the main thread) and stops when
// `stop` is requested, throwing CancellationError. Failures throw
// ArchiveServiceError unless said otherwise; nothing is logged or shown.
//
// Creation runs zip ("/usr/bin/zip"), tar (bsdtar) or the 7-Zip program the
// caller passes in; an encrypted zip without 7-Zip is written in-process.
// The programs write into a hidden staging folder beside the destination
// (".palvex-tmp-<UUID>") and only finished parts are moved into place.
// Passwords never appear in a program's arguments or environment.
//
// Unpacking and listing go through libarchive in-process, or 7-Zip when the
// caller passes it and the archive needs it (a 7z, a rar, a zip with a
// password). Only regular files are opened. Members that would land outside
// the destination, links that lead out of it, named pipes, devices and
// sockets are skipped and reported, the same way whichever program unpacks;
// a member that fails its check (a zip's or 7z's CRC) fails the archive and
// its bytes are removed. A compressed archive (gzip, bzip2, xz, zstd) is
// decompressed in-process and its stream's own check verified to the end
// before the unpacking counts as done: a stream that fails it, or is cut
// off, fails the archive and all that was unpacked of it is removed. Unpacking is refused when the sizes the archive
// gives do not fit on the destination's disk with the free-space margin
// left, and stops once it has written more than the expansion limit or left
// the disk under the margin.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/services/archive/ArchiveCreationOptions.hpp"
#include "palvex/services/archive/ArchiveExtraction.hpp"
#include "palvex/services/archive/ArchiveInfo.hpp"
#include "palvex/services/archive/ArchiveServiceError.hpp"
#include "palvex/services/archive/CreatedArchive.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::ArchiveService {

// Seconds an archiving program may run by default.
inline constexpr double defaultTimeout = 900;
// Bytes of each output stream kept from a program.
inline constexpr std::size_t outputLimit = 256000;

// Lower-case extensions (without the dot) of the files extraction accepts, and
// those only 7-Zip unpacks fully.
inline constexpr std::array<std::string_view, 15> extractableExtensions = {
    "zip", "tar", "gz", "tgz", "bz2", "tbz", "tbz2", "xz", "txz", "zst", "tzst", "7z", "rar", "cpio", "iso"};
inline constexpr std::array<std::string_view, 2> sevenZipOnlyExtensions = {"7z", "rar"};

// Writes `items` (files and folders, all in the folder of the first one, each
// stored under its own name) as an archive at `destination`, creating its
// folder when missing, and returns the files written beside it in natural
// order (several for a split archive; none for no items) with the named
// pipes, sockets and devices it left out. An existing file of a part's name
// is replaced in one step. Throws ArchiveServiceError (toolRequired,
// timedOut, toolFailed, destinationNotWritable when the destination is one
// of the items), std::system_error when a program cannot start or a file
// step fails (std::filesystem::filesystem_error with ENOSPC or EDQUOT when
// the writer failed on a drive with no room left), CancellationError.
// Nothing of a failed run is left behind.
CreatedArchive createArchive(const ArchiveCreationOptions& options, const std::vector<FileURL>& items,
                             const FileURL& destination, const std::optional<FileURL>& sevenZip,
                             double timeout = defaultTimeout, std::stop_token stop = {});
// The same, returning the parts alone.
std::vector<FileURL> createReturningParts(const ArchiveCreationOptions& options, const std::vector<FileURL>& items,
                                          const FileURL& destination, const std::optional<FileURL>& sevenZip,
                                          double timeout = defaultTimeout, std::stop_token stop = {});
// The same, without the result.
void create(const ArchiveCreationOptions& options, const std::vector<FileURL>& items, const FileURL& destination,
            const std::optional<FileURL>& sevenZip, double timeout = defaultTimeout, std::stop_token stop = {});
// Level 5, no password, one volume, no 7-Zip.
void create(ArchiveFormat format, const std::vector<FileURL>& items, const FileURL& destination,
            double timeout = defaultTimeout, std::stop_token stop = {});

struct ExtractOptions {
  std::optional<std::string> password;  // an empty text counts as given
  std::optional<FileURL> sevenZip;      // the 7-Zip program, when installed
  double timeout = defaultTimeout;      // seconds
  // Bytes unpacking may write before it is stopped; absent: defaultExpansionLimit.
  std::optional<std::uint64_t> expansionLimit;
  // Bytes an extraction leaves free on the destination's file system (for
  // the user): unpacking is refused when the members' sizes do not fit above
  // it, and stops once the disk falls under it. Absent:
  // defaultFreeSpaceMargin of the archive's size; 0: no margin (a member
  // larger than the free space is still refused).
  std::optional<std::uint64_t> freeSpaceMargin;
};

// max(4 GiB, 1000 x the archive's size).
std::uint64_t defaultExpansionLimit(std::uint64_t archiveSize);

// The margin in proportion to the archive: its own size, at least 1 MiB and
// at most 256 MiB.
inline constexpr std::uint64_t minimumFreeSpaceMargin = 1ull << 20;
inline constexpr std::uint64_t maximumFreeSpaceMargin = 256ull << 20;
std::uint64_t defaultFreeSpaceMargin(std::uint64_t archiveSize);

// Unpacks `archive` into `destination`, creating it and its missing parents,
// and returns the members it left out with their warnings.
// Throws ArchiveServiceError: unsupported (extension, or not a regular
// file), passwordRequired, wrongPassword, toolRequired (encrypted 7z or rar
// without 7-Zip), destinationNotWritable (cannot create the folder, or the
// archive lies inside it), timedOut, unreadable (a broken archive, a cut-off
// compressed stream), damaged (a member, a header or the compressed stream
// failed its check), tooLarge (more than the expansion limit),
// notEnoughSpace (the room needed and the room there is), cannotWrite (a
// member the disk refused); CancellationError. What was unpacked before a
// failure stays, except a damaged member and everything of a damaged or
// cut-off compressed stream (callers unpack into a scratch folder of their
// own).
ArchiveExtraction extract(const FileURL& archive, const FileURL& destination, const ExtractOptions& options = {},
                          std::stop_token stop = {});

// Bytes of a listing program's output kept.
inline constexpr std::size_t listingOutputLimit = 4000000;

struct ListOptions {
  std::optional<std::string> password;  // for a 7z or rar whose names are encrypted
  std::optional<FileURL> sevenZip;      // the 7-Zip program, when installed
  double timeout = defaultTimeout;      // seconds
};

// The archive's members, read by libarchive; a 7z or rar whose names are
// encrypted is listed by 7-Zip when it is given. Throws ArchiveServiceError
// (unsupported, also for what is not a regular file; timedOut; unreadable;
// toolRequired for encrypted names without 7-Zip; passwordRequired and
// wrongPassword from 7-Zip) and CancellationError.
ArchiveInfo list(const FileURL& archive, const ListOptions& options, std::stop_token stop = {});
// No password and no 7-Zip.
ArchiveInfo list(const FileURL& archive, double timeout = defaultTimeout, std::stop_token stop = {});

// Whether a ".zip" file has a member marked as encrypted. Reads the member
// headers of its central directory (or its local headers from the start when
// it has none); never throws, false when the file cannot be read.
bool isEncryptedZip(const FileURL& archive) noexcept;

// Whether the lower-cased last extension is in extractableExtensions.
bool canExtract(const FileURL& archive);

// The name for the folder that receives the archive's contents: the name
// without ".tar.gz", ".tar.bz2", ".tar.xz" or ".tar.zst" (any case), else
// without its last extension (the whole name when that leaves nothing).
std::string baseName(const FileURL& archive);

namespace detail {

// One program run of archive creation, exposed so the command lines can be
// checked without running anything.
struct CreationCommand {
  FileURL executable;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;
  std::optional<std::string> input;  // standard input: the password for 7-Zip
  std::string tool;                  // "zip", "tar" or "7-Zip" in errors
};

// The command that writes `names` (relative to the working folder, already
// guarded against reading as options) into `output`, leaving out the items
// `excluded` names (from the working folder, each matched literally); none
// when the archive is written in-process (an encrypted zip without 7-Zip).
// Throws toolRequired where 7-Zip is needed and missing.
std::optional<CreationCommand> creationCommand(const ArchiveCreationOptions& options,
                                               const std::vector<std::string>& names, const std::string& workingFolder,
                                               const std::string& output, const std::optional<FileURL>& sevenZip,
                                               const std::vector<std::string>& excluded = {});

// The text of a failed program's error: the last 300 characters of its
// standard error, or "exit code <code>" when it printed none.
std::string failureDetail(const std::string& standardError, int exitCode);

// The error a failed unpacking or listing run meant, read from its messages
// (`messages`: all it printed; `standardError` gives the detail of a plain
// failure). `tool` is "tar" for libarchive, "7-Zip" for 7-Zip: an encrypted
// 7z or rar that libarchive could not read needs 7-Zip, not a password.
ArchiveServiceError extractionFailure(const std::string& messages, const std::string& standardError, int exitCode,
                                      const std::string& tool, const FileURL& archive, bool hadPassword);

// The members 7-Zip's messages name as failing their check ("CRC Failed",
// "Data Error"), in the order named.
std::vector<std::string> membersFailingTheirCheck(std::string_view messages);

// The members in the text of "7-Zip l -slt": one block of "Key = value" lines
// per member, blocks parted by an empty line; only "Path", "Size", "Folder"
// and "Attributes" are read.
ArchiveInfo parseSevenZipListing(std::string_view text);

}  // namespace detail

}  // namespace palvex::ArchiveService
