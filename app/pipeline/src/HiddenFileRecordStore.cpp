/*
 * Keeps the records of hidden items as JSON in the container's state folder, with a lock file
 * beside it. hideAll and unhideAll take lock() first, then load(), change the records in memory
 * and save(), holding the lock until they return. load() and save() do not call lock() themselves,
 * so a caller that skips it can overwrite another's changes.
 */
#include "palvex/pipeline/HiddenFileRecordStore.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "palvex/support/FileSystem.hpp"

namespace palvex {

void to_json(Json& json, const HiddenFileRecord& record) {
  json = Json::object();
  json["path"] = record.path;
  if (record.resourceIdentifier) json["resourceIdentifier"] = base64Encode(*record.resourceIdentifier);
  json["hiddenAt"] = record.hiddenAt;
}

void from_json(const Json& json, HiddenFileRecord& record) {
  record.path = requireValue<std::string>(json, "path");
  record.hiddenAt = requireValue<Date>(json, "hiddenAt");
  record.resourceIdentifier.reset();
  // A missing identifier is valid: unhideAll then matches the record by path alone. Text that does
  // not decode throws instead of passing as missing.
  if (const auto text = optionalValue<std::string>(json, "resourceIdentifier")) {
    record.resourceIdentifier = base64Decode(*text);
    if (!record.resourceIdentifier) throw DecodingError("Bad value for key \"resourceIdentifier\".");
  }
}

void to_json(Json& json, const HiddenFileRecords& records) {
  json = Json::object();
  json["schemaVersion"] = records.schemaVersion;
  Json directories = Json::object();
  for (const auto& [folder, list] : records.directories) directories[folder] = list;
  json["directories"] = std::move(directories);
}

void from_json(const Json& json, HiddenFileRecords& records) {
  records.schemaVersion = requireInteger(json, "schemaVersion");
  const Json& directories = requireMember(json, "directories");
  requireObject(directories);
  records.directories.clear();
  for (const auto& [folder, list] : directories.items()) {
    records.directories[folder] = list.get<std::vector<HiddenFileRecord>>();
  }
}

HiddenFileRecordStore::HiddenFileRecordStore(const FileURL& container)
    : file_(container.appending("state", true).appending("hidden-files.json"), Log::file()),
      lockURL_(container.appending("state", true).appending("hidden-files.lock")) {}

HiddenFileRecordStore::Lock::~Lock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

// Waits until the current holder lets go. Each call opens the file anew and flock belongs to that
// opening, so a thread calling this again while holding a Lock waits forever.
HiddenFileRecordStore::Lock HiddenFileRecordStore::lock() const {
  createDirectories(std::filesystem::path(lockURL_.path()).parent_path());
  const int fd = ::open(lockURL_.path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot open " + lockURL_.path());
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // Saved first, since close may overwrite errno.
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category(), "Cannot lock " + lockURL_.path());
  }
  return Lock(fd);
}

// Without a stored value the caller starts from empty records.
HiddenFileRecords HiddenFileRecordStore::load() const { return file_.load().valueOr(HiddenFileRecords{}); }

void HiddenFileRecordStore::save(const HiddenFileRecords& records) const { file_.save(records); }

}  // namespace palvex
