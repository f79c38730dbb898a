#include "palvex/support/ScratchFolder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "palvex/support/FileSystem.hpp"
#include "palvex/support/ScratchHold.hpp"
#include "palvex/support/ScratchLedger.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "palvex-";
constexpr std::string_view kPendingSuffix = ".new";
constexpr std::size_t kUUIDLength = 36;
// A folder that is still to be locked is younger than this.
constexpr std::chrono::seconds kPendingAge{60};

[[noreturn]] void throwErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// A UUID stamped with the ledger's key: the part of a scratch name after its prefix.
std::string stampedUUID(const ScratchLedger& ledger) {
  return ledger.newScratchName().substr(ScratchLedger::temporaryPrefix.size());
}

// Renames the locked folder to its name; a name in use is not replaced.
int moveIntoPlace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // Without RENAME_NOREPLACE: the name is a fresh random UUID, held by no one.
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::mutex gStampMutex;
std::optional<FileURL> gStampContainer;

ScratchLedger stampingLedger() {
  std::lock_guard lock(gStampMutex);
  return gStampContainer ? ScratchLedger(*gStampContainer) : ScratchLedger::current();
}

}  // namespace

void ScratchFolder::stampWith(std::optional<FileURL> container) {
  std::lock_guard lock(gStampMutex);
  gStampContainer = std::move(container);
}

fs::path ScratchFolder::temporaryFolder() {
  // A relative $TMPDIR would put the folder wherever the program happens to
  // run; only an absolute one is taken.
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base == '/' ? fs::path(base) : fs::path("/tmp");
}

ScratchFolder::ScratchFolder(std::string_view purpose, Stamp stamp) {
  const fs::path base = temporaryFolder();
  // Asked only when stamping: asking makes the container's key, and so the container.
  std::optional<ScratchLedger> ledger;
  if (stamp == Stamp::container) ledger.emplace(stampingLedger());
  for (int attempt = 0;; ++attempt) {
    const std::string id = ledger ? stampedUUID(*ledger) : UUID::random().string();
    const fs::path named = base / (std::string(kPrefix) + std::string(purpose) + "-" + id);
    const fs::path pending = fs::path(named.string() + std::string(kPendingSuffix));
    if (::mkdir(pending.c_str(), 0700) != 0) {
      if (errno == EEXIST && attempt < 8) continue;
      throwErrno(errno, "mkdir " + pending.string());
    }
    UniqueFd lock = ScratchHold::take(pending);
    const int error = lock ? moveIntoPlace(pending, named) : errno;
    if (error != 0) {
      ::rmdir(pending.c_str());
      if (error == EEXIST && attempt < 8) continue;
      throwErrno(error, "cannot make the scratch folder " + named.string());
    }
    path_ = named;
    lock_ = std::move(lock);
    return;
  }
}

// Removed before the lock goes: a sweep never finds the folder unlocked.
ScratchFolder::~ScratchFolder() { removeQuietly(path_); }

std::size_t ScratchFolder::sweepEnded(const ScratchLedger& ledger, const fs::path& folder) {
  std::size_t removed = 0;
  try {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return 0;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
    ::closedir(listing);
    const auto now = std::chrono::system_clock::now();
    for (const std::string& name : names) {
      if (!name.starts_with(kPrefix)) continue;
      const bool pending = name.ends_with(kPendingSuffix);
      const std::string_view stem =
          std::string_view(name).substr(0, name.size() - (pending ? kPendingSuffix.size() : 0));
      if (stem.size() < kPrefix.size() + kUUIDLength + 2 || stem[stem.size() - kUUIDLength - 1] != '-') continue;
      const std::string_view id = stem.substr(stem.size() - kUUIDLength);
      if (!ledger.isOwnScratchName(std::string(ScratchLedger::temporaryPrefix) + std::string(id))) continue;
      const fs::path path = folder / name;
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
      if (pending && now - std::chrono::system_clock::from_time_t(info.st_mtime) < kPendingAge) continue;
      // Held while it goes, so that nobody takes it meanwhile.
      const UniqueFd lock = ScratchHold::take(path);
      if (!lock) continue;  // its run lives
      removeQuietly(path);
      if (::lstat(path.c_str(), &info) != 0) ++removed;
    }
  } catch (const std::exception&) {
  }
  return removed;
}

}  // namespace palvex
