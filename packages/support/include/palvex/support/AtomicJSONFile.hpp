#pragma once

// One JSON document read whole and written whole. Saving replaces the file in
// one step (a reader sees the old or the new document, never half of one);
// loading sets a file that was read but cannot be parsed or decoded aside as
// "<name>.corrupt-<UTC time with '-' for ':'>" and reports it, so the caller
// can go on with its defaults. A file that cannot be read at all (an open or
// read error such as EMFILE or EIO, or one larger than maxJSONDocumentSize)
// is unreadable: it stays where it is and the caller should neither use
// defaults in its place for good nor write over it; the next load tries again.
// A reader that does not own the document (a program that may be older than
// the one writing it) loads it leaving a bad file where it is.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "palvex/support/Date.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

// The largest document that is read (8 MiB, far beyond any real one). A larger
// file is unreadable and left in place: reading it would hold its reader (the
// file manager's main thread, for one) for seconds and take memory many times
// its size.
inline constexpr std::size_t maxJSONDocumentSize = std::size_t{8} << 20;

template <typename Document>
struct JSONLoadResult {
  enum class Kind { loaded, corrupt, missing, unreadable };
  Kind kind = Kind::missing;
  std::optional<Document> document;   // set when loaded
  std::optional<FileURL> backupURL;   // corrupt: where the bad file went (none when it was not moved)
  std::string underlying;             // corrupt or unreadable: the read or decode error text

  bool isLoaded() const { return kind == Kind::loaded; }
  bool isCorrupt() const { return kind == Kind::corrupt; }
  bool isMissing() const { return kind == Kind::missing; }
  // The file is there but could not be read; it is left as it is.
  bool isUnreadable() const { return kind == Kind::unreadable; }
  Document valueOr(Document fallback) const { return document ? *document : std::move(fallback); }
};

// The non-template half: reading, setting aside and writing raw JSON.
class JSONDocumentFile {
 public:
  enum class Outcome { loaded, corrupt, missing, unreadable };
  struct Loaded {
    Outcome outcome = Outcome::missing;
    std::optional<FileURL> backupURL;
    std::string underlying;
  };

  JSONDocumentFile(FileURL url, Log log, std::function<Date()> now);

  const FileURL& url() const { return url_; }

  // Reads and parses the file and hands the JSON to `decode`. When parsing
  // or `decode` throws, the file that was read is set aside and the failure
  // logged; only that file: when the path names another one by then (a save
  // replaced it meanwhile), nothing is moved and the new file is read instead,
  // once; if that one is replaced too, the outcome is unreadable. When the
  // file cannot be opened or read, or is larger than maxJSONDocumentSize, the
  // outcome is unreadable: logged ("Could not read <name>; left in place") and
  // nothing moved. Before reading, the temporary files of saves of this
  // document that were killed midway, older than a minute by `now`, are
  // removed (see removeStaleTemporaries). Never throws.
  Loaded load(const std::function<void(const Json&)>& decode) const noexcept;
  // The same, but a file that cannot be parsed or decoded stays where it is
  // (logged as "Unreadable JSON at <name>; left in place"); the outcome is
  // corrupt without a backup. Never throws.
  Loaded loadLeavingCorrupt(const std::function<void(const Json&)>& decode) const noexcept;

  // Creates the parent folders (0700), renders the JSON (pretty, sorted keys)
  // and replaces the file atomically. Throws the failing step's error;
  // nothing is written when rendering fails (e.g. a string that is not UTF-8).
  void save(const Json& json) const;

  // "<name>.corrupt-2025-01-31T08-05-09Z" beside the file, for the given time.
  FileURL backupURL(Date at) const;

 private:
  enum class SetAside { moved, failed, replaced };

  Loaded loadWith(const std::function<void(const Json&)>& decode, bool setAsideCorrupt) const noexcept;
  SetAside setAside(const FileIdentity& read, const FileURL& backup) const noexcept;

  FileURL url_;
  Log log_;
  std::function<Date()> now_;
};

template <typename Document>
class AtomicJSONFile {
 public:
  AtomicJSONFile(FileURL url, Log log, std::function<Date()> now = [] { return std::chrono::system_clock::now(); })
      : file_(std::move(url), std::move(log), std::move(now)) {}

  const FileURL& url() const { return file_.url(); }

  JSONLoadResult<Document> load() const { return loadDocument(true); }

  // For readers that do not own the document: a file that cannot be parsed or
  // decoded is reported as corrupt (with no backupURL) and left untouched.
  JSONLoadResult<Document> loadLeavingCorrupt() const { return loadDocument(false); }

  void save(const Document& document) const {
    const Json json = document;
    file_.save(json);
  }

 private:
  JSONLoadResult<Document> loadDocument(bool setAside) const {
    JSONLoadResult<Document> result;
    try {
      std::optional<Document> decoded;
      auto decode = [&](const Json& json) { decoded.emplace(json.template get<Document>()); };
      auto loaded = setAside ? file_.load(decode) : file_.loadLeavingCorrupt(decode);
      switch (loaded.outcome) {
        case JSONDocumentFile::Outcome::loaded:
          result.kind = JSONLoadResult<Document>::Kind::loaded;
          result.document = std::move(decoded);
          break;
        case JSONDocumentFile::Outcome::corrupt:
          result.kind = JSONLoadResult<Document>::Kind::corrupt;
          result.backupURL = std::move(loaded.backupURL);
          result.underlying = std::move(loaded.underlying);
          break;
        case JSONDocumentFile::Outcome::missing:
          result.kind = JSONLoadResult<Document>::Kind::missing;
          break;
        case JSONDocumentFile::Outcome::unreadable:
          result.kind = JSONLoadResult<Document>::Kind::unreadable;
          result.underlying = std::move(loaded.underlying);
          break;
      }
    } catch (...) {
      // Only a failed allocation gets here; the document is left for the next load.
      result = JSONLoadResult<Document>{};
      result.kind = JSONLoadResult<Document>::Kind::unreadable;
    }
    return result;
  }

  JSONDocumentFile file_;
};

}  // namespace palvex
