#pragma once

// The facts about one file that the AI services send: name, kind, size, date,
// a short text excerpt, a few named facts ("pixels", "pages", "duration",
// "title", "artist", "album") and at most one preview picture. A plain value,
// made by AIContentExtractor.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/services/ai/AIRequest.hpp"
#include "palvex/support/Date.hpp"

namespace palvex {

struct AIFileDescriptor {
  // In this order; the raw value is the kind's word in a request.
  enum class Kind { image, pdf, text, video, audio, other };

  // "image", "pdf", "text", "video", "audio", "other".
  static std::string_view rawValue(Kind kind);
  // Exactly one of the six raw values, else none.
  static std::optional<Kind> kindFromRawValue(std::string_view text);

  // The last path component, extension included, as valid UTF-8 (bytes that
  // are not UTF-8 read as U+FFFD).
  std::string fileName;
  Kind kind = Kind::other;
  std::int64_t sizeBytes = 0;  // 0 when it cannot be read
  std::optional<Date> modifiedAt;
  std::optional<std::string> textExcerpt;
  std::map<std::string, std::string> metadata;
  std::vector<AIRequest::Attachment> attachments;  // at most one

  bool operator==(const AIFileDescriptor&) const = default;
};

}  // namespace palvex
