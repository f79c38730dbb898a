#pragma once

// The memory of what hide all hid, so that unhide all shows exactly those
// items again: the document "state/hidden-files.json" in the container.
//
// {"schemaVersion": 1, "directories": {"<folder path>": [
//   {"path": "<item path>", "resourceIdentifier": "<base64>", "hiddenAt": "<ISO-8601>"}, ...]}}
//
// Both keys of the document and "path" and "hiddenAt" of a record are
// required; a document that lacks one, or fails to decode otherwise, is set
// aside as corrupt and reads as empty. The identity ("resourceIdentifier") is
// the item's device, inode number and birth time (HiddenFileOperations::
// identifier), so an item renamed inside its folder is found again; an item
// without one leaves the key out.
//
// Hide all and unhide all change the document in one load-change-save cycle
// each. A cycle holds lock() throughout, an exclusive flock on
// "state/hidden-files.lock" beside the document, so cycles of different
// threads or processes never lose each other's records.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "palvex/support/AtomicJSONFile.hpp"
#include "palvex/support/Base64.hpp"
#include "palvex/support/Date.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/Json.hpp"

namespace palvex {

struct HiddenFileRecord {
  std::string path;                          // absolute path of the item when it was hidden
  std::optional<Bytes> resourceIdentifier;  // the item's identity bytes
  Date hiddenAt;

  bool operator==(const HiddenFileRecord&) const = default;
};

struct HiddenFileRecords {
  static constexpr std::int64_t currentSchemaVersion = 1;
  std::int64_t schemaVersion = currentSchemaVersion;
  // Folder path (no trailing "/") → its records in the order the items were hidden.
  std::map<std::string, std::vector<HiddenFileRecord>> directories;

  bool operator==(const HiddenFileRecords&) const = default;
};

void to_json(Json& json, const HiddenFileRecord& record);
void from_json(const Json& json, HiddenFileRecord& record);
void to_json(Json& json, const HiddenFileRecords& records);
void from_json(const Json& json, HiddenFileRecords& records);

class HiddenFileRecordStore {
 public:
  // The document "state/hidden-files.json" of the container; corrupt-file
  // reports go to the log category "file". Touches no file.
  explicit HiddenFileRecordStore(const FileURL& container);

  const FileURL& url() const { return file_.url(); }

  // Holds the store's exclusive lock for its lifetime.
  class Lock {
   public:
    ~Lock();
    Lock(Lock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;

   private:
    friend class HiddenFileRecordStore;
    explicit Lock(int fd) : fd_(fd) {}
    int fd_;
  };
  // Blocks until no other cycle holds the lock (creating the "state" folder
  // and the lock file when needed). Throws std::system_error when the lock
  // file cannot be opened or locked.
  Lock lock() const;

  // The stored records; an empty document (schema version 1) when the file is
  // missing or corrupt (a corrupt one is set aside). Never throws.
  HiddenFileRecords load() const;
  // Writes the document atomically, creating "state"; throws the write error
  // and then leaves the previous document as it was.
  void save(const HiddenFileRecords& records) const;

 private:
  AtomicJSONFile<HiddenFileRecords> file_;
  FileURL lockURL_;
};

}  // namespace palvex
