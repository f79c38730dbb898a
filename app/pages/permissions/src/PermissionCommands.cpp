/*
 * Holds the argument lists for the helper and the parser for its listing, as functions that run
 * nothing. The listing is split into lines, each line is split at tabs into a mark, a version and
 * a path, and lines of another shape are dropped. Registrations whose normalized path differs from
 * our own are stale, and repairPlan() turns them into removals ahead of the add and enable
 * entries.
 */
#include "palvex/pages/permissions/PermissionCommands.hpp"

#include <array>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace palvex::PermissionCommands {

namespace fs = std::filesystem;

namespace {

// Line breaks beyond the ASCII ones, as UTF-8: NEL, LS, PS.
constexpr std::array<std::string_view, 3> kWideBreaks = {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

// White space trimmed around the fields: ASCII blanks and the Unicode
// space separators.
constexpr std::array<std::string_view, 17> kWideSpaces = {
    "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"};

// The results are views into `text` and must not outlive it. Empty lines are left out.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  // Moves both the line start and the read position past the break, so the break lands in neither
  // line.
  auto cut = [&](std::size_t end, std::size_t next) {
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = i = next;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n' || c == '\v' || c == '\f') {
      cut(i, i + 1);
    } else if (c == '\r') {
      // A carriage return followed by a line feed is skipped as one break.
      cut(i, i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1);
    } else {
      bool wide = false;
      for (auto mark : kWideBreaks) {
        if (text.substr(i).starts_with(mark)) {
          cut(i, i + mark.size());
          wide = true;
          break;
        }
      }
      if (!wide) ++i;
    }
  }
  // The last line needs no closing break.
  if (text.size() > start) lines.push_back(text.substr(start));
  return lines;
}

// Each pass takes one space off one end and the loop ends with a pass that finds none, so ASCII
// and wide spaces may be mixed in any order.
std::string_view trimmed(std::string_view text) {
  for (bool changed = true; changed && !text.empty();) {
    changed = false;
    if (text.front() == ' ' || text.front() == '\t') {
      text.remove_prefix(1);
      changed = true;
    } else if (text.back() == ' ' || text.back() == '\t') {
      text.remove_suffix(1);
      changed = true;
    } else {
      for (auto space : kWideSpaces) {
        if (text.starts_with(space)) {
          text.remove_prefix(space.size());
          changed = true;
        } else if (text.ends_with(space)) {
          text.remove_suffix(space.size());
          changed = true;
        }
        // Stops after one removal so that the next pass tries the ASCII blanks again and checks
        // for empty text.
        if (changed) break;
      }
    }
  }
  return text;
}

// The length of the UTF-8 sequence that starts with `lead`; 1 for a byte
// that starts none.
std::size_t codePointLength(unsigned char lead) {
  // Continuation bytes (0x80 to 0xBF) and bytes from 0xF8 up start no sequence and count as one
  // byte.
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

ExtensionRegistration::State stateOf(std::string_view mark) {
  if (mark == "+") return {ExtensionRegistration::Kind::enabled, std::string(mark)};
  if (mark == "-") return {ExtensionRegistration::Kind::disabled, std::string(mark)};
  if (mark == " ") return {ExtensionRegistration::Kind::unspecified, std::string(mark)};
  // An unknown mark is kept as it came, so the registration is still listed.
  return {ExtensionRegistration::Kind::other, std::string(mark)};
}

// For "+ a.b(1.2)", "x", "y" and "/usr/a" joined by tabs, the result is enabled, "1.2" and
// "/usr/a". The second and third fields are not used.
std::optional<ExtensionRegistration> parseLine(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t tab = line.find('\t'); tab != std::string_view::npos; tab = line.find('\t', start)) {
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.push_back(line.substr(start));
  // The first field must not be empty, because its first byte is read next.
  if (fields.size() < 4 || fields[0].empty()) return std::nullopt;

  // The mark is one whole character, which may take several bytes. The minimum keeps a sequence
  // cut short at the end of the field from reaching past it.
  const std::size_t markLength = std::min(codePointLength(static_cast<unsigned char>(fields[0][0])), fields[0].size());
  const std::string_view head = trimmed(fields[0].substr(markLength));
  if (!head.ends_with(')')) return std::nullopt;
  // The last opening bracket counts, so a name with brackets of its own, as in "a(b)(1.2)", still
  // gives "1.2".
  const std::size_t open = head.rfind('(');
  if (open == std::string_view::npos) return std::nullopt;

  std::string path;
  // A path may itself contain tabs and was split with the rest; the pieces from the fourth field
  // on are joined again.
  for (std::size_t i = 3; i < fields.size(); ++i) {
    if (i > 3) path += '\t';
    path += fields[i];
  }
  path = std::string(trimmed(path));
  if (path.empty()) return std::nullopt;

  // In "a.b(1.2)" the bracket is at 3 and the size is 8, so 8 - 3 - 2 = 3 characters start at 4.
  return ExtensionRegistration{stateOf(fields[0].substr(0, markLength)),
                               std::string(head.substr(open + 1, head.size() - open - 2)), std::move(path)};
}

// Brings different spellings of one file to one text: made absolute, dots and trailing slashes
// removed, symbolic links resolved. If the links cannot be resolved, the text reached so far is
// used.
std::string normalized(const std::string& path) {
  std::error_code error;
  fs::path full = fs::absolute(fs::path(path), error);
  if (error) full = fs::path(path);
  full = full.lexically_normal();
  std::string text = full.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // The weak form accepts a path whose end does not exist, which suits a registration whose file
  // has been deleted.
  const fs::path resolved = fs::weakly_canonical(fs::path(text), error);
  return error ? text : resolved.string();
}

}  // namespace

Arguments listArguments(const std::string& extensionID) { return {"-m", "-v", "-i", extensionID}; }

std::vector<ExtensionRegistration> parseRegistrations(std::string_view listing) {
  std::vector<ExtensionRegistration> registrations;
  for (const auto line : splitLines(listing)) {
    if (auto registration = parseLine(line)) registrations.push_back(std::move(*registration));
  }
  return registrations;
}

std::vector<ExtensionRegistration> staleRegistrations(const std::vector<ExtensionRegistration>& registrations,
                                                      const std::string& ownPath) {
  const std::string own = normalized(ownPath);
  std::vector<ExtensionRegistration> stale;
  for (const auto& registration : registrations) {
    // The original registration is kept, not its normalized path, so a removal names the path just
    // as it was listed.
    if (normalized(registration.path) != own) stale.push_back(registration);
  }
  return stale;
}

// The order matters: PermissionCenter::repairExtension() lets all but the last two entries fail,
// so add and enable have to stay last, and a new required step would change that count. With
// nothing stale the plan is just those two.
std::vector<Arguments> repairPlan(const std::vector<ExtensionRegistration>& registrations,
                                  const std::string& extensionID, const std::string& ownPath) {
  std::vector<Arguments> plan;
  for (const auto& registration : staleRegistrations(registrations, ownPath)) {
    plan.push_back({"-r", registration.path});
  }
  plan.push_back({"-a", ownPath});
  plan.push_back({"-e", "use", "-i", extensionID});
  return plan;
}

}  // namespace palvex::PermissionCommands
