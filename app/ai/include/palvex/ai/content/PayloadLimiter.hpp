#pragma once

// Cuts what is sent about a file to its limits: text to a byte budget at a
// character boundary, pictures to JPEG attachments that fit a byte budget,
// re-encoded smaller step by step when they do not.
//
// Pure functions without state, for any thread; the picture functions block
// while they decode and encode (call them on a worker). Nothing is written to
// disk and nothing is logged.
//
// The shrink rule: the first encoding uses the given quality and pixel size;
// while the result is over the budget and fewer than six re-encodings were
// made, the quality drops by 0.15 while it is above 0.35, after that the size
// drops to three quarters (integer arithmetic, never below 256). Each
// re-encoding starts again from the source, never from the last JPEG. So at
// most seven encodings are made; with the standard limits: quality 0.6, 0.45
// and 0.3 at 1024 pixels, then 768, 576, 432 and 324 pixels at 0.3.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "palvex/ai/content/PayloadLimiterError.hpp"
#include "palvex/ai/content/PayloadLimits.hpp"
#include "palvex/media/Picture.hpp"
#include "palvex/services/ai/AIRequest.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::PayloadLimiter {

// The longest prefix of whole characters (grapheme clusters) of `text` whose
// UTF-8 form fits in `maxBytes`; the text itself when it fits; empty for a
// budget of 0 or less. No marker is added.
std::string limitText(std::string_view text, std::int64_t maxBytes);

// A JPEG thumbnail of the picture file `source`: upright, longer side at most
// `maxPixelSize`, shrunk while read. Throws PayloadLimiterError:
// unreadableImage when the file is no picture we read, cannotFit when the
// last encoding is still over `maxBytes`.
AIRequest::Attachment attachment(const FileURL& source, std::int64_t maxPixelSize, double quality,
                                 std::int64_t maxBytes);

// The file's thumbnail within limits.imageMaxPixelSize, limits.imageQuality
// and limits.imageMaxBytes. Throws as attachment() does.
AIRequest::Attachment imageAttachment(const FileURL& source, const PayloadLimits& limits);

// A decoded picture (a PDF page, a video frame) as a JPEG attachment: redrawn
// smaller when its longer side is over the pixel size (halves rounded away
// from zero, each side at least 1 pixel). The budget is `maxBytes` when given,
// else limits.imageMaxBytes. Throws PayloadLimiterError, or ImageServiceError
// when the redraw fails.
AIRequest::Attachment imageAttachment(const Picture& picture, const PayloadLimits& limits,
                                      std::optional<std::int64_t> maxBytes = std::nullopt);

// The shrink rule above over any encoder: `encode(pixelSize, quality)` gives
// one JPEG made from the source at those values. Returns the first encoding
// within `maxBytes`; throws cannotFit with the last encoding's size, or what
// `encode` throws.
using Encoder = std::function<Bytes(std::int64_t pixelSize, double quality)>;
AIRequest::Attachment shrinkToFit(const Encoder& encode, std::int64_t maxPixelSize, double quality,
                                  std::int64_t maxBytes);

}  // namespace palvex::PayloadLimiter
