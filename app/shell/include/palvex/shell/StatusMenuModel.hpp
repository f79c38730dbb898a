#pragma once

// What the tray item's menu offers, without Qt: the commands a chosen entry
// hands to the program, and the entries in display order. The tray
// controller turns the entries into menu actions each time the menu opens;
// it carries out nothing itself.

#include <optional>
#include <string>
#include <vector>

#include "palvex/pages/permissions/FilesExtensionStatus.hpp"
#include "palvex/shell/NavigationItem.hpp"

namespace palvex {

// One command of the tray menu. `page` is set exactly for `open`.
struct StatusBarCommand {
  enum class Kind { open, toggleExtension, quit };

  Kind kind = Kind::quit;
  std::optional<NavigationItem> page;

  static StatusBarCommand open(NavigationItem item) { return {Kind::open, item}; }
  static StatusBarCommand toggleExtension() { return {Kind::toggleExtension, std::nullopt}; }
  static StatusBarCommand quit() { return {Kind::quit, std::nullopt}; }

  bool operator==(const StatusBarCommand&) const = default;
};

// One row of the menu: a separator, or an entry with its text key, command,
// shortcut (portable key-sequence text such as "Ctrl+Q"; empty for none) and
// symbol name (empty for none).
struct StatusMenuEntry {
  bool separator = false;
  std::string titleKey;
  std::optional<StatusBarCommand> command;
  std::string shortcut;
  std::string symbol;
  // False for a row that only tells something: shown, not chosen.
  bool enabled = true;

  static StatusMenuEntry makeSeparator() { return {true, {}, std::nullopt, {}, {}, true}; }
  bool operator==(const StatusMenuEntry&) const = default;
};

// The menu's rows in display order: open (the context-menu page), the
// extension's state, a separator, preferences, check for updates, about, a
// separator and quit. The extension's row says its state ("on", "not loaded
// by Files", "not installed"): while it is on the row only tells; otherwise
// choosing it asks to switch the extension on, which opens the setup dialog
// with the install command or the restart of Files. Without `extensionState`
// (not known to the caller) the row is left out.
std::vector<StatusMenuEntry> statusMenuEntries(std::optional<FilesExtensionState> extensionState);

}  // namespace palvex
