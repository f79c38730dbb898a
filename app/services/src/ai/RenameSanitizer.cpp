#include "palvex/services/ai/RenameSanitizer.hpp"

#include <array>

#include "palvex/support/FileNameValidator.hpp"
#include "palvex/support/Text.hpp"

namespace palvex::RenameSanitizer {

namespace {

constexpr std::array<std::string_view, 7> kQuotes{"\"", "'", "`", "\u201C", "\u201D", "\u2018", "\u2019"};

std::string_view trimQuotes(std::string_view text) {
  for (bool changed = true; changed && !text.empty();) {
    changed = false;
    for (const std::string_view quote : kQuotes) {
      if (text.starts_with(quote)) {
        text.remove_prefix(quote.size());
        changed = true;
      }
      if (text.ends_with(quote)) {
        text.remove_suffix(quote.size());
        changed = true;
      }
    }
  }
  return text;
}

std::string_view lastComponent(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  const auto slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

std::string_view trimDots(std::string_view text) {
  while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view pathExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string_view deletingPathExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

Result sanitize(std::string_view suggestion, std::string_view originalName) {
  const Result fallback{std::string(deletingPathExtension(originalName)), true};
  const std::string_view extension = pathExtension(originalName);

  // Invisible characters go first: a name must read as it is, and a
  // right-to-left override could hide the real extension.
  const std::string visible = withoutInvisibleFormatting(suggestion);
  std::string name(lastComponent(trimQuotes(trimmed(visible))));
  if (!extension.empty()) {
    const std::string ending = "." + lowercased(extension);
    const std::string lower = lowercased(name);
    if (lower.size() >= ending.size() && lower.ends_with(ending)) {
      // Drop as many characters as "." and the extension have, counted on the
      // suggestion itself.
      const std::vector<std::string_view> pieces = graphemes(name);
      const std::size_t drop = graphemes(ending).size();
      std::size_t keep = 0;
      for (std::size_t i = 0; i + drop < pieces.size(); ++i) keep += pieces[i].size();
      name.resize(pieces.size() > drop ? keep : 0);
    }
  }
  // Again after the clean-up, until nothing changes: dropping a control or
  // invisible character can join the bytes around it into a new one.
  const auto settle = [](std::string text) {
    for (std::string previous; text != previous;) {
      previous = text;
      text = trimmed(trimDots(withoutInvisibleFormatting(FileNameValidator::sanitized(text))));
    }
    return text;
  };
  name = settle(std::move(name));
  // The whole name, not just its base, must fit: base + "." + extension.
  const std::size_t room = FileNameValidator::maxBytes - (extension.empty() ? 0 : extension.size() + 1);
  if (extension.size() + 1 >= FileNameValidator::maxBytes) return fallback;
  if (name.size() > room) name = settle(truncateToUTF8Bytes(name, room));
  if (name.empty() || !FileNameValidator::isValid(name)) return fallback;
  return {std::move(name), false};
}

}  // namespace palvex::RenameSanitizer
