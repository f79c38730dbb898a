#pragma once

// Reduces one file to the facts the AI services send about it
// (AIFileDescriptor), within a PayloadLimits value:
// - every file: name, kind (by its extension, through the type table), size
//   and modification date;
// - pictures: a JPEG thumbnail and "pixels";
// - text files: an excerpt of the first textMaxBytes bytes;
// - PDFs: "pages", "title" and an excerpt of the first pages' text, or the
//   first page as a picture when they hold no text;
// - video: "duration", "pixels" and a poster frame a tenth of the way in;
// - audio: "duration", "title", "artist" and "album".
//
// Only regular files are read (a FIFO or device named like a document gives
// nothing beyond name, kind, size and date, and never blocks), audio and video
// are read under a time limit, PDFs only in the PDF helper. Each fact that
// cannot be read is left out: a damaged file loses its own facts and nothing
// else. Nothing is logged.
//
// Threads: describe() blocks its caller (a worker) while it reads; any number
// may run at once.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "palvex/ai/content/AIFileDescriptor.hpp"
#include "palvex/ai/content/PayloadLimits.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class AIContentExtractor {
 public:
  explicit AIContentExtractor(PayloadLimits limits) : limits_(limits) {}

  const PayloadLimits& limits() const { return limits_; }

  // The facts of `url`, for any URL (a missing file gives its name, its kind
  // by extension, size 0 and no date). Throws only CancellationError, once
  // `stop` is requested (reading stops at once).
  AIFileDescriptor describe(const FileURL& url, std::stop_token stop = {}) const;

  // The kind of the file by its extension (no disk access).
  static AIFileDescriptor::Kind kind(const FileURL& url);

  // The first `maxBytes` bytes of a regular file as UTF-8 (bad sequences as
  // U+FFFD), cut at a character boundary within `maxBytes`; none when the file
  // is not a regular file, cannot be read or is empty. Never blocks on a FIFO.
  static std::optional<std::string> textExcerpt(const FileURL& url, std::int64_t maxBytes);

 private:
  PayloadLimits limits_;
};

}  // namespace palvex
