/*
 * Asks an AI provider for new base names for a batch of files and pairs the answers with the
 * files. suggest drives the work: it describes the files one after another, makeRequest turns the
 * descriptions into a single prompt with preview images, the provider completes it, and parseNames
 * digs the list out of the reply. Position is the sole link between a file and its new name, so
 * the order of the URLs is kept from start to end and a reply of another length is refused. The
 * names then go through RenameSanitizer before they become suggestions.
 */
#include "palvex/ai/rename/SmartRenameService.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "palvex/ai/content/PayloadLimiter.hpp"
#include "palvex/services/ai/RenameSanitizer.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Date.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

// Deeper JSON than this in a reply is refused before it is built: no list of
// names needs it, and rendering it back to text would recurse as deep.
constexpr int kDeepestJSON = 64;

// Thrown from the parser callback to abandon a parse half-way. It does not derive from
// Json::exception, so parseCandidate needs a handler of its own for it.
struct TooDeep {};

// Malformed text and text nested too deep both come back as nullopt rather than as an error, so
// parseNames can go on to its next candidate.
std::optional<Json> parseCandidate(std::string_view text) {
  try {
    Json value = Json::parse(
        text.begin(), text.end(),
        [](int depth, Json::parse_event_t, Json&) {
          // Depth counts the enclosing containers: the outermost bracket is at 0, and 65 is the
          // first depth refused.
          if (depth > kDeepestJSON) throw TooDeep{};
          return true;
        },
        true);
    return value;
  } catch (const TooDeep&) {
    return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// Cuts from the first opening to the last closing bracket, which drops prose or code fences around
// the JSON. The object span comes first, because {"names": ["a"]} also holds the array span ["a"].
// A bare list of objects such as [{"name":"a"},{"name":"b"}] gives an object span that does not
// parse, and the array span then takes over. The views point into the text passed in.
std::vector<std::string_view> jsonCandidates(std::string_view text) {
  std::vector<std::string_view> candidates;
  for (const auto& [open, close] : {std::pair{'{', '}'}, std::pair{'[', ']'}}) {
    const auto first = text.find(open);
    const auto last = text.rfind(close);
    if (first != std::string_view::npos && last != std::string_view::npos && first < last) {
      candidates.push_back(text.substr(first, last - first + 1));
    }
  }
  return candidates;
}

// Yields text for whatever the entry is, so an odd entry never shortens the list: a string as it
// stands, an object by its "name" string, and the rest as JSON text, so 42 becomes "42".
std::string entryText(const Json& entry) {
  if (entry.is_string()) return entry.get<std::string>();
  if (entry.is_object()) {
    const auto name = entry.find("name");
    if (name != entry.end() && name->is_string()) return name->get<std::string>();
  }
  return entry.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<std::string> entries(const Json& array) {
  std::vector<std::string> names;
  names.reserve(array.size());
  for (const Json& entry : array) names.push_back(entryText(entry));
  return names;
}

// Outside text (a file name, an excerpt, a metadata value) as one JSON
// string: quotes, backslashes, line breaks and other control characters are
// escaped, and so are U+2028 and U+2029, so no file can end its own entry and
// write another into the list.
std::string jsonQuoted(std::string_view text) {
  // Non-ASCII letters stay as they are here (ensure_ascii is false), which is why the two
  // separators need the pass below.
  std::string out = Json(lossyUTF8(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
  for (const auto& [raw, escaped] : {std::pair{"\u2028", "\\u2028"}, std::pair{"\u2029", "\\u2029"}}) {
    // The raw character is three bytes in UTF-8 and its escape is six, so the search resumes
    // behind the text just written.
    for (auto at = out.find(raw); at != std::string::npos; at = out.find(raw, at + 6)) out.replace(at, 3, escaped);
  }
  return out;
}

// Joins the facts of one file with middle dots, for example: #2 "clip.mp4" · video · 1.5 MB ·
// duration: "1:00". The number and the image position both count from 1.
std::string factsLine(std::size_t number, const AIFileDescriptor& descriptor,
                      std::optional<std::size_t> imagePosition) {
  std::vector<std::string> parts;
  parts.push_back("#" + std::to_string(number) + " " + jsonQuoted(descriptor.fileName));
  parts.emplace_back(AIFileDescriptor::rawValue(descriptor.kind));
  parts.push_back(SmartRenameService::formatSize(descriptor.sizeBytes));
  // The first ten characters of an ISO 8601 time are its date; the time of day is left out.
  if (descriptor.modifiedAt) parts.push_back("modified " + formatISO8601(*descriptor.modifiedAt).substr(0, 10));
  for (const auto& [key, value] : descriptor.metadata) parts.push_back(key + ": " + jsonQuoted(value));
  if (imagePosition) parts.push_back("preview image attached (image " + std::to_string(*imagePosition) + ")");
  std::string line;
  for (const std::string& part : parts) {
    if (!line.empty()) line += " \u00B7 ";
    line += part;
  }
  return line;
}

}  // namespace

// Works as a contract with the code below: parseNames looks for the "names" key, and suggest
// relies on one entry per file in the same order. Change the reply format here and there together.
const std::string SmartRenameService::systemPrompt =
    "You name files for a Linux user. You receive a numbered list of files with limited facts (name, type, size, "
    "date, a short excerpt or a preview image) and an optional requirement. Reply with JSON only: {\"names\": "
    "[\"\u2026\", \u2026]} containing exactly one entry per file, in the same order. Rules: return base names WITHOUT "
    "extension; never include \"/\" or \":\"; keep names under 60 characters; be specific and descriptive (what the "
    "content is, not what it looks like as a file); when several files are related, keep their names consistent; if "
    "you cannot tell what a file is, improve its current name (e.g. expand abbreviations, fix separators) rather than "
    "inventing content. No explanations.";

// A given extractor keeps the limits it was built with; the limits passed here then govern just
// the request. Without one, both use the same limits.
SmartRenameService::SmartRenameService(std::shared_ptr<const AIProvider> provider,
                                       std::optional<AIContentExtractor> extractor, PayloadLimits limits)
    : provider_(std::move(provider)), extractor_(extractor.value_or(AIContentExtractor(limits))), limits_(limits) {}

// Units are decimal, so 1500 gives "1.5 KB" and 999 stays "999 B". The scale ends at GB:
// 5000000000000 bytes give "5000.0 GB".
std::string SmartRenameService::formatSize(std::int64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1000.0;
  const char* units[] = {"KB", "MB", "GB"};
  int unit = 0;
  while (value >= 1000.0 && unit < 2) {
    value /= 1000.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, units[unit]);
}

AIRequest SmartRenameService::makeRequest(const std::vector<AIFileDescriptor>& descriptors,
                                          const std::string& requirement, const std::string& languageCode,
                                          const PayloadLimits& limits) {
  AIRequest request;
  request.systemPrompt = systemPrompt;
  const auto count = static_cast<std::int64_t>(descriptors.size());
  // Room for the reply grows by 24 tokens a file plus 64 for the frame. The floor of 256 holds up
  // to 8 files (24 * 8 + 64 = 256); 10 files get 304.
  request.maxTokens = std::max<std::int64_t>(256, 24 * count + 64);
  request.temperature = 0.2;

  std::vector<std::string> lines;
  lines.push_back("Language for the new names: " + languageCode + " (unless the requirement says otherwise).");
  // Trimming comes before the test, so a requirement of blanks adds no line to the prompt.
  const std::string wanted = trimmed(requirement);
  if (!wanted.empty()) {
    lines.push_back("Requirement from the user: " + PayloadLimiter::limitText(wanted, requirementMaxBytes));
  }
  lines.push_back("Files (" + std::to_string(count) + "):");
  std::vector<std::size_t> pictured;
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    const AIFileDescriptor& descriptor = descriptors[i];
    std::optional<std::size_t> position;
    // At most one preview is taken per file, and files past the request's limit still get their
    // line of facts. The position is read after the push and so counts from 1: with previews for
    // files 1 and 3, file 3 gets image 2.
    if (!descriptor.attachments.empty() &&
        static_cast<std::int64_t>(request.attachments.size()) < limits.maxAttachmentsPerRequest) {
      request.attachments.push_back(descriptor.attachments.front());
      pictured.push_back(i + 1);
      position = request.attachments.size();
    }
    lines.push_back(factsLine(i + 1, descriptor, position));
    if (descriptor.textExcerpt && !descriptor.textExcerpt->empty()) {
      lines.push_back("  excerpt: " + jsonQuoted(*descriptor.textExcerpt));
    }
  }
  // Repeats the pairing from the image side, "#1, #3" in that example, since the attachments
  // themselves carry no file number here.
  if (!pictured.empty()) {
    std::string order = "Preview images are attached in this order, for files: ";
    for (std::size_t i = 0; i < pictured.size(); ++i) {
      if (i > 0) order += ", ";
      order += "#" + std::to_string(pictured[i]);
    }
    lines.push_back(order + ".");
  }
  lines.push_back("Return exactly " + std::to_string(count) + " names.");

  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) request.userText += "\n";
    request.userText += lines[i];
  }
  return request;
}

// The first candidate that holds a list wins. An object without a "names" array falls through to
// the array span, and an empty list is returned as it is, leaving the count to suggest.
std::vector<std::string> SmartRenameService::parseNames(std::string_view reply) {
  for (const std::string_view candidate : jsonCandidates(reply)) {
    const std::optional<Json> value = parseCandidate(candidate);
    if (!value) continue;
    if (value->is_object()) {
      const auto names = value->find("names");
      if (names != value->end() && names->is_array()) return entries(*names);
    } else if (value->is_array()) {
      return entries(*value);
    }
  }
  throw SmartRenameServiceError::unparseableResponse();
}

std::vector<SmartRenameSuggestion> SmartRenameService::suggest(const std::vector<FileURL>& urls,
                                                               const std::string& requirement,
                                                               const std::string& languageCode,
                                                               std::stop_token stop) const {
  // No files means no request: the provider is not called.
  if (urls.empty()) return {};
  std::vector<AIFileDescriptor> descriptors;
  descriptors.reserve(urls.size());
  for (const FileURL& url : urls) descriptors.push_back(extractor_.describe(url, stop));
  // A stop that arrives after the last file was described still ends the work before the request
  // is sent.
  checkCancellation(stop);

  const AIResponse response = provider_->complete(makeRequest(descriptors, requirement, languageCode, limits_), stop);
  const std::vector<std::string> names = parseNames(response.text);
  // With a missing or extra name there is no telling which file it belongs to, so the whole batch
  // is refused rather than shifted by one.
  if (names.size() != urls.size()) {
    throw SmartRenameServiceError::countMismatch(static_cast<std::int64_t>(urls.size()),
                                                 static_cast<std::int64_t>(names.size()));
  }
  std::vector<SmartRenameSuggestion> suggestions;
  suggestions.reserve(urls.size());
  for (std::size_t i = 0; i < urls.size(); ++i) {
    // The sanitizer also gets the current file name, and its fallback flag travels with the
    // suggestion so that callers can tell such a name apart.
    RenameSanitizer::Result clean = RenameSanitizer::sanitize(names[i], urls[i].lastPathComponent());
    suggestions.push_back({urls[i], std::move(clean.baseName), clean.isFallback});
  }
  return suggestions;
}

}  // namespace palvex
