/*
 * Translates symbol names into the names of freedesktop-style symbolic theme icons. The pairs sit
 * in a constant array sorted by symbol, themeIconName() finds a symbol by binary search, and a
 * compile-time check guards the order that the search depends on. Several symbols may share one
 * icon, as "checkmark.circle" and "checkmark.circle.fill" do, so the mapping can't be reversed.
 */
#include "palvex/core/catalogue/SymbolIcons.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace palvex {

namespace {

// Sorted by symbol name.
constexpr auto kIcons = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"app", "application-x-executable-symbolic"},
    {"archivebox", "package-x-generic-symbolic"},
    {"arrow.down.doc", "document-save-symbolic"},
    {"arrow.right", "go-next-symbolic"},
    {"arrow.triangle.2.circlepath", "view-refresh-symbolic"},
    {"arrow.up.left.and.arrow.down.right", "view-fullscreen-symbolic"},
    {"camera", "camera-photo-symbolic"},
    {"camera.aperture", "camera-web-symbolic"},
    {"checkmark.circle", "emblem-ok-symbolic"},
    {"checkmark.circle.fill", "emblem-ok-symbolic"},
    {"checkmark.shield", "security-high-symbolic"},
    {"chevron.down", "pan-down-symbolic"},
    {"chevron.left.forwardslash.chevron.right", "text-x-generic-symbolic"},
    {"chevron.right", "pan-end-symbolic"},
    {"chevron.up", "pan-up-symbolic"},
    {"contextualmenu.and.cursorarrow", "open-menu-symbolic"},
    {"crop", "zoom-fit-best-symbolic"},
    {"doc", "x-office-document-symbolic"},
    {"doc.badge.plus", "document-new-symbolic"},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"doc.on.doc.fill", "edit-paste-symbolic"},
    {"doc.richtext", "x-office-presentation-symbolic"},
    {"doc.zipper", "mail-attachment-symbolic"},
    {"ellipsis.circle", "view-more-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"eye", "view-reveal-symbolic"},
    {"eye.slash", "view-conceal-symbolic"},
    {"film", "video-x-generic-symbolic"},
    {"film.stack", "media-playlist-consecutive-symbolic"},
    {"folder", "folder-symbolic"},
    {"folder.badge.plus", "folder-new-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"info.circle", "help-about-symbolic"},
    {"link", "insert-link-symbolic"},
    {"list.bullet.indent", "format-indent-more-symbolic"},
    {"music.note", "audio-x-generic-symbolic"},
    {"number", "input-dialpad-symbolic"},
    {"pencil", "document-edit-symbolic"},
    {"person.and.background.dotted", "image-x-generic-symbolic"},
    {"photo", "image-x-generic-symbolic"},
    {"photo.on.rectangle.angled", "emblem-documents-symbolic"},
    {"photo.stack", "view-paged-symbolic"},
    {"plus.circle", "list-add-symbolic"},
    {"qrcode.viewfinder", "view-app-grid-symbolic"},
    {"rectangle.stack", "tab-new-symbolic"},
    {"rotate.right", "object-rotate-right-symbolic"},
    {"shield", "security-high-symbolic"},
    {"slider.horizontal.3", "preferences-other-symbolic"},
    {"sparkles", "applications-science-symbolic"},
    {"square.grid.2x2", "view-grid-symbolic"},
    {"star.square.on.square", "starred-symbolic"},
    {"terminal", "utilities-terminal-symbolic"},
    {"text.viewfinder", "edit-find-symbolic"},
    {"trash", "user-trash-symbolic"},
    {"tray.and.arrow.down", "document-open-symbolic"},
    {"waveform", "audio-x-generic-symbolic"},
    {"waveform.and.mic", "audio-input-microphone-symbolic"},
    {"wrench.and.screwdriver", "applications-engineering-symbolic"},
    {"xmark.circle", "dialog-error-symbolic"},
});

// Stops the build when a row is out of place, since the binary search could then miss symbols that
// are present. The order is by character code: a name comes before its own extensions ("camera",
// then "camera.aperture"), and a dot sorts before digits and letters. Two equal names in a row
// would pass this check, and the search would then return the first.
static_assert(std::is_sorted(kIcons.begin(), kIcons.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));

}  // namespace

// The match is exact and case-sensitive, and a symbol without an entry gives an empty optional,
// which leaves the choice of a fallback to the caller. The returned view refers to a string
// literal and stays valid.
std::optional<std::string_view> themeIconName(std::string_view symbol) {
  // Finds the first entry whose name isn't less than the symbol, which is either the match or the
  // place where it would have been.
  const auto found = std::lower_bound(kIcons.begin(), kIcons.end(), symbol,
                                      [](const auto& entry, std::string_view name) { return entry.first < name; });
  // Both tests are needed, in this order. "zoom" sorts after the last entry, so the search returns
  // the end, which mustn't be dereferenced. "eyes" falls between "eye.slash" and "film", so the
  // search stops at "film", and only the name comparison shows that it isn't a match.
  if (found == kIcons.end() || found->first != symbol) return std::nullopt;
  return found->second;
}

}  // namespace palvex
