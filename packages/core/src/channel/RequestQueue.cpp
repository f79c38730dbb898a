#include "palvex/core/channel/RequestQueue.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>

#include "palvex/support/AppGroup.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExtension = ".json";

bool isAcceptable(const struct stat& info, uid_t owner) { return S_ISREG(info.st_mode) && info.st_uid == owner; }

std::optional<ActionRequest> decodedRequest(const std::string& bytes) {
  try {
    return decodeRequest(bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The file alone: an entry of the shared queue folder is never emptied as a
// folder would be.
void unlinkQuietly(const fs::path& path) { ::unlink(path.c_str()); }

bool isTooLarge(const fs::filesystem_error& error) { return error.code() == std::errc::file_too_large; }

// A request file beyond the cap is never read: it goes, the log says so and
// the handler is told.
void removeOversized(const fs::path& path, const UUID& fileID, const RequestQueue::OversizedHandler& oversized) {
  unlinkQuietly(path);
  Log::ipc().warning("Request file " + path.filename().string() + " is larger than " +
                     std::to_string(RequestQueue::maxRequestSize) + " bytes; removed unread");
  if (!oversized) return;
  try {
    oversized(fileID);
  } catch (const std::exception& error) {
    Log::ipc().error("Reporting an oversized request failed", error);
  }
}

// Names of one folder level, or none when it cannot be listed.
std::optional<std::vector<std::string>> listNames(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    names.push_back(it->path().filename().string());
  }
  return names;
}

// File times reach far beyond what a Date holds (1677 to 2262); one outside
// that range counts as its nearest end.
Date modificationTime(const struct stat& info) {
  using namespace std::chrono;
  const seconds whole(info.st_mtim.tv_sec);
  if (whole < ceil<seconds>(Date::min().time_since_epoch())) return Date::min();
  if (whole >= floor<seconds>(Date::max().time_since_epoch())) return Date::max();
  return Date(duration_cast<Date::duration>(whole) + nanoseconds(info.st_mtim.tv_nsec));
}

}  // namespace

RequestQueue::RequestQueue(const FileURL& container, std::optional<uid_t> owner)
    : requestsDirectory_(AppGroup::url(AppGroup::Directory::requests, container)),
      processedDirectory_(AppGroup::url(AppGroup::Directory::processed, container)),
      resultsDirectory_(AppGroup::url(AppGroup::Directory::results, container)),
      owner_(owner ? *owner : ::geteuid()) {}

FileURL RequestQueue::url(const UUID& id) const {
  return requestsDirectory_.appending(id.string() + std::string(kExtension));
}

void RequestQueue::enqueue(const ActionRequest& request) const {
  createDirectories(requestsDirectory_.path());
  const std::string bytes = encodeRequest(request);
  // The reader would remove it unread.
  if (bytes.size() > maxRequestSize) {
    throw fs::filesystem_error("Cannot write", url(request.id).path(), std::make_error_code(std::errc::file_too_large));
  }
  writeFileAtomically(url(request.id).path(), bytes);
}

std::optional<ActionRequest> RequestQueue::load(const UUID& id, Date now, const OversizedHandler& oversized) const {
  try {
    const fs::path path = url(id).path();
    std::optional<std::string> bytes;
    try {
      bytes = readOwnedRegularFile(path, owner_, maxRequestSize);
    } catch (const fs::filesystem_error& error) {
      if (isTooLarge(error)) removeOversized(path, id, oversized);
      return std::nullopt;
    }
    if (!bytes) return std::nullopt;
    auto request = decodedRequest(*bytes);
    if (!request) return std::nullopt;
    if (request->isExpired(now)) {
      unlinkQuietly(path);
      return std::nullopt;
    }
    return request;
  } catch (...) {
    return std::nullopt;
  }
}

std::vector<ActionRequest> RequestQueue::pending(Date now) const {
  std::vector<ActionRequest> requests;
  try {
    auto entries = queued(now);
    requests.reserve(entries.size());
    for (auto& entry : entries) requests.push_back(std::move(entry.request));
  } catch (...) {
    // Only a failed allocation gets here; what was moved so far is returned.
  }
  return requests;
}

std::vector<QueuedRequest> RequestQueue::queued(Date now, const OversizedHandler& oversized) const {
  std::vector<QueuedRequest> kept;
  try {
    const fs::path folder = requestsDirectory_.path();
    const auto names = listNames(folder);
    if (!names) return {};
    for (const auto& name : *names) {
      if (!name.ends_with(kExtension)) continue;
      const fs::path path = folder / name;
      // Only "<UUID>.json" as the queue writes it can be a request file: a
      // claim moves the file by that name. Anything else is removed unread.
      const std::string_view stem = std::string_view(name).substr(0, name.size() - kExtension.size());
      const auto fileID = UUID::parse(stem);
      if (!fileID || fileID->string() != stem) {
        unlinkQuietly(path);
        continue;
      }
      std::optional<std::string> bytes;
      try {
        bytes = readOwnedRegularFile(path, owner_, maxRequestSize);
      } catch (const fs::filesystem_error& error) {
        // Not read (too many open files, an I/O error...): nothing is known
        // against it, so it stays for the next call. Too large is final.
        if (isTooLarge(error)) removeOversized(path, *fileID, oversized);
        continue;
      }
      std::optional<ActionRequest> request;
      if (bytes) request = decodedRequest(*bytes);
      if (!request || request->isExpired(now)) {
        unlinkQuietly(path);
        continue;
      }
      kept.push_back(QueuedRequest{*fileID, std::move(*request)});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const QueuedRequest& a, const QueuedRequest& b) {
      return a.request.createdAt < b.request.createdAt;
    });
  } catch (...) {
    // Only a failed allocation gets here; what was found so far is returned.
  }
  return kept;
}

std::vector<QueuedRequest> RequestQueue::unfinished() const {
  std::vector<QueuedRequest> found;
  try {
    const fs::path folder = processedDirectory_.path();
    const auto names = listNames(folder);
    if (!names) return {};
    const fs::path results = resultsDirectory_.path();
    for (const auto& name : *names) {
      if (!name.ends_with(kExtension)) continue;
      const std::string_view stem = std::string_view(name).substr(0, name.size() - kExtension.size());
      const auto fileID = UUID::parse(stem);
      if (!fileID || fileID->string() != stem) continue;
      if (pathExists(results / name)) continue;
      std::optional<std::string> bytes;
      try {
        bytes = readOwnedRegularFile(folder / name, owner_);
      } catch (const fs::filesystem_error&) {
        continue;
      }
      if (!bytes) continue;
      auto request = decodedRequest(*bytes);
      if (!request) continue;
      found.push_back(QueuedRequest{*fileID, std::move(*request)});
    }
    std::stable_sort(found.begin(), found.end(), [](const QueuedRequest& a, const QueuedRequest& b) {
      return a.request.createdAt < b.request.createdAt;
    });
  } catch (...) {
    // Only a failed allocation gets here; what was found so far is returned.
  }
  return found;
}

bool RequestQueue::claim(const ActionRequest& request) const { return claim(request.id); }

bool RequestQueue::claim(const UUID& fileID) const {
  try {
    try {
      createDirectories(processedDirectory_.path());
    } catch (const std::exception&) {
      // The move below fails too and says so.
    }
    const fs::path source = url(fileID).path();
    const fs::path destination = processedDirectory_.appending(fileID.string() + std::string(kExtension)).path();
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0 || !isAcceptable(info, owner_)) return false;
    moveWithoutReplacing(source, destination);
    // Whatever was swapped in between the test and the move is not a claim.
    if (::lstat(destination.c_str(), &info) != 0 || !isAcceptable(info, owner_)) return false;
    return true;
  } catch (...) {
    return false;
  }
}

void RequestQueue::store(const ActionResult& result) const {
  createDirectories(resultsDirectory_.path());
  const std::string bytes = encodeResult(result);
  // Results are a record for people and are never read back, so they do not
  // wait for the disk: a request's thread is free the moment its file is in place.
  writeFileAtomically(resultsDirectory_.appending(result.requestID.string() + std::string(kExtension)).path(), bytes,
                      WriteDurability::unsynced);
}

void RequestQueue::purge(double olderThanSeconds, Date now) const {
  for (const FileURL* directory : {&processedDirectory_, &resultsDirectory_}) {
    try {
      const fs::path folder = directory->path();
      const auto names = listNames(folder);
      if (!names) continue;
      for (const auto& name : *names) {
        const fs::path path = folder / name;
        struct stat info {};
        bool old = true;  // a time that cannot be read counts as the distant past
        if (::lstat(path.c_str(), &info) == 0) {
          old = secondsBetween(modificationTime(info), now) > olderThanSeconds;
        }
        if (!old) continue;
        std::error_code error;
        fs::remove_all(path, error);
      }
    } catch (...) {
      // Removal failures are ignored; the next purge tries again.
    }
  }
}

void RequestQueue::removeStaleTemporaries(Date now) const {
  for (const FileURL* directory : {&requestsDirectory_, &resultsDirectory_}) {
    try {
      palvex::removeStaleTemporaries(directory->path(), now);
    } catch (...) {
      // Only a failed allocation gets here; the next start tries again.
    }
  }
}

}  // namespace palvex
