// A name an AI service suggested, cleaned for a file: the first input line is
// the file's current name, the rest is the suggestion. What is kept is a
// valid name without a slash, invisible formatting or a control character,
// and fits 255 bytes together with the current extension.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.hpp"
#include "palvex/services/ai/RenameSanitizer.hpp"
#include "palvex/support/FileNameValidator.hpp"
#include "palvex/support/Text.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text(data, size);
  const auto cut = input.find('\n');
  const std::string_view original =
      cut == std::string_view::npos ? std::string_view("IMG_1.jpg") : input.substr(0, cut);
  const std::string_view suggestion = cut == std::string_view::npos ? input : input.substr(cut + 1);
  const RenameSanitizer::Result result = RenameSanitizer::sanitize(suggestion, original);
  if (result.isFallback) {
    fuzz::check(result.baseName == RenameSanitizer::deletingPathExtension(original),
                "the fallback is the current base");
    return 0;
  }
  fuzz::check(!result.baseName.empty(), "a kept name is not empty");
  fuzz::check(FileNameValidator::isValid(result.baseName), "a kept name is valid");
  fuzz::check(result.baseName.find('/') == std::string::npos, "a kept name holds no slash");
  fuzz::check(withoutInvisibleFormatting(result.baseName) == result.baseName, "a kept name shows as it is");
  const std::string_view extension = RenameSanitizer::pathExtension(original);
  fuzz::check(result.baseName.size() + (extension.empty() ? 0 : extension.size() + 1) <= FileNameValidator::maxBytes,
              "the name and the extension fit");
  return 0;
}
