/*
 * Turns file errors into sentences for the user, from a bare error code up to a text that names
 * the drive and the item. The functions that return an optional give nullopt when they have no
 * fitting words, so the caller can fall back to a plainer text; userReasonOf ends that chain with
 * reasonOf and always yields a string. The drive texts depend on the mount point of a folder, and
 * for a full disk also on its free space.
 */
#include "palvex/core/l10n/ErrorText.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/support/ByteCountFormat.hpp"
#include "palvex/support/Error.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/ScratchLedger.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

std::optional<std::string> fileProblemText(std::error_code code) {
  // Asked before the category check, so a refused name is recognised whichever category its code
  // belongs to.
  if (isNameRefused(code)) return L10n::string("file.problem.nameRefused");
  // The cases below are errno numbers, and the same number in another category would mean
  // something else.
  if (code.category() != std::generic_category() && code.category() != std::system_category()) return std::nullopt;
  switch (code.value()) {
    case EROFS:
      return L10n::string("file.problem.readOnly");
    case EACCES:
    case EPERM:
      return L10n::string("file.problem.permission");
    case ENOSPC:
    case EDQUOT:
      return L10n::string("file.problem.noSpace");
    case ENAMETOOLONG:
      return L10n::string("file.problem.nameTooLong");
    case EFBIG:
      return L10n::string("file.problem.tooLarge");
    case EIO:
      return L10n::string("file.problem.io");
    case ENOENT:
      return L10n::string("file.problem.gone");
    default:
      return std::nullopt;
  }
}

std::optional<std::string> driveNameOf(const std::filesystem::path& path) {
  const std::filesystem::path mountPoint = mountPointOf(path);
  if (mountPoint.empty()) return std::nullopt;
  // A mount point such as /media/usb gives "usb". The root "/" has no filename part, so the whole
  // path stands in for it.
  return lossyUTF8(mountPoint.has_filename() ? mountPoint.filename().string() : mountPoint.string());
}

// Words just two codes, EROFS and ENOSPC. EDQUOT gets nullopt here, although fileProblemText words
// it like a full disk. The needed size matters for ENOSPC alone.
std::optional<std::string> driveProblemText(std::error_code code, const std::filesystem::path& folder,
                                            std::string_view name, std::optional<std::int64_t> needed) {
  if (code.category() != std::generic_category() && code.category() != std::system_category()) return std::nullopt;
  if (code.value() != ENOSPC && code.value() != EROFS) return std::nullopt;
  if (code.value() == EROFS) {
    const std::optional<std::string> drive = driveNameOf(folder);
    if (!drive) return std::nullopt;
    return L10n::format("file.problem.readOnlyDrive %@ %@", *drive, lossyUTF8(name));
  }
  const auto available = availableSpace(folder);
  if (!available) return std::nullopt;
  return noRoomText(folder, name, needed, std::min<std::uint64_t>(*available, INT64_MAX));
}

std::optional<std::string> noRoomText(const std::filesystem::path& folder, std::string_view name,
                                      std::optional<std::int64_t> needed, std::uint64_t available) {
  const std::optional<std::string> drive = driveNameOf(folder);
  if (!drive) return std::nullopt;
  const std::string item = lossyUTF8(name);
  // Capped before the cast, so a figure above INT64_MAX stays at that maximum and does not turn
  // negative.
  const auto free = static_cast<std::int64_t>(std::min<std::uint64_t>(available, INT64_MAX));
  if (needed) {
    // Figures that read the same ("1.2 MB" and "1.2 MB") would say nothing.
    const NeedAndRoomText figures = formatNeedAndRoom(*needed, free);
    return L10n::format("file.problem.noRoom %@ %@ %@ %@", *drive, item, figures.needed, figures.available);
  }
  return L10n::format("file.problem.noRoomLeft %@ %@ %@", *drive, item, formatByteCount(free));
}

// Unlike the drive texts above, this one has an answer without a mount point too: the general
// sentence. Both patterns take the drive first and the name second, so inside changes the wording
// and not the arguments.
std::string nameRefusedText(const std::filesystem::path& folder, std::string_view name, bool inside) {
  const std::filesystem::path mountPoint = mountPointOf(folder);
  if (mountPoint.empty()) return L10n::string("file.problem.nameRefused");
  const std::string drive = lossyUTF8(mountPoint.has_filename() ? mountPoint.filename().string() : mountPoint.string());
  return L10n::format(inside ? "file.problem.nameRefusedInside %@ %@" : "file.problem.nameRefusedOn %@ %@", drive,
                      lossyUTF8(name));
}

std::optional<std::string> driveProblemText(const std::exception& error, const std::filesystem::path& folder,
                                            std::string_view name, std::optional<std::int64_t> needed) {
  // The pointer form of dynamic_cast gives null for other exceptions, where the reference form
  // would throw.
  const auto* system = dynamic_cast<const std::system_error*>(&error);
  // The program's own record could not be written: the drive at fault is
  // that of its own folder, not the item's.
  if (!system || dynamic_cast<const ScratchRecordError*>(&error)) return std::nullopt;
  return driveProblemText(system->code(), folder, name, needed);
}

std::string userReasonOf(const std::exception& error) {
  // Tested before the plain system_error, which would otherwise catch a record error of that type
  // and lose the mention of the program's own folder.
  if (const auto* record = dynamic_cast<const ScratchRecordError*>(&error)) {
    // The system's words alone would speak of the drive of the user's file.
    return L10n::format("file.problem.ownFolder %@", fileProblemText(record->code()).value_or(reasonOf(error)));
  }
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
    if (auto text = fileProblemText(system->code())) return std::move(*text);
  }
  return reasonOf(error);
}

}  // namespace palvex
