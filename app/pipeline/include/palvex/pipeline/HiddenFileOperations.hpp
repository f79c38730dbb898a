#pragma once

// Hide all and unhide all for the direct items of one folder.
//
// On Linux an item is hidden when its name begins with "." or is listed in
// the folder's ".hidden" file (one name per line), which file managers read.
// Hiding adds the name to ".hidden" and changes no name; showing removes it.
// Hide all records each item it hid (HiddenFileRecordStore), and unhide all
// shows only recorded items, found at their recorded path or, after a rename
// inside the folder, by their identity (device, inode and birth time).
//
// Both operations hold the store's lock from loading the records to saving
// them, so a hide all and an unhide all running at the same time, even in two
// processes, never lose each other's records. They run on the request's
// thread and touch the disk.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <vector>

#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/pipeline/HiddenFileRecordStore.hpp"
#include "palvex/support/Base64.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::HiddenFileOperations {

// Why a hidden flag could not be changed; what() is the user's text.
class HiddenFlagError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Summary {
  std::vector<FileURL> processed;       // items whose flag changed, in processing order
  std::vector<ActionFailure> failures;  // items whose flag could not be changed
};

// Sets (true) or clears (false) an item's hidden flag; throws on failure.
using Setter = std::function<void(const FileURL& item, bool hidden)>;

// Told the number of items decided so far and how many there are to decide.
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

// Every visible direct item of the folder that is not protected gets hidden
// and recorded (replacing an older record of the same path). A folder that
// cannot be listed throws its error before anything changed; a setter failure
// or a name that cannot be recorded (not UTF-8) fails that item; a save error
// is thrown after the flags changed. A folder whose own path is not UTF-8
// throws ExecutionError::invalidName before anything changed.
//
// Without a setter the folder's ".hidden" is read once and written once, after
// every item was decided, so the work grows with the number of items alone.
// The stop token is checked between items: a stop before that one write throws
// CancellationError and changes nothing (with a setter, the items already set
// stay set and are recorded, then it throws).
Summary hideAll(const FileURL& folder, const HiddenFileRecordStore& store, const Setter& setter = {},
                std::stop_token stop = {}, const Progress& progress = {});

// Shows again every recorded item of the folder that is still hidden; records
// whose item is gone or already visible are dropped silently, records whose
// item could not be shown are kept and fail. A folder that cannot be listed
// counts as empty. Throws the save error, and CancellationError as hideAll
// does (".hidden" read once and written once in the same way).
Summary unhideAll(const FileURL& folder, const HiddenFileRecordStore& store, const Setter& setter = {},
                  std::stop_token stop = {}, const Progress& progress = {});

// The folder's direct entries, hidden ones included, in natural order
// (stable). Throws std::filesystem::filesystem_error when it cannot be listed.
std::vector<FileURL> children(const FileURL& folder);

// Names never hidden: ".DS_Store", ".localized", ".Trashes",
// ".Spotlight-V100", ".fseventsd", ".TemporaryItems", "Icon\r", and every name
// beginning with ".".
bool isProtected(const FileURL& url);

// True when the name begins with "." or is listed in the folder's ".hidden";
// a ".hidden" that cannot be read lists nothing.
bool isHidden(const FileURL& url);

// Adds the name to, or removes it from, the folder's ".hidden" (replaced in
// one step; removed when no name is left). Throws HiddenFlagError for a name
// that cannot be listed (a line break in it) or that stays hidden by its
// leading "."; std::filesystem::filesystem_error when ".hidden" cannot be
// read or written.
void setHidden(bool hidden, const FileURL& url);

// The item's identity: device and inode number (8 bytes each), birth time
// seconds (8) and nanoseconds (4), little-endian, not following a final link;
// none when the item cannot be examined.
std::optional<Bytes> identifier(const FileURL& url);

// True when both `identity` and the item's identity exist and are equal.
bool matchesIdentifier(const FileURL& url, const std::optional<Bytes>& identity);

}  // namespace palvex::HiddenFileOperations
