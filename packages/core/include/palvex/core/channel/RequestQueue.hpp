#pragma once

// The file queue in the shared container through which requests travel from
// the extension to the application, and in which results are recorded:
//   requests/<UUID>.json   written by enqueue (atomically)
//   processed/<UUID>.json  moved there by claim, which is what makes a
//                          request run at most once
//   results/<UUID>.json    written by store
// Every operation is a synchronous file-system call; nothing is cached.
// Request files are accepted only when they are regular files (not links)
// owned by the queue's user, of at most maxRequestSize bytes.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/support/Date.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

// A queued request with the identifier its file is named by. The two differ
// only when a file's inner "id" does not match its name; the file's name is
// what a claim moves and what a result is stored under.
struct QueuedRequest {
  UUID fileID;
  ActionRequest request;

  bool operator==(const QueuedRequest&) const = default;
};

class RequestQueue {
 public:
  // 8 MiB: the largest request file read (some 40,000 selected items). A
  // larger one is removed unread, with a log line, and nothing of it runs.
  static constexpr std::size_t maxRequestSize = 8u << 20;

  // The three folders inside `container`; touches nothing on disk. `owner`
  // is the user whose request files are accepted (default: this process's
  // effective user).
  explicit RequestQueue(const FileURL& container, std::optional<uid_t> owner = std::nullopt);

  const FileURL& requestsDirectory() const { return requestsDirectory_; }
  const FileURL& processedDirectory() const { return processedDirectory_; }
  const FileURL& resultsDirectory() const { return resultsDirectory_; }

  // "requests/<UUID>.json".
  FileURL url(const UUID& id) const;

  // Creates the requests folder (0700) and writes the request atomically,
  // replacing a file of the same name. Throws the folder, encoding
  // (EncodingError) or write error, and EFBIG (std::filesystem::filesystem_error)
  // for a request larger than maxRequestSize; nothing is written then.
  void enqueue(const ActionRequest& request) const;

  // Told of each request file removed unread because it is larger than
  // maxRequestSize, with the identifier it is named by: a click that will
  // never run, which the program reports.
  using OversizedHandler = std::function<void(const UUID& fileID)>;

  // The queued request, or none when its file is missing, unreadable, not
  // acceptable or does not decode (the file is left). An expired request's
  // file, and one larger than maxRequestSize, is removed and none returned;
  // `oversized` is told of the latter. Never throws.
  std::optional<ActionRequest> load(const UUID& id, Date now, const OversizedHandler& oversized = {}) const;

  // The queued requests, oldest first (stable for equal times). Files named
  // "<UUID>.json" that are not acceptable, are too large, do not decode or
  // have expired are removed; one that cannot be opened or read just now (too many open files,
  // an I/O error...) is left for the next call; other ".json" names are
  // removed unread; names not ending in ".json" (such as the writer's
  // temporary files) are left alone. A missing folder gives an empty list and
  // is not created. Never throws.
  std::vector<ActionRequest> pending(Date now) const;
  // The same requests, each with the identifier its file is named by. Only
  // names in the canonical form "<upper-case UUID>.json" that the queue itself
  // writes count as request files; any other ".json" name is removed unread.
  // `oversized` is told of each file removed for its size.
  std::vector<QueuedRequest> queued(Date now, const OversizedHandler& oversized = {}) const;

  // The claimed requests that have no result: "processed/<UUID>.json" files
  // (in the canonical form only, acceptable and decodable) without a
  // "results/<UUID>.json", oldest first. Unreadable ones are skipped and left.
  // Never throws.
  std::vector<QueuedRequest> unfinished() const;

  // Moves "requests/<id>.json" into "processed" without ever replacing a file
  // there; true only for the one caller whose move succeeded. A request file
  // that is a link or belongs to another user is not moved. Never throws.
  bool claim(const ActionRequest& request) const;
  // The same for the file named by `fileID`, whatever "id" it holds.
  bool claim(const UUID& fileID) const;

  // Creates the results folder and writes "results/<requestID>.json"
  // atomically, replacing an older result. Throws the folder or write error.
  void store(const ActionResult& result) const;

  // Removes every item of "processed" and "results" (files and folders alike)
  // whose modification time is more than `olderThanSeconds` before `now`; an
  // item whose time cannot be read counts as infinitely old. Never throws.
  void purge(double olderThanSeconds, Date now) const;

  // Removes the temporary files that writers killed mid-save left in
  // "requests" and "results": regular files of this user named as the atomic
  // writer names them and modified more than a minute before `now` (see
  // removeStaleTemporaries in FileSystem.hpp). For the start of a program that
  // writes into the queue. Never throws.
  void removeStaleTemporaries(Date now) const;

 private:
  FileURL requestsDirectory_;
  FileURL processedDirectory_;
  FileURL resultsDirectory_;
  uid_t owner_;
};

}  // namespace palvex
