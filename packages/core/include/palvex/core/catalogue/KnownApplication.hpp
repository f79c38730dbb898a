#pragma once

// The code editors and development environments known by name, and the table
// from the application identifiers stored in documents to the Linux desktop
// files under which those applications are installed.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palvex {

enum class KnownApplication {
  vsCode,
  cursor,
  windsurf,
  trae,
  zed,
  sublime,
  nova,
  bbedit,
  cotEditor,
  textMate,
  xcode,
  intellij,
  pycharm,
  webStorm,
  goland,
  clion,
  phpStorm,
  rubyMine,
  rider,
  androidStudio,
  fleet,
  macVim,
  neovide,
  emacs,
};

// All 24 editors in their fixed order (the order in which they are offered).
inline constexpr std::array<KnownApplication, 24> knownEditors = {
    KnownApplication::vsCode,    KnownApplication::cursor,        KnownApplication::windsurf,
    KnownApplication::trae,      KnownApplication::zed,           KnownApplication::sublime,
    KnownApplication::nova,      KnownApplication::bbedit,        KnownApplication::cotEditor,
    KnownApplication::textMate,  KnownApplication::xcode,         KnownApplication::intellij,
    KnownApplication::pycharm,   KnownApplication::webStorm,      KnownApplication::goland,
    KnownApplication::clion,     KnownApplication::phpStorm,      KnownApplication::rubyMine,
    KnownApplication::rider,     KnownApplication::androidStudio, KnownApplication::fleet,
    KnownApplication::macVim,    KnownApplication::neovide,       KnownApplication::emacs,
};

// The case name ("vsCode").
std::string_view rawValue(KnownApplication application);
// Exact and case-sensitive; any other text gives none.
std::optional<KnownApplication> knownApplicationFromRawValue(std::string_view text);
// The fixed name shown to the user ("VS Code").
std::string_view displayName(KnownApplication application);
// Never empty: the primary identifier first, then other editions in order of preference.
const std::vector<std::string>& bundleIdentifiers(KnownApplication application);

// The desktop-file IDs ("code.desktop") under which the application stored as
// `bundleIdentifier` is installed on Linux, most common packaging first; empty
// for identifiers of applications that have no Linux build or that the table
// does not know.
const std::vector<std::string>& desktopFileIDs(std::string_view bundleIdentifier);
// The desktop-file IDs of all of an editor's identifiers, in their order,
// each ID once.
std::vector<std::string> desktopFileIDs(KnownApplication application);

}  // namespace palvex
