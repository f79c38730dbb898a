/*
 * These tests check the tray menu as plain data: statusMenuEntries takes the extension state, if
 * known, and returns rows that are inspected without a widget. The first test flattens the rows to
 * strings and compares the whole list for each state, so order, shortcuts, symbols and enabled
 * flags are fixed together. The second looks at what those strings leave out, the command behind
 * each row.
 */
#include "palvex/shell/StatusMenuModel.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace palvex {
namespace {

// The rows as "key|shortcut|symbol", separators as "-"; a row that cannot
// be chosen ends in "|off".
std::vector<std::string> describe(const std::vector<StatusMenuEntry>& entries) {
  std::vector<std::string> rows;
  for (const auto& entry : entries) {
    // A disabled row with no shortcut becomes "statusBar.extension.on||checkmark.circle.fill|off";
    // the empty field keeps its bar. For a separator the other fields are not compared.
    rows.push_back(entry.separator ? "-"
                                   : entry.titleKey + "|" + entry.shortcut + "|" + entry.symbol +
                                         (entry.enabled ? "" : "|off"));
  }
  return rows;
}

TEST(StatusMenuModelTest, RowsFollowTheExtensionState) {
  struct Case {
    const char* name;
    std::optional<FilesExtensionState> extensionState;
    std::vector<std::string> rows;
  };
  const std::vector<std::string> tail = {"-", "statusBar.preferences|Ctrl+,|", "statusBar.checkUpdates||",
                                         "statusBar.about||", "-", "statusBar.quit|Ctrl+Q|"};
  // The head is taken by value, so each case extends its own copy while the tail is shared.
  auto with = [&](std::vector<std::string> head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // The state row sits between "open" and the first separator, and an unknown state leaves it out
  // altogether.
  const std::vector<Case> cases = {
      {"state unknown", std::nullopt, with({"statusBar.open|Ctrl+O|"})},
      {"on: a state, not a command", FilesExtensionState::on,
       with({"statusBar.open|Ctrl+O|", "statusBar.extension.on||checkmark.circle.fill|off"})},
      {"installed, not loaded", FilesExtensionState::installedNotLoaded,
       with({"statusBar.open|Ctrl+O|", "statusBar.extension.notLoaded||exclamationmark.triangle.fill"})},
      {"not installed", FilesExtensionState::notInstalled,
       with({"statusBar.open|Ctrl+O|", "statusBar.extension.notInstalled||exclamationmark.triangle.fill"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(statusMenuEntries(c.extensionState)), c.rows);
  }
}

TEST(StatusMenuModelTest, EveryEntryCarriesItsCommandAndSeparatorsNone) {
  const std::map<std::string, StatusBarCommand> expected = {
      {"statusBar.open", StatusBarCommand::open(NavigationItem::contextMenu)},
      {"statusBar.extension.on", StatusBarCommand::toggleExtension()},
      {"statusBar.preferences", StatusBarCommand::open(NavigationItem::preferences)},
      {"statusBar.checkUpdates", StatusBarCommand::open(NavigationItem::about)},
      {"statusBar.about", StatusBarCommand::open(NavigationItem::about)},
      {"statusBar.quit", StatusBarCommand::quit()},
  };
  std::size_t commands = 0;
  // The state is "on" so that the extension row is present and its command is covered, even though
  // that row is disabled.
  for (const auto& entry : statusMenuEntries(FilesExtensionState::on)) {
    SCOPED_TRACE(entry.separator ? std::string("separator") : entry.titleKey);
    if (entry.separator) {
      EXPECT_EQ(entry.command, std::nullopt);
      continue;
    }
    // This must stop the test first, because at() throws for a missing key.
    ASSERT_TRUE(expected.contains(entry.titleKey));
    EXPECT_EQ(entry.command, expected.at(entry.titleKey));
    ++commands;
  }
  // The loop checks just the rows it meets; the count of six makes a missing row fail too.
  EXPECT_EQ(commands, expected.size());
  // If equality ignored the navigation item, the comparisons above would accept a command for the
  // wrong page.
  EXPECT_NE(StatusBarCommand::open(NavigationItem::about), StatusBarCommand::open(NavigationItem::preferences));
}

}  // namespace
}  // namespace palvex
