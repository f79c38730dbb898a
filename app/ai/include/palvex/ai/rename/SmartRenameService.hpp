#pragma once

// Asks a language model for new names for a batch of files: describes every
// file (AIContentExtractor), sends one request with a fixed system prompt, a
// numbered list of the files' facts and up to maxAttachmentsPerRequest
// preview pictures, reads the list of names from the reply, checks there is
// one per file, and cleans each with RenameSanitizer (falling back to the
// file's current base name when a suggestion is unusable).
//
// A value holding its provider; suggest() blocks its caller (a worker) while
// files are read and the request runs.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/ai/content/AIContentExtractor.hpp"
#include "palvex/ai/content/AIFileDescriptor.hpp"
#include "palvex/ai/content/PayloadLimits.hpp"
#include "palvex/ai/rename/SmartRenameServiceError.hpp"
#include "palvex/ai/rename/SmartRenameSuggestion.hpp"
#include "palvex/services/ai/AIProvider.hpp"
#include "palvex/services/ai/AIRequest.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class SmartRenameService {
 public:
  // The instructions every request carries.
  static const std::string systemPrompt;
  // The most UTF-8 bytes of the user's requirement that are sent.
  static constexpr std::int64_t requirementMaxBytes = 1024;

  // Without an extractor, one is made with `limits`.
  SmartRenameService(std::shared_ptr<const AIProvider> provider, std::optional<AIContentExtractor> extractor,
                     PayloadLimits limits);

  // One suggestion per URL, in their order; nothing is sent for no URLs.
  // Files are described one after the other. Throws the provider's AIError
  // unchanged, SmartRenameServiceError (no list of names, or not one name per
  // file), or CancellationError once `stop` is requested.
  std::vector<SmartRenameSuggestion> suggest(const std::vector<FileURL>& urls, const std::string& requirement,
                                             const std::string& languageCode, std::stop_token stop = {}) const;

  // The request for these descriptors: the system prompt; a user text of the
  // language line, the requirement line (when the trimmed requirement is not
  // empty; cut to requirementMaxBytes), the numbered facts and excerpts, the
  // order of the attached pictures and the number of names wanted; the first
  // picture of each file while fewer than maxAttachmentsPerRequest are taken;
  // at most max(256, 24 n + 64) tokens; temperature 0.2.
  static AIRequest makeRequest(const std::vector<AIFileDescriptor>& descriptors, const std::string& requirement,
                               const std::string& languageCode, const PayloadLimits& limits);

  // The names in a reply: the JSON from its first "{" to its last "}" whose
  // "names" is an array, else the JSON from its first "[" to its last "]"
  // (or the array inside the object, when that is one). Entries: a string as
  // it is, an object's "name" string, anything else its JSON text. Throws
  // SmartRenameServiceError unparseableResponse when neither gives a list.
  static std::vector<std::string> parseNames(std::string_view reply);

  // "999 B", "1.5 KB", "2.3 MB", "1500.0 GB": decimal units.
  static std::string formatSize(std::int64_t bytes);

 private:
  std::shared_ptr<const AIProvider> provider_;
  AIContentExtractor extractor_;
  PayloadLimits limits_;
};

}  // namespace palvex
