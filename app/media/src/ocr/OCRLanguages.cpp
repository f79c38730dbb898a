// The languages text recognition reads and the recognition model of each.

#include <cctype>

#include "palvex/media/OCRService.hpp"

namespace palvex::OCRService {

namespace {

// Splits at "-" or "_" and lowers the case: "zh-Hant_TW" gives "zh", "hant", "tw". The list starts
// with one empty part, so front() is valid even for an empty tag.
std::vector<std::string> subtags(const std::string& tag) {
  std::vector<std::string> parts(1);
  for (char c : tag) {
    if (c == '-' || c == '_') {
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return parts;
}

// The language is compared with a lower-case first subtag, so entries must be lower case without a
// region.
struct ModelOfLanguage {
  const char* language;
  const char* model;
};

constexpr ModelOfLanguage kModels[] = {
    {"en", "eng"}, {"ja", "jpn"}, {"ko", "kor"}, {"de", "deu"}, {"fr", "fra"}, {"es", "spa"}, {"it", "ita"},
    {"pt", "por"}, {"nl", "nld"}, {"sv", "swe"}, {"da", "dan"}, {"nb", "nor"}, {"no", "nor"}, {"fi", "fin"},
    {"pl", "pol"}, {"cs", "ces"}, {"tr", "tur"}, {"ru", "rus"}, {"uk", "ukr"}, {"el", "ell"}, {"ar", "ara"},
    {"he", "heb"}, {"hi", "hin"}, {"th", "tha"}, {"vi", "vie"},
};

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const std::vector<std::string>& defaultLanguages() {
  static const std::vector<std::string> languages{"zh-Hans", "zh-Hant", "en-US", "ja-JP", "ko-KR"};
  return languages;
}

// Outside Chinese only the first subtag counts: "en-US" and "en_GB" both give "eng". An unlisted
// language gives nullopt.
std::optional<std::string> modelName(const std::string& tag) {
  const std::vector<std::string> parts = subtags(tag);
  const std::string& language = parts.front();
  if (language == "zh") {
    // Chinese needs the later subtags to choose the script: "zh-TW" gives "chi_tra", plain "zh"
    // falls through to "chi_sim".
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (parts[i] == "hant" || parts[i] == "tw" || parts[i] == "hk" || parts[i] == "mo") return "chi_tra";
    }
    return "chi_sim";
  }
  for (const ModelOfLanguage& entry : kModels) {
    if (language == entry.language) return entry.model;
  }
  return std::nullopt;
}

}  // namespace palvex::OCRService
