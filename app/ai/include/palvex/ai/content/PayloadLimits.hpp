#pragma once

// The bounds of everything the AI services send about files: how long a text
// excerpt may be, how large a preview picture may be and how many go in one
// request. A plain value; `standard` is the record the application uses.

#include <cstdint>

namespace palvex {

struct PayloadLimits {
  // Longer side of every picture sent (thumbnail, PDF first page, video poster), in pixels.
  std::int64_t imageMaxPixelSize = 1024;
  // JPEG quality (0...1) of a picture's first encoding.
  double imageQuality = 0.6;
  // Bytes a picture's or a PDF first page's JPEG may take.
  std::int64_t imageMaxBytes = 400'000;
  // Bytes a video poster's JPEG may take.
  std::int64_t posterMaxBytes = 300'000;
  // UTF-8 bytes of a text file's excerpt.
  std::int64_t textMaxBytes = 4096;
  // Leading PDF pages whose text is read.
  std::int64_t pdfMaxPages = 3;
  // UTF-8 bytes of a PDF's excerpt.
  std::int64_t pdfTextMaxBytes = 4096;
  // Pictures in one request.
  std::int64_t maxAttachmentsPerRequest = 12;

  static const PayloadLimits standard;

  bool operator==(const PayloadLimits&) const = default;
};

inline constexpr PayloadLimits PayloadLimits::standard{};

}  // namespace palvex
