/*
 * Turns a failed archive operation into an exception whose message is already a localized
 * sentence. The constructor passes its arguments to describe, which picks the sentence by kind;
 * for a failed tool run, creationCause first sorts the tool's output into a few known causes. The
 * raw values are stored beside the message.
 */
#include "palvex/services/archive/ArchiveServiceError.hpp"

#include <algorithm>
#include <limits>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/support/ByteCountFormat.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

// The formatter is given a signed count, so anything above the signed 64-bit maximum is capped
// there; without the cap, 2^64 - 1 would convert to -1.
std::string bytes(std::uint64_t count) {
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return formatByteCount(static_cast<std::int64_t>(std::min(count, largest)));
}

// What a failed archiving run means, read from what the program printed:
// the messages themselves are the program's and are not shown.
std::string creationCause(const std::string& detail) {
  // Matching is by case-sensitive substring and the first hit wins: output holding both "No space
  // left" and "Permission denied" is reported as a full disk.
  if (detail.find("No space left") != std::string::npos || detail.find("Disk quota") != std::string::npos) {
    return L10n::string("archive.error.diskFull");
  }
  if (detail.find("Permission denied") != std::string::npos) return L10n::string("archive.error.permissionDenied");
  // zip says "Nothing to do!" when none of the items it was given is there.
  if (detail.find("name not matched") != std::string::npos || detail.find("Nothing to do!") != std::string::npos ||
      detail.find("No such file or directory") != std::string::npos) {
    return L10n::string("archive.error.itemMissing");
  }
  // Output that matches nothing above, empty output included, gets this general sentence.
  return L10n::string("archive.error.notWritten");
}

}  // namespace

// The base class is initialized before the members, so describe reads url, tool and detail before
// they are moved from. It has to work from its parameters, as the members do not exist yet.
ArchiveServiceError::ArchiveServiceError(Kind kind, FileURL url, std::string tool, std::string detail,
                                         std::uint64_t needed, std::uint64_t available)
    : std::runtime_error(describe(kind, url, tool, detail, needed, available)),
      kind_(kind),
      url_(std::move(url)),
      tool_(std::move(tool)),
      detail_(std::move(detail)),
      needed_(needed),
      available_(available) {}

std::string ArchiveServiceError::describe(Kind kind, const FileURL& url, const std::string& tool,
                                          const std::string& detail, std::uint64_t needed, std::uint64_t available) {
  // File names are bytes; the sentence stays valid UTF-8 whatever they hold.
  const std::string name = lossyUTF8(url.lastPathComponent());
  switch (kind) {
    case Kind::unsupported:
      return L10n::format("archive.error.unsupported %@", name);
    case Kind::toolFailed:
      return creationCause(detail);
    case Kind::timedOut:
      return L10n::string("archive.error.timedOut");
    case Kind::destinationNotWritable:
      return L10n::format("archive.error.destinationNotWritable %@", name);
    case Kind::passwordRequired:
      return L10n::format("archive.error.passwordRequired %@", name);
    case Kind::wrongPassword:
      return L10n::format("archive.error.wrongPassword %@", name);
    case Kind::toolRequired:
      return L10n::format("archive.error.toolRequired %@", tool);
    case Kind::unreadable:
      return L10n::string("archive.error.unreadable");
    case Kind::damaged:
      if (detail.empty()) return L10n::string("archive.error.damagedArchive");
      return L10n::format("archive.error.damaged %@", lossyUTF8(detail));
    case Kind::tooLarge:
      return L10n::format("archive.error.tooLarge %@", bytes(needed));
    case Kind::notEnoughSpace:
      // A needed size of zero selects the sentence that names only the space left: needed 0 with
      // 500 available formats just the 500.
      if (needed == 0) return L10n::format("archive.error.noSpaceLeft %@", bytes(available));
      return L10n::format("archive.error.notEnoughSpace %@ %@", bytes(needed), bytes(available));
    case Kind::cannotWrite:
      return L10n::format("archive.error.cannotWrite %@ %@", lossyUTF8(detail), tool);
  }
  // Reached only by a kind that has no case above; the exception then carries an empty message.
  return {};
}

}  // namespace palvex
