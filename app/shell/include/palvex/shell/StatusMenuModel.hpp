#pragma once

// What the tray item's menu offers, without Qt: the commands a chosen entry
// hands to the program, and the entries in display order. The tray
// controller turns the entries into menu actions each time the menu opens;
// it carries out nothing itself.

#include <optional>
#include <string>
#include <vector>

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

  static StatusMenuEntry makeSeparator() { return {true, {}, std::nullopt, {}, {}}; }
  bool operator==(const StatusMenuEntry&) const = default;
};

// The menu's rows in display order: open (the context-menu page), the
// extension toggle, a separator, preferences, check for updates, about, a
// separator and quit. `extensionEnabled` is the extension's current state;
// without it (the state is not known to the caller) the toggle row is left
// out.
std::vector<StatusMenuEntry> statusMenuEntries(std::optional<bool> extensionEnabled);

}  // namespace palvex
