#include "palvex/core/rename/RenameJournal.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "palvex/core/rename/RenameTransaction.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/UUID.hpp"

namespace fs = std::filesystem;

namespace palvex {

namespace {

constexpr std::string_view kHeader = "palvex rename journal 1\n";
constexpr std::string_view kExtension = ".journal";
// A journal whose plan is still being written; no move has been made yet.
constexpr std::string_view kWritingExtension = ".writing";
constexpr char kEndOfPlan = 'E';
// After the marks of moves made: a roll-back has begun, so no move of the
// batch can be in flight any more, only the reversal of the last one standing.
constexpr char kRollBackBegun = 'r';
// Far beyond the paths of any batch a person selects.
constexpr std::size_t kJournalLimit = 512 * 1024 * 1024;

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

struct Plan {
  std::vector<std::pair<std::string, std::string>> moves;
  std::string progress;
};

// The plan and progress of a journal's bytes; none when the plan is not
// whole (the batch was killed before its first move).
std::optional<Plan> parse(std::string_view bytes) {
  if (!bytes.starts_with(kHeader)) return std::nullopt;
  bytes.remove_prefix(kHeader.size());
  const auto newline = bytes.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  std::size_t count = 0;
  for (const char c : bytes.substr(0, newline)) {
    if (c < '0' || c > '9' || count > kJournalLimit) return std::nullopt;
    count = count * 10 + static_cast<std::size_t>(c - '0');
  }
  bytes.remove_prefix(newline + 1);
  const auto field = [&bytes](std::string& into) {
    const auto end = bytes.find('\0');
    if (end == std::string_view::npos) return false;
    into.assign(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
    return !into.empty() && into.front() == '/';
  };
  Plan plan;
  plan.moves.reserve(std::min(count, bytes.size() / 4));
  for (std::size_t i = 0; i < count; ++i) {
    std::pair<std::string, std::string> move;
    if (!field(move.first) || !field(move.second)) return std::nullopt;
    plan.moves.push_back(std::move(move));
  }
  if (bytes.empty() || bytes.front() != kEndOfPlan) return std::nullopt;
  plan.progress.assign(bytes.substr(1));
  return plan;
}

// A visible name for a file a roll-back left under a hidden temporary name:
// "<old name> (recovered)", numbered when taken. Folders and files alike keep
// the whole old name in front, so nothing is read into an extension.
void giveVisibleName(const std::string& hidden, const std::string& oldPath, RenameFileOperations& files) {
  const std::string base = oldPath + " (recovered)";
  for (int n = 1; n < 1000; ++n) {
    const std::string candidate = n == 1 ? base : base + " " + std::to_string(n);
    const auto error = files.move(FileURL::path(hidden), FileURL::path(candidate));
    if (!error) {
      Log::file().warning("A file of an interrupted batch rename that could not get its old name back was named "
                          "\"<name> (recovered)\"");
      return;
    }
    if (error != std::errc::file_exists) {
      Log::file().error("Cannot give a file of an interrupted batch rename a visible name", std::system_error(error));
      return;
    }
  }
}

// Appends marks to a journal; false when they could not be written.
bool appendMarks(int fd, std::string_view marks) {
  if (writeAll(fd, marks)) return true;
  Log::file().error("Cannot write to a rename journal", std::system_error(errno, std::generic_category()));
  return false;
}

// Rolls back the moves of a journal, writing each reversal to the journal (fd)
// as it goes, so that a start killed halfway leaves a journal that says what
// is still to undo. False when a mark could not be written: the roll-back
// stops there, as if killed, and the journal is left for the next start.
bool rollBack(const Plan& plan, int fd, RenameFileOperations& files, RenameRecoveryReport& report) {
  const auto& moves = plan.moves;
  std::vector<std::size_t> made;
  std::size_t next = 0;
  bool rollingBack = false;
  for (const char mark : plan.progress) {
    if (mark == '+' && next < moves.size()) {
      made.push_back(next++);
      rollingBack = false;
    } else if ((mark == '-' || mark == 's') && !made.empty()) {
      made.pop_back();
      rollingBack = true;
    } else if (mark == kRollBackBegun) {
      rollingBack = true;
    }
  }
  // The process may have been killed between a move and its mark: the one
  // move in flight, the next one or (once a move failed, which leaves no mark)
  // the reversal of the last one made, is judged by the disk. Before a move
  // its source is there and its destination free (a move never replaces);
  // after it, the reverse. Once a roll-back has begun only a reversal can be
  // in flight: every move it reverses was the last one standing, so the name
  // it goes back to is free, and the disk tells whether it went.
  const auto done = [&files](const std::pair<std::string, std::string>& move) {
    return !files.exists(FileURL::path(move.first)) && files.exists(FileURL::path(move.second));
  };
  // What the disk said is written down before anything moves, so a start
  // killed during this roll-back does not have to judge that move again with
  // the disk changed under it.
  std::string judged;
  if (!rollingBack && next < moves.size() && done(moves[next])) {
    made.push_back(next);
    judged.push_back('+');
  } else if (!made.empty() && !done(moves[made.back()])) {
    made.pop_back();
    judged.push_back('-');
  }
  judged.push_back(kRollBackBegun);
  if (!appendMarks(fd, judged)) return false;

  const auto isTemporary = [](const std::string& path) {
    return FileURL::path(path).lastPathComponent().starts_with(kRenameTemporaryPrefix);
  };
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    const auto& [from, to] = moves[*it];
    const auto error = files.move(FileURL::path(to), FileURL::path(from));
    if (!error) {
      ++report.movedBack;
      if (!appendMarks(fd, "-")) return false;
      continue;
    }
    Log::file().error("Cannot move a file of an interrupted batch rename back", std::system_error(error));
    if (!isTemporary(to)) ++report.stranded;  // under a visible name, which the user sees
    if (!appendMarks(fd, "s")) return false;
  }
  // Whatever is still under a hidden temporary name (its old name taken, or
  // the disk changed since the kill so that a move was misjudged) goes back
  // to its old name or, when that is taken, beside it under a visible one.
  for (const auto& [from, to] : moves) {
    if (!isTemporary(to) || !files.exists(FileURL::path(to))) continue;
    if (!files.move(FileURL::path(to), FileURL::path(from))) {
      ++report.movedBack;
      continue;
    }
    ++report.stranded;
    giveVisibleName(to, from, files);
  }
  return true;
}

}  // namespace

RenameJournal RenameJournal::inContainer(const FileURL& container) {
  return RenameJournal(container.appending("state", true).appending("renames", true));
}

RenameJournal::Writer::Writer(const RenameJournal& journal,
                              const std::vector<std::pair<std::string, std::string>>& moves) noexcept {
  try {
    createDirectories(journal.folder().path());
    const std::string stem = (fs::path(journal.folder().path()) / UUID::random().string()).string();
    const std::string writing = stem + std::string(kWritingExtension);
    fd_ = ::open(writing.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "Cannot create a rename journal");
    path_ = writing;
    // Held until the file is closed: recovery leaves a locked journal alone.
    if (::flock(fd_, LOCK_EX) != 0) throw std::system_error(errno, std::generic_category(), "Cannot lock a journal");
    std::string bytes(kHeader);
    bytes += std::to_string(moves.size());
    bytes.push_back('\n');
    std::size_t size = bytes.size() + 1;
    for (const auto& [from, to] : moves) size += from.size() + to.size() + 2;
    bytes.reserve(size);
    for (const auto& [from, to] : moves) {
      bytes += from;
      bytes.push_back('\0');
      bytes += to;
      bytes.push_back('\0');
    }
    bytes.push_back(kEndOfPlan);
    if (!writeAll(fd_, bytes)) throw std::system_error(errno, std::generic_category(), "Cannot write a journal");
    // A kill leaves the page cache, so the journal survives it as written.
    // Where a file will lie under a hidden temporary name, the plan is also
    // on the disk before the first move, so that not even a power cut hides
    // it for good; plain renames leave only visible names whatever happens,
    // and spare a batch the wait for the disk.
    bool hides = false;
    for (const auto& move : moves) {
      const std::string_view to = move.second;
      hides = hides || to.substr(to.rfind('/') + 1).starts_with(kRenameTemporaryPrefix);
    }
    if (hides && ::fdatasync(fd_) != 0) {
      throw std::system_error(errno, std::generic_category(), "Cannot flush a journal");
    }
    const std::string final = stem + std::string(kExtension);
    if (::rename(writing.c_str(), final.c_str()) != 0) {
      throw std::system_error(errno, std::generic_category(), "Cannot name a journal");
    }
    path_ = final;
  } catch (const std::exception& error) {
    Log::file().error("A batch rename runs without its journal", error);
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
    fd_ = -1;
    path_.clear();
  }
}

RenameJournal::Writer::~Writer() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
}

void RenameJournal::Writer::mark(char kind) noexcept {
  if (fd_ < 0) return;
  if (!writeAll(fd_, std::string_view(&kind, 1))) {
    Log::file().error("Cannot write to a rename journal; it is dropped");
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
  }
}

RenameRecoveryReport recoverInterruptedRenames(const RenameJournal& journal, RenameFileOperations& files) {
  RenameRecoveryReport report;
  std::error_code error;
  fs::directory_iterator entries(journal.folder().path(), error);
  if (error) return report;
  std::vector<fs::path> paths;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const std::string name = entries->path().filename().string();
    if (name.ends_with(kExtension) || name.ends_with(kWritingExtension)) paths.push_back(entries->path());
  }
  for (const auto& path : paths) {
    try {
      const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      // A batch that still runs holds its journal.
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        continue;
      }
      std::optional<Plan> plan;
      try {
        plan = parse(readWholeFile(path, kJournalLimit));
      } catch (const std::exception& readError) {
        Log::file().error("Cannot read a rename journal", readError);
        ::close(fd);
        continue;
      }
      if (plan) {
        if (!rollBack(*plan, fd, files, report)) {
          // Left as a kill would leave it; the next start goes on from there.
          ::close(fd);
          continue;
        }
        ++report.journals;
      }
      ::unlink(path.c_str());
      ::close(fd);
    } catch (const std::exception& failure) {
      Log::file().error("Cannot recover an interrupted batch rename", failure);
    }
  }
  if (report.journals > 0) {
    Log::file().info("Rolled back " + std::to_string(report.journals) + " interrupted batch renames (" +
                     std::to_string(report.movedBack) + " moves)");
  }
  return report;
}

}  // namespace palvex
