#include "palvex/shell/StatusMenuModel.hpp"

namespace palvex {

namespace {

StatusMenuEntry entry(std::string titleKey, StatusBarCommand command, std::string shortcut = {},
                      std::string symbol = {}) {
  return {false, std::move(titleKey), command, std::move(shortcut), std::move(symbol)};
}

}  // namespace

std::vector<StatusMenuEntry> statusMenuEntries(std::optional<bool> extensionEnabled) {
  std::vector<StatusMenuEntry> entries;
  entries.push_back(entry("statusBar.open", StatusBarCommand::open(NavigationItem::contextMenu), "Ctrl+O"));
  if (extensionEnabled) {
    entries.push_back(*extensionEnabled ? entry("statusBar.extension.disable", StatusBarCommand::toggleExtension(),
                                                {}, "checkmark.circle.fill")
                                        : entry("statusBar.extension.enable", StatusBarCommand::toggleExtension(),
                                                {}, "exclamationmark.triangle.fill"));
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
