// Unpacking and listing: libarchive in-process (on a thread of its own whose
// working folder is the destination, so member names are resolved the way the
// tar program resolves them), or 7-Zip for what libarchive cannot open, with
// its output turned into typed errors.

#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>
#include <span>
#include <thread>

#include "CheckedStream.hpp"
#include "LibArchive.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/services/archive/ArchiveService.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/support/Text.hpp"

namespace palvex::ArchiveService {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kTar = "tar";
constexpr const char* kSevenZip = "7-Zip";
constexpr std::uint64_t kMinimumExpansionLimit = 4ull << 30;
// How often a running 7-Zip's output is weighed against the expansion limit.
constexpr auto kWatchInterval = std::chrono::milliseconds(100);
// The extraction flags of the tar program, and every member kept inside the
// destination: no "..", no absolute names, nothing written through a link.
constexpr int kExtractFlags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                              ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

bool contains(const auto& set, std::string_view value) { return std::find(set.begin(), set.end(), value) != set.end(); }

std::string lowerExtension(const FileURL& url) { return lowercased(url.pathExtension()); }

[[noreturn]] void throwExtractionFailure(const std::string& messages, const std::string& standardError, int exitCode,
                                         const std::string& tool, const FileURL& archive, bool hadPassword) {
  throw detail::extractionFailure(messages, standardError, exitCode, tool, archive, hadPassword);
}

[[noreturn]] void throwReaderFailure(const std::string& message, const FileURL& archive, bool hadPassword) {
  throwExtractionFailure(message, message, 1, kTar, archive, hadPassword);
}

// Why the disk writer failed, in the system's words: the reason of its
// error number, else its own message.
std::string writeFailureReason(struct archive* disk) {
  const int number = archive_errno(disk);
  std::string reason =
      number > 0 ? std::error_code(number, std::generic_category()).message() : archive::errorText(disk);
  if (!reason.empty() && reason.front() >= 'A' && reason.front() <= 'Z') {
    reason.front() = static_cast<char>(reason.front() - 'A' + 'a');
  }
  return reason;
}

// Bytes the user may still write on the file system of `folder`; the
// largest number when it cannot be told (the expansion limit still holds).
std::uint64_t freeBytes(const std::string& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The size a member's header gives, 0 when it gives none.
std::uint64_t declaredSize(archive_entry* entry) {
  return archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0
             ? static_cast<std::uint64_t>(archive_entry_size(entry))
             : 0;
}

// The room an extraction takes on the destination's disk: what it writes
// and the margin it leaves free.
struct FreeSpaceGuard {
  FileURL archive;
  std::string folder;
  std::uint64_t margin;
  // Whether the bytes still to write are all the extraction writes (the
  // sizes a zip's directory lists) or only the next part of it.
  enum class Pending { rest, part };

  // Refuses when writing `pending` more bytes, after the `written` ones this
  // extraction has put down, would leave the disk with less than the margin.
  // The refusal names the room the extraction needs (written, pending and
  // margin) against the room it had (what is free now and what it wrote);
  // the need is 0, not known, unless `pending` is the rest: a part says
  // nothing of the members still to come. Returns the bytes that may still
  // be written past `pending`.
  std::uint64_t check(std::uint64_t written, std::uint64_t pending = 0, Pending what = Pending::part) const {
    if (margin == 0 && pending == 0) return UINT64_MAX;
    const std::uint64_t free = freeBytes(folder);
    if (free == UINT64_MAX) return UINT64_MAX;
    const std::uint64_t needed = saturatingSum(pending, margin);
    if (free >= needed) return free - needed;
    const std::uint64_t whole = what == Pending::rest ? saturatingSum(written, needed) : 0;
    throw ArchiveServiceError::notEnoughSpace(archive, whole, saturatingSum(free, written));
  }
};

// Why a member name would leave the destination, in the tar program's words;
// empty when it stays inside.
std::string lexicalRefusal(std::string_view name) {
  if (name.starts_with('/')) return "Path is absolute";
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return "Path contains '..'";
    start = end + 1;
  }
  return {};
}

// Why a member of this kind is not unpacked: a named pipe would hang whoever
// opens it, a device node gives access to hardware, a socket is nothing to
// keep. Empty for files, folders and links.
std::string typeRefusal(mode_t type) {
  switch (type) {
    case AE_IFIFO:
      return "Is a named pipe";
    case AE_IFCHR:
    case AE_IFBLK:
      return "Is a device";
    case AE_IFSOCK:
      return "Is a socket";
    default:
      return {};
  }
}

// The components of a member name that name something ("", "." dropped).
std::vector<std::string_view> components(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// Whether a symbolic link member at `name` pointing at `target` leads out of
// the destination: an absolute target, or one whose ".." climbs above it.
// Such a link would hand whoever follows it a place outside what was
// unpacked (7-Zip rewrites or refuses these), so neither way unpacks it.
bool linkLeadsOutside(std::string_view name, std::string_view target) {
  if (target.starts_with('/')) return true;
  auto depth = static_cast<std::ptrdiff_t>(components(name).size()) - 1;
  for (const std::string_view part : components(target)) {
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return true;
  }
  return false;
}

// Why a member is left out, judged from its header alone; empty when it may
// be unpacked. Both ways of unpacking apply it.
std::string memberRefusal(struct archive_entry* entry) {
  const char* rawName = archive_entry_pathname(entry);
  const std::string_view name = rawName ? rawName : "";
  std::string refusal = lexicalRefusal(name);
  const char* hardlink = archive_entry_hardlink(entry);
  if (refusal.empty() && hardlink) refusal = lexicalRefusal(hardlink);
  if (refusal.empty()) refusal = typeRefusal(archive_entry_filetype(entry));
  const char* symlink = archive_entry_symlink(entry);
  if (refusal.empty() && archive_entry_filetype(entry) == AE_IFLNK && symlink && linkLeadsOutside(name, symlink)) {
    refusal = "Link leads outside the destination";
  }
  return refusal;
}

std::string unsafeWarning(std::string_view name, const std::string& refusal) {
  return L10n::format("archive.unsafeEntry %@ %@", lossyUTF8(name), refusal);
}

// Whether a folder on the way to `name` (relative to the working folder) is a
// symbolic link.
bool passesThroughLink(std::string_view name) {
  std::size_t slash = name.find('/');
  while (slash != std::string_view::npos) {
    const std::string prefix(name.substr(0, slash));
    struct stat status {};
    if (!prefix.empty() && ::lstat(prefix.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) return true;
    slash = name.find('/', slash + 1);
  }
  return false;
}

std::uint64_t treeSize(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    const fs::file_status status = it->symlink_status(error);
    if (!error && fs::is_regular_file(status)) {
      const auto size = it->file_size(error);
      if (!error) total += size;
    }
    error.clear();
  }
  return total;
}

bool isInside(const fs::path& item, const fs::path& folder) {
  const auto folderIdentity = fileIdentity(folder);
  if (!folderIdentity) return false;
  for (fs::path parent = item.parent_path(); !parent.empty(); parent = parent.parent_path()) {
    if (fileIdentity(parent) == folderIdentity) return true;
    if (parent == parent.root_path()) break;
  }
  return false;
}

struct Deadline {
  Clock::time_point end;
  explicit Deadline(double seconds)
      : end(seconds >= 1e9 ? Clock::time_point::max()
                           : Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(std::max(0.0, seconds)))) {}
  void check(const std::stop_token& stop, const char* tool) const {
    checkCancellation(stop);
    if (Clock::now() >= end) throw ArchiveServiceError::timedOut(tool);
  }
};

// libarchive's read callback over a checked stream. A damaged stream is a
// failure, not an end: libarchive would take a plain end for the archive's.
la_ssize_t readChecked(struct archive* handle, void* client, const void** buffer) {
  auto* stream = static_cast<archive::CheckedStream*>(client);
  try {
    const std::span<const char> block = stream->read();
    *buffer = block.data();
    if (block.empty() && stream->problem() == archive::CheckedStream::Problem::damaged) {
      archive_set_error(handle, EILSEQ, "Compressed data is damaged");
      return ARCHIVE_FATAL;
    }
    return static_cast<la_ssize_t>(block.size());
  } catch (const std::exception& error) {
    archive_set_error(handle, EIO, "%s", error.what());
    return ARCHIVE_FATAL;
  }
}

// Opens `archive` for reading: a compressed one through a checked stream
// (libarchive then reads the plain archive inside), anything else by name.
// Returns whether it opened; libarchive's message says why not.
bool openReader(struct archive* reader, const FileURL& archive, std::optional<archive::CheckedStream>& stream) {
  const archive::Compression compression = archive::compressionOf(archive.path());
  if (compression == archive::Compression::none) {
    return archive_read_open_filename(reader, archive.path().c_str(), 64 * 1024) == ARCHIVE_OK;
  }
  try {
    stream.emplace(archive.path(), compression);
  } catch (const std::system_error& error) {
    archive_set_error(reader, error.code().value(), "%s", error.what());
    return false;
  }
  return archive_read_open(reader, &*stream, nullptr, readChecked, nullptr) == ARCHIVE_OK;
}

// What an extraction wrote, so that all of it can be taken back when the
// archive's compressed stream turns out damaged: which member's bytes the
// damage reached cannot be told, so none stays under its name.
class WrittenMembers {
 public:
  void add(std::string name, bool isFolder) { (isFolder ? folders_ : items_).push_back(std::move(name)); }
  // Removes the items, then the folders that are empty, deepest first.
  void remove() const {
    for (const std::string& name : items_) {
      if (!passesThroughLink(name)) ::unlink(name.c_str());
    }
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
      if (!passesThroughLink(*it)) ::rmdir(it->c_str());
    }
  }

 private:
  std::vector<std::string> items_;
  std::vector<std::string> folders_;
};

// The libarchive half of extract(); runs on a thread whose working folder is
// the destination.
ArchiveExtraction unpackInProcess(const FileURL& archive, const std::optional<std::string>& password,
                                  std::uint64_t limit, const FreeSpaceGuard& space, const Deadline& deadline,
                                  const std::stop_token& stop) {
  const archive::ScopedUTF8Names names;
  archive::ReadArchive reader(archive_read_new());
  archive::WriteArchive disk(archive_write_disk_new());
  if (!reader || !disk) throw std::bad_alloc();
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_all(reader.get());
  if (password) archive_read_add_passphrase(reader.get(), password->c_str());
  archive_write_disk_set_options(disk.get(), kExtractFlags);
  archive_write_disk_set_standard_lookup(disk.get());
  std::optional<archive::CheckedStream> stream;
  WrittenMembers members;
  // Reads the compressed stream on to its end (what libarchive leaves after
  // the archive's end marker, or after it failed) and throws when the stream
  // was not whole; all that was unpacked of it is taken back first.
  const auto checkStream = [&] {
    if (!stream) return;
    const std::uint64_t atEnd = stream->produced();
    while (stream->problem() == archive::CheckedStream::Problem::none && !stream->read().empty()) {
      deadline.check(stop, kTar);
      if (stream->produced() - atEnd > limit) throw ArchiveServiceError::tooLarge(archive, limit);
    }
    switch (stream->problem()) {
      case archive::CheckedStream::Problem::none:
        return;
      case archive::CheckedStream::Problem::damaged:
        members.remove();
        throw ArchiveServiceError::damaged(archive, {});
      case archive::CheckedStream::Problem::truncated:
        members.remove();
        throw ArchiveServiceError::unreadable(archive, kTar, "Truncated compressed stream");
    }
  };
  // A reader that fails inside a damaged stream fails because of the damage.
  const auto failReading = [&](const std::string& message) {
    checkStream();
    throwReaderFailure(message, archive, password.has_value());
  };
  if (!openReader(reader.get(), archive, stream)) {
    failReading("Error opening archive: " + archive::errorText(reader.get()));
  }

  ArchiveExtraction result;
  std::uint64_t written = 0;
  // The free space is looked at again once the bytes written pass the next
  // mark: a stretch of 16 MiB, or half the room left when that is less. An
  // archive of many small files does not ask the file system once per
  // member, unless the disk is nearly full.
  std::uint64_t nextSpaceCheck = 0;
  const auto checkSpace = [&](std::uint64_t done, std::uint64_t pending) {
    constexpr std::uint64_t kSpaceCheckStride = 16ull << 20;
    const std::uint64_t room = space.check(done, pending);
    nextSpaceCheck = saturatingSum(done + pending, std::min(kSpaceCheckStride, room / 2));
  };
  for (;;) {
    deadline.check(stop, kTar);
    if (written >= nextSpaceCheck) checkSpace(written, 0);
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) failReading(archive::errorText(reader.get()));

    const char* rawName = archive_entry_pathname(entry);
    const std::string name = rawName ? rawName : "";
    // A header that fails its own check ("Damaged tar archive": libarchive
    // would skip ahead to the next sound one and hands out what it read of
    // this one meanwhile), or one that names nothing, is damage to the
    // archive itself.
    if (status == ARCHIVE_RETRY || name.empty()) {
      checkStream();
      throw ArchiveServiceError::damaged(archive, {});
    }
    const char* rawLink = archive_entry_hardlink(entry);
    std::string refusal = memberRefusal(entry);
    if (refusal.empty()) {
      // A member that says it is larger than what is left of the bound is
      // not started: the disk writer would give a cut-off file its full size.
      const std::uint64_t declared = declaredSize(entry);
      if (written + declared > limit) throw ArchiveServiceError::tooLarge(archive, limit);
      // Nor is one the disk cannot hold with the margin left.
      if (written + declared >= nextSpaceCheck) checkSpace(written, declared);
      const bool isFolder = archive_entry_filetype(entry) == AE_IFDIR;
      struct stat existing {};
      const bool folderExisted = isFolder && ::lstat(name.c_str(), &existing) == 0;
      const int headerStatus = archive_write_header(disk.get(), entry);
      if (headerStatus >= ARCHIVE_WARN && !folderExisted) members.add(name, isFolder);
      if (headerStatus < ARCHIVE_WARN) {
        // The disk writer refuses a member that would go through a link;
        // anything else it refuses is a real failure.
        if (passesThroughLink(name) || (rawLink && passesThroughLink(rawLink))) {
          refusal = archive::errorText(disk.get());
        } else {
          throw ArchiveServiceError::cannotWrite(archive, name, writeFailureReason(disk.get()));
        }
      }
    }
    if (!refusal.empty()) {
      result.warnings.push_back(unsafeWarning(name, refusal));
      ++result.unsafeSkipped;
      continue;  // the reader skips the member's data by itself
    }

    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    std::uint64_t extent = 0;
    bool damaged = false;
    for (;;) {
      deadline.check(stop, kTar);
      const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (read == ARCHIVE_EOF) break;
      // Traditional zip encryption checks a password against one byte, so
      // about one wrong password in 256 passes that check and only the data
      // then fails to inflate or to match its checksum: for an encrypted
      // member any trouble with its data means the password was wrong.
      if (read != ARCHIVE_OK && archive_entry_is_data_encrypted(entry)) {
        throw password ? ArchiveServiceError::wrongPassword(archive) : ArchiveServiceError::passwordRequired(archive);
      }
      if (read < ARCHIVE_WARN) failReading(archive::errorText(reader.get()));
      // A warning on a member's data is its check failing (a zip's or a
      // 7z's CRC): the bytes that came with it are not written.
      if (read == ARCHIVE_WARN) {
        damaged = true;
        break;
      }
      // Holes count too: what a member claims to hold is what it may fill.
      extent = std::max<std::uint64_t>(extent, static_cast<std::uint64_t>(offset) + size);
      if (written + extent > limit) throw ArchiveServiceError::tooLarge(archive, limit);
      if (written + extent >= nextSpaceCheck) checkSpace(written + extent, 0);
      if (archive_write_data_block(disk.get(), block, size, offset) < ARCHIVE_WARN) {
        throw ArchiveServiceError::cannotWrite(archive, name, writeFailureReason(disk.get()));
      }
    }
    written += extent;
    if (damaged) {
      // The damaged member's bytes never stay under its name.
      archive_write_finish_entry(disk.get());
      ::unlink(name.c_str());
      throw ArchiveServiceError::damaged(archive, name);
    }
    if (archive_write_finish_entry(disk.get()) < ARCHIVE_WARN) {
      throw ArchiveServiceError::cannotWrite(archive, name, writeFailureReason(disk.get()));
    }
  }
  checkStream();
  if (archive_write_close(disk.get()) < ARCHIVE_WARN) {
    throw ArchiveServiceError::cannotWrite(archive, archive.lastPathComponent(), writeFailureReason(disk.get()));
  }
  return result;
}

// Runs unpackInProcess on a thread of its own with the destination as its
// private working folder (unshare(CLONE_FS) gives the thread its own folder
// and umask, so no other thread of the program is affected).
ArchiveExtraction unpackWithLibarchive(const FileURL& archive, const FileURL& destination,
                                       const std::optional<std::string>& password, std::uint64_t limit,
                                       const FreeSpaceGuard& space, double timeout, const std::stop_token& stop) {
  const Deadline deadline(timeout);
  ArchiveExtraction result;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      if (::unshare(CLONE_FS) != 0 || ::chdir(destination.path().c_str()) != 0) {
        throw ArchiveServiceError::destinationNotWritable(destination);
      }
      result = unpackInProcess(archive, password, limit, space, deadline, stop);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure) std::rethrow_exception(failure);
  return result;
}

// The members 7-Zip is to leave out, judged as unpackInProcess judges them,
// from the headers libarchive reads: by their own kind and names, and, since
// nothing is on disk yet, through links by the link members listed before
// them. None when libarchive cannot read the headers (a 7z whose headers
// are encrypted): 7-Zip's own guards then stand alone. `declared` receives
// the sizes the headers give the members that are unpacked, added up.
std::optional<ArchiveExtraction> sevenZipExclusions(const FileURL& archive, const std::optional<std::string>& password,
                                                    std::vector<std::string>& names, std::uint64_t& declared,
                                                    const Deadline& deadline, const std::stop_token& stop) {
  const archive::ScopedUTF8Names utf8;
  archive::ReadArchive reader(archive_read_new());
  if (!reader) throw std::bad_alloc();
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_all(reader.get());
  if (password) archive_read_add_passphrase(reader.get(), password->c_str());
  if (archive_read_open_filename(reader.get(), archive.path().c_str(), 64 * 1024) != ARCHIVE_OK) return std::nullopt;
  ArchiveExtraction result;
  std::set<std::string> links;
  const auto throughLink = [&](std::string_view path) {
    std::string prefix;
    const auto parts = components(path);
    for (std::size_t index = 0; index + 1 < parts.size(); ++index) {
      prefix += (prefix.empty() ? "" : "/") + std::string(parts[index]);
      if (links.contains(prefix)) return true;
    }
    return false;
  };
  for (;;) {
    deadline.check(stop, kSevenZip);
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return std::nullopt;
    const char* rawName = archive_entry_pathname(entry);
    const std::string name = rawName ? rawName : "";
    const char* hardlink = archive_entry_hardlink(entry);
    std::string refusal = memberRefusal(entry);
    if (refusal.empty() && (throughLink(name) || (hardlink && throughLink(hardlink)))) {
      refusal = "Cannot extract through symlink " + name;
    }
    if (!refusal.empty()) {
      result.warnings.push_back(unsafeWarning(name, refusal));
      ++result.unsafeSkipped;
      names.push_back(name);
      continue;
    }
    declared = saturatingSum(declared, declaredSize(entry));
    if (archive_entry_filetype(entry) == AE_IFLNK) {
      std::string joined;
      for (const std::string_view part : components(name)) joined += (joined.empty() ? "" : "/") + std::string(part);
      links.insert(joined);
    }
  }
  return result;
}

// 7-Zip, with its output folder weighed while it runs: it is stopped once it
// has written more than the limit, or left the disk under the margin.
ArchiveExtraction unpackWithSevenZip(const FileURL& archive, const FileURL& destination, const ExtractOptions& options,
                                     std::uint64_t limit, const FreeSpaceGuard& space, const std::stop_token& stop) {
  std::vector<std::string> excluded;
  std::uint64_t declared = 0;
  const std::optional<ArchiveExtraction> judged =
      sevenZipExclusions(archive, options.password, excluded, declared, Deadline(options.timeout), stop);
  // The room the headers ask for is there before anything is written.
  space.check(0, judged ? declared : 0, judged ? FreeSpaceGuard::Pending::rest : FreeSpaceGuard::Pending::part);
  ProcessRunner::Options run;
  run.executable = *options.sevenZip;
  // No "-p": 7-Zip reads the password from standard input when it meets
  // encryption; an empty line there stands for "no password".
  run.arguments = {"x", "-o" + destination.path(), "-y", "-bd", "-bso0", "-bsp0"};
  // "-spd" makes every name literal: the archive's path and the exclusions.
  if (!excluded.empty() || archive.path().find_first_of("*?") != std::string::npos) run.arguments.push_back("-spd");
  for (const std::string& name : excluded) run.arguments.push_back("-x!" + name);
  run.arguments.push_back(archive.path());
  run.workingDirectory = destination.withDirectoryFlag(true);
  run.timeout = options.timeout;
  run.input = options.password.value_or("") + "\n";
  run.outputLimit = outputLimit;

  const std::uint64_t before = treeSize(destination.path());
  const auto grown = [&] {
    const std::uint64_t now = treeSize(destination.path());
    return now > before ? now - before : 0;
  };
  std::stop_source halt;
  std::stop_callback forward(stop, [&] { halt.request_stop(); });
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  ProcessRunner::Output output;
  std::exception_ptr failure;
  std::thread runner([&] {
    try {
      output = ProcessRunner::run(run, halt.get_token());
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex);
    done = true;
    finished.notify_all();
  });
  bool exceeded = false;
  std::optional<ArchiveServiceError> spaceFailure;
  {
    std::unique_lock lock(mutex);
    while (!done) {
      if (finished.wait_for(lock, kWatchInterval, [&] { return done; })) break;
      lock.unlock();
      const std::uint64_t written = grown();
      if (!exceeded && written > limit) {
        exceeded = true;
        halt.request_stop();
      }
      if (!spaceFailure) {
        try {
          space.check(written);
        } catch (const ArchiveServiceError& error) {
          spaceFailure = error;
          halt.request_stop();
        }
      }
      lock.lock();
    }
  }
  runner.join();
  if (failure) std::rethrow_exception(failure);
  checkCancellation(stop);
  if (exceeded) throw ArchiveServiceError::tooLarge(archive, limit);
  if (spaceFailure) throw *spaceFailure;
  if (output.timedOut) throw ArchiveServiceError::timedOut(kSevenZip);
  // It may have finished between two looks.
  const std::uint64_t written = grown();
  if (written > limit) throw ArchiveServiceError::tooLarge(archive, limit);
  if (output.exitCode == 0) {
    space.check(written);
    return judged.value_or(ArchiveExtraction{});
  }
  const std::string messages = output.standardError + "\n" + output.standardOutput;
  const ArchiveServiceError error = detail::extractionFailure(messages, output.standardError, output.exitCode,
                                                              kSevenZip, archive, options.password.has_value());
  if (error.kind() == ArchiveServiceError::Kind::damaged) {
    // 7-Zip keeps what it unpacked of a member that failed its check: those
    // bytes never stay under the member's name.
    for (const std::string& name : detail::membersFailingTheirCheck(messages)) {
      if (!lexicalRefusal(name).empty()) continue;
      const std::string path = destination.path() + "/" + name;
      struct stat status {};
      if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) ::unlink(path.c_str());
    }
  }
  throw error;
}

bool isMetadata(std::string_view path);

// The sizes a zip's headers give its members, added up; none when they
// cannot be read (the unpacking then says what is wrong). Only the headers
// are read: libarchive finds them through the central directory and skips
// the data.
std::optional<std::uint64_t> declaredZipSize(const FileURL& archive, const std::optional<std::string>& password,
                                             const std::stop_token& stop) {
  const archive::ScopedUTF8Names names;
  archive::ReadArchive reader(archive_read_new());
  if (!reader) throw std::bad_alloc();
  archive_read_support_format_zip_seekable(reader.get());
  if (password) archive_read_add_passphrase(reader.get(), password->c_str());
  if (archive_read_open_filename(reader.get(), archive.path().c_str(), 64 * 1024) != ARCHIVE_OK) return std::nullopt;
  std::uint64_t total = 0;
  for (;;) {
    checkCancellation(stop);
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) return total;
    if (status < ARCHIVE_WARN) return std::nullopt;
    if (memberRefusal(entry).empty()) total = saturatingSum(total, declaredSize(entry));
  }
}

// One member as a listing shows it; nothing for metadata and empty names. A
// size below zero (a damaged header, a listing line of "-1") counts as 0.
void addEntry(ArchiveInfo& info, std::string path, std::int64_t size, bool isDirectory) {
  if (path.ends_with('/')) {
    isDirectory = true;
    path.pop_back();
  }
  if (path.empty() || isMetadata(path)) return;
  info.entries.push_back({std::move(path), isDirectory || size < 0 ? 0 : size, isDirectory});
}

ArchiveInfo listWithLibarchive(const FileURL& archive, double timeout, const std::stop_token& stop) {
  const Deadline deadline(timeout);
  const archive::ScopedUTF8Names names;
  archive::ReadArchive reader(archive_read_new());
  if (!reader) throw std::bad_alloc();
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_all(reader.get());
  if (archive_read_open_filename(reader.get(), archive.path().c_str(), 64 * 1024) != ARCHIVE_OK) {
    throwReaderFailure("Error opening archive: " + archive::errorText(reader.get()), archive, false);
  }
  ArchiveInfo info;
  for (;;) {
    deadline.check(stop, kTar);
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) throwReaderFailure(archive::errorText(reader.get()), archive, false);
    const char* rawName = archive_entry_pathname(entry);
    if (!rawName) rawName = archive_entry_pathname_utf8(entry);
    const bool isDirectory = archive_entry_filetype(entry) == AE_IFDIR;
    const std::int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    addEntry(info, rawName ? rawName : "", size, isDirectory);
  }
  return info;
}

// "7-Zip l -slt": one block of "Key = value" lines per member, blocks parted
// by an empty line. The password goes on standard input as for unpacking.
ArchiveInfo listWithSevenZip(const FileURL& archive, const ListOptions& options, const std::stop_token& stop) {
  ProcessRunner::Options run;
  run.executable = *options.sevenZip;
  run.arguments = {"l", "-slt", "-ba", "-bd", "-spd", archive.path()};
  run.workingDirectory = archive.deletingLastPathComponent().withDirectoryFlag(true);
  run.timeout = options.timeout;
  run.input = options.password.value_or("") + "\n";
  run.outputLimit = listingOutputLimit;
  const ProcessRunner::Output output = ProcessRunner::run(run, stop);
  checkCancellation(stop);
  if (output.timedOut) throw ArchiveServiceError::timedOut(kSevenZip);
  if (output.exitCode != 0) {
    throwExtractionFailure(output.standardError + "\n" + output.standardOutput, output.standardError, output.exitCode,
                           kSevenZip, archive, options.password.has_value());
  }
  return detail::parseSevenZipListing(output.standardOutput);
}

bool isMetadata(std::string_view path) {
  if (path.starts_with("__MACOSX")) return true;
  std::string_view name = path;
  while (name.ends_with('/')) name.remove_suffix(1);
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.empty()) name = path;
  return name == ".DS_Store" || name.starts_with("._");
}

}  // namespace

namespace detail {

ArchiveServiceError extractionFailure(const std::string& messages, const std::string& standardError, int exitCode,
                                      const std::string& tool, const FileURL& archive, bool hadPassword) {
  const auto passwordError = [&] {
    return hadPassword ? ArchiveServiceError::wrongPassword(archive) : ArchiveServiceError::passwordRequired(archive);
  };
  if (messages.find("Incorrect passphrase") != std::string::npos ||
      messages.find("Wrong password") != std::string::npos) {
    return passwordError();
  }
  if (messages.find("header is encrypted") != std::string::npos ||
      messages.find("Passphrase required") != std::string::npos ||
      lowercased(messages).find("encrypted") != std::string::npos) {
    if (tool == kTar && contains(sevenZipOnlyExtensions, lowerExtension(archive))) {
      return ArchiveServiceError::toolRequired(kSevenZip);
    }
    return passwordError();
  }
  if (const std::vector<std::string> damaged = membersFailingTheirCheck(messages); !damaged.empty()) {
    return ArchiveServiceError::damaged(archive, damaged.front());
  }
  return ArchiveServiceError::unreadable(archive, tool, failureDetail(standardError, exitCode));
}

std::vector<std::string> membersFailingTheirCheck(std::string_view messages) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < messages.size()) {
    std::size_t end = messages.find('\n', start);
    if (end == std::string_view::npos) end = messages.size();
    std::string_view line = messages.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    for (const std::string_view marker : {"ERROR: CRC Failed : ", "ERROR: Data Error : "}) {
      if (line.starts_with(marker) && line.size() > marker.size()) {
        names.emplace_back(line.substr(marker.size()));
        break;
      }
    }
  }
  return names;
}

ArchiveInfo parseSevenZipListing(std::string_view text) {
  ArchiveInfo info;
  std::optional<std::string> path;
  std::int64_t size = 0;
  bool isDirectory = false;
  const auto finish = [&] {
    if (path) addEntry(info, std::move(*path), size, isDirectory);
    path.reset();
    size = 0;
    isDirectory = false;
  };
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.empty()) {
      finish();
    } else if (line.starts_with("Path = ")) {
      finish();
      path = std::string(line.substr(7));
    } else if (line.starts_with("Size = ")) {
      std::int64_t value = 0;
      const std::string_view digits = line.substr(7);
      const auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (error == std::errc() && rest == digits.data() + digits.size()) size = value;
    } else if (line.starts_with("Folder = ")) {
      isDirectory = isDirectory || line.substr(9) == "+";
    } else if (line.starts_with("Attributes = ")) {
      isDirectory = isDirectory || line.substr(13).starts_with('D');
    }
  }
  finish();
  return info;
}

}  // namespace detail

std::uint64_t defaultFreeSpaceMargin(std::uint64_t archiveSize) {
  return std::clamp(archiveSize, minimumFreeSpaceMargin, maximumFreeSpaceMargin);
}

std::uint64_t defaultExpansionLimit(std::uint64_t archiveSize) {
  const std::uint64_t scaled = archiveSize > UINT64_MAX / 1000 ? UINT64_MAX : archiveSize * 1000;
  return std::max(kMinimumExpansionLimit, scaled);
}

bool canExtract(const FileURL& archive) { return contains(extractableExtensions, lowerExtension(archive)); }

std::string baseName(const FileURL& archive) {
  const std::string name = archive.lastPathComponent();
  const std::string lower = lowercased(name);
  for (std::string_view suffix : {".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst"}) {
    // Lower-casing keeps the length of these ASCII endings, so the cut is exact.
    if (lower.ends_with(suffix) && lower.size() == name.size()) return name.substr(0, name.size() - suffix.size());
  }
  const std::string stem = archive.deletingPathExtensionName();
  return stem.empty() ? name : stem;
}

ArchiveExtraction extract(const FileURL& archive, const FileURL& destination, const ExtractOptions& options,
                          std::stop_token stop) {
  checkCancellation(stop);
  const std::string extension = lowerExtension(archive);
  if (!contains(extractableExtensions, extension)) throw ArchiveServiceError::unsupported(archive);
  // Nothing but a regular file is opened: a named pipe would hang the reader
  // past the stop request, and a device never ends.
  if (!isRegularFile(archive.path())) throw ArchiveServiceError::unsupported(archive);
  if (!options.password && isEncryptedZip(archive)) throw ArchiveServiceError::passwordRequired(archive);
  // Unpacking into a folder that holds the archive could replace the archive
  // while it is read.
  if (isInside(archive.path(), destination.path())) throw ArchiveServiceError::destinationNotWritable(destination);
  try {
    createDirectories(destination.path(), 0777);
  } catch (const std::system_error&) {
    throw ArchiveServiceError::destinationNotWritable(destination);
  }

  std::error_code sizeError;
  const std::uintmax_t archiveSize = fs::file_size(archive.path(), sizeError);
  const std::uint64_t limit = options.expansionLimit.value_or(defaultExpansionLimit(sizeError ? 0 : archiveSize));

  const FreeSpaceGuard space{archive, destination.path(),
                             options.freeSpaceMargin.value_or(
                                 defaultFreeSpaceMargin(sizeError ? 0 : static_cast<std::uint64_t>(archiveSize)))};

  // A password matters to zip, 7z and rar alone: a compressed tar given one
  // stays with libarchive (7-Zip would unpack only its outer layer).
  const bool sevenZipNeeded = contains(sevenZipOnlyExtensions, extension) || (options.password && extension == "zip");
  if (options.sevenZip && sevenZipNeeded) return unpackWithSevenZip(archive, destination, options, limit, space, stop);
  // A zip lists its members' sizes in its central directory: the room they
  // take is asked for before anything is written. Other archives say a
  // member's size as it comes, and are weighed member by member.
  if (extension == "zip") {
    if (const std::optional<std::uint64_t> declared = declaredZipSize(archive, options.password, stop)) {
      if (*declared > limit) throw ArchiveServiceError::tooLarge(archive, limit);
      space.check(0, *declared, FreeSpaceGuard::Pending::rest);
    }
  }
  return unpackWithLibarchive(archive, destination, options.password, limit, space, options.timeout, stop);
}

ArchiveInfo list(const FileURL& archive, double timeout, std::stop_token stop) {
  ListOptions options;
  options.timeout = timeout;
  return list(archive, options, std::move(stop));
}

ArchiveInfo list(const FileURL& archive, const ListOptions& options, std::stop_token stop) {
  checkCancellation(stop);
  if (!canExtract(archive)) throw ArchiveServiceError::unsupported(archive);
  if (!isRegularFile(archive.path())) throw ArchiveServiceError::unsupported(archive);
  try {
    return listWithLibarchive(archive, options.timeout, stop);
  } catch (const ArchiveServiceError& error) {
    // Encrypted names (a 7z with encrypted headers) are beyond libarchive:
    // 7-Zip lists them, with the password.
    using Kind = ArchiveServiceError::Kind;
    const bool sealed = error.kind() == Kind::toolRequired || error.kind() == Kind::passwordRequired;
    if (!sealed || !options.sevenZip || !contains(sevenZipOnlyExtensions, lowerExtension(archive))) throw;
  }
  return listWithSevenZip(archive, options, stop);
}

}  // namespace palvex::ArchiveService
