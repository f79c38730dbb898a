#include "palvex/core/catalogue/SymbolIcons.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace palvex {

namespace {

// Sorted by symbol name.
constexpr auto kIcons = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"antenna.radiowaves.left.and.right", "network-wireless-symbolic"},
    {"archivebox", "package-x-generic-symbolic"},
    {"arrow.triangle.2.circlepath", "view-refresh-symbolic"},
    {"arrow.up.arrow.down", "view-sort-ascending-symbolic"},
    {"bolt", "battery-full-charging-symbolic"},
    {"book", "accessories-dictionary-symbolic"},
    {"bookmark", "bookmark-new-symbolic"},
    {"calendar", "x-office-calendar-symbolic"},
    {"camera", "camera-photo-symbolic"},
    {"captions.bubble", "user-available-symbolic"},
    {"chart.bar", "preferences-system-details-symbolic"},
    {"checkmark.circle", "emblem-ok-symbolic"},
    {"checkmark.circle.fill", "emblem-ok-symbolic"},
    {"checkmark.seal", "emblem-ok-symbolic"},
    {"checkmark.shield", "security-high-symbolic"},
    {"clock", "document-open-recent-symbolic"},
    {"cloud", "weather-overcast-symbolic"},
    {"contextualmenu.and.cursorarrow", "open-menu-symbolic"},
    {"cpu", "computer-symbolic"},
    {"crop", "zoom-fit-best-symbolic"},
    {"curlybraces", "text-x-generic-symbolic"},
    {"doc.badge.plus", "document-new-symbolic"},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"doc.richtext", "x-office-document-symbolic"},
    {"doc.text", "text-x-generic-symbolic"},
    {"doc.zipper", "package-x-generic-symbolic"},
    {"envelope", "mail-unread-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"externaldrive", "drive-harddisk-symbolic"},
    {"eye", "view-reveal-symbolic"},
    {"film", "video-x-generic-symbolic"},
    {"flag", "mark-location-symbolic"},
    {"folder", "folder-symbolic"},
    {"function", "accessories-calculator-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"globe", "web-browser-symbolic"},
    {"hammer", "applications-engineering-symbolic"},
    {"icloud.and.arrow.up", "send-to-symbolic"},
    {"info.circle", "help-about-symbolic"},
    {"key", "dialog-password-symbolic"},
    {"link", "insert-link-symbolic"},
    {"list.bullet", "view-list-symbolic"},
    {"lock", "changes-prevent-symbolic"},
    {"memorychip", "media-flash-symbolic"},
    {"mic", "audio-input-microphone-symbolic"},
    {"music.note", "folder-music-symbolic"},
    {"network", "network-wired-symbolic"},
    {"number", "accessories-calculator-symbolic"},
    {"paintbrush", "applications-graphics-symbolic"},
    {"paintpalette", "preferences-desktop-appearance-symbolic"},
    {"paperplane", "mail-send-symbolic"},
    {"pencil", "document-edit-symbolic"},
    {"photo", "image-x-generic-symbolic"},
    {"photo.stack", "view-paged-symbolic"},
    {"play.rectangle", "media-playback-start-symbolic"},
    {"plus.circle", "list-add-symbolic"},
    {"qrcode", "view-app-grid-symbolic"},
    {"questionmark.square.dashed", "image-missing-symbolic"},
    {"rectangle.compress.vertical", "view-restore-symbolic"},
    {"scissors", "edit-cut-symbolic"},
    {"shippingbox", "package-x-generic-symbolic"},
    {"signature", "document-edit-symbolic"},
    {"slider.horizontal.3", "preferences-other-symbolic"},
    {"sparkles", "weather-clear-night-symbolic"},
    {"speaker.wave.2", "audio-volume-high-symbolic"},
    {"square.and.arrow.up", "document-send-symbolic"},
    {"square.grid.2x2", "view-grid-symbolic"},
    {"square.on.square", "edit-copy-symbolic"},
    {"star", "starred-symbolic"},
    {"star.square.on.square", "starred-symbolic"},
    {"tablecells", "x-office-spreadsheet-symbolic"},
    {"tag", "edit-find-symbolic"},
    {"terminal", "utilities-terminal-symbolic"},
    {"text.magnifyingglass", "edit-find-symbolic"},
    {"textformat", "format-text-bold-symbolic"},
    {"timer", "alarm-symbolic"},
    {"trash", "user-trash-symbolic"},
    {"tray.and.arrow.down", "document-save-symbolic"},
    {"video", "camera-video-symbolic"},
    {"wand.and.rays", "image-x-generic-symbolic"},
    {"wand.and.stars", "starred-symbolic"},
    {"waveform", "audio-x-generic-symbolic"},
    {"wrench.and.screwdriver", "applications-engineering-symbolic"},
    {"xmark.circle", "dialog-error-symbolic"},
});

static_assert(std::is_sorted(kIcons.begin(), kIcons.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));

}  // namespace

std::optional<std::string_view> themeIconName(std::string_view symbol) {
  const auto found = std::lower_bound(kIcons.begin(), kIcons.end(), symbol,
                                      [](const auto& entry, std::string_view name) { return entry.first < name; });
  if (found == kIcons.end() || found->first != symbol) return std::nullopt;
  return found->second;
}

}  // namespace palvex
