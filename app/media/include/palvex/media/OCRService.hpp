#pragma once

// Recognizes the printed text of a picture, one text line of the result per
// recognized line. The picture is read upright (its orientation tag applied)
// and at most at the image service's bitmap limit. Any number of calls may
// run at once on different pictures, each blocking its caller; what the
// recognizer keeps between them is let go by releaseCaches().
//
// Languages come as tags ("en-US", "zh-Hans", ...); each is read with the
// installed recognition model for it, in the order given. Tags without an
// installed model are skipped; none left is OCRServiceError noLanguages.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/media/OCRServiceError.hpp"
#include "palvex/media/Picture.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::OCRService {

struct Result {
  std::string text;            // the lines joined by "\n"; empty when nothing was found
  std::int64_t lineCount = 0;  // how many lines went into text
  bool operator==(const Result&) const = default;
};

// "zh-Hans", "zh-Hant", "en-US", "ja-JP", "ko-KR", in this order.
const std::vector<std::string>& defaultLanguages();

// The name of the recognition model for a language tag ("en-US" -> "eng",
// "zh-Hans" -> "chi_sim", "zh-TW" -> "chi_tra"), installed or not; none for a
// language we have no model name for.
std::optional<std::string> modelName(const std::string& tag);

// The text of the first image of `image`, upright. Throws CancellationError
// when `stop` was requested before recognition starts (a running recognition
// finishes), ImageServiceError unreadable for a file that is no picture of
// ours, and OCRServiceError.
Result recognize(const FileURL& image, const std::vector<std::string>& languages, std::stop_token stop = {});

// The same for a decoded picture (transparent parts read as white paper).
Result recognize(const Picture& picture, const std::vector<std::string>& languages, std::stop_token stop = {});

// Lets go of what the recognizer keeps between calls (its word lists);
// the next recognition loads them again. Nothing when no recognition ran.
// Any thread; recognitions running meanwhile keep what they use.
void releaseCaches();

}  // namespace palvex::OCRService
