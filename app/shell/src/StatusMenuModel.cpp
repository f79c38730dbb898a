/*
 * Lists the entries of the status menu from top to bottom as plain data. Each entry carries a
 * title key and a command, not a finished text or a callback, so showing and running them is left
 * to the caller. The state of the files extension decides whether a second entry follows the
 * first, and which one.
 */
#include "palvex/shell/StatusMenuModel.hpp"

namespace palvex {

namespace {

StatusMenuEntry entry(std::string titleKey, StatusBarCommand command, std::string shortcut = {},
                      std::string symbol = {}, bool enabled = true) {
  return {false, std::move(titleKey), command, std::move(shortcut), std::move(symbol), enabled};
}

}  // namespace

std::vector<StatusMenuEntry> statusMenuEntries(std::optional<FilesExtensionState> extensionState) {
  std::vector<StatusMenuEntry> entries;
  entries.push_back(entry("statusBar.open", StatusBarCommand::open(NavigationItem::contextMenu), "Ctrl+O"));
  // Without a known state the extension entry is left out, and the separator follows the open
  // entry directly.
  if (extensionState) {
    switch (*extensionState) {
      case FilesExtensionState::on:
        // The final false disables the entry: when the extension is on, it only reports that. In
        // the other two states the entry stays enabled and carries the same toggle command.
        entries.push_back(entry("statusBar.extension.on", StatusBarCommand::toggleExtension(), {},
                                "checkmark.circle.fill", false));
        break;
      case FilesExtensionState::installedNotLoaded:
        entries.push_back(entry("statusBar.extension.notLoaded", StatusBarCommand::toggleExtension(), {},
                                "exclamationmark.triangle.fill"));
        break;
      case FilesExtensionState::notInstalled:
        entries.push_back(entry("statusBar.extension.notInstalled", StatusBarCommand::toggleExtension(), {},
                                "exclamationmark.triangle.fill"));
        break;
    }
  }
  entries.push_back(StatusMenuEntry::makeSeparator());
  entries.push_back(entry("statusBar.preferences", StatusBarCommand::open(NavigationItem::preferences), "Ctrl+,"));
  // This build has no updater: the entry opens the About page, which says
  // that updates come from the package manager.
  entries.push_back(entry("statusBar.checkUpdates", StatusBarCommand::open(NavigationItem::about)));
  entries.push_back(entry("statusBar.about", StatusBarCommand::open(NavigationItem::about)));
  entries.push_back(StatusMenuEntry::makeSeparator());
  entries.push_back(entry("statusBar.quit", StatusBarCommand::quit(), "Ctrl+Q"));
  return entries;
}

}  // namespace palvex
