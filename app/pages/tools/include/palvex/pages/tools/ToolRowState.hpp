#pragma once

// What the tools page shows for one tool, worked out from the source alone:
// the badge, the lines under the name, the one primary button and the items
// of the row's menu. The row widget draws this and nothing else, so every
// state of a row can be checked without a window.
//
// On this system a tool comes from the distribution's packages, from a
// download we verified, from Homebrew when a "brew" executable is present, or
// from an executable the user picks. A missing tool that Debian packages
// offers its exact "sudo apt install <package>" line to copy; the primary
// button then opens the install-commands sheet, which lists the lines of every
// missing tool. Nothing here runs a package manager. A tool found in a search
// folder reads "Homebrew" only in the folder that holds "brew", "system
// package" in /usr/bin, and "installed locally" elsewhere (/usr/local/bin).

#include <optional>
#include <string>
#include <vector>

#include "palvex/pages/tools/ToolsSource.hpp"
#include "palvex/services/tools/ExternalToolDescriptor.hpp"

namespace palvex {

enum class ToolBadgeStyle { accent, neutral };

struct ToolBadge {
  std::string text;  // already looked up
  ToolBadgeStyle style = ToolBadgeStyle::neutral;

  bool operator==(const ToolBadge&) const = default;
};

enum class ToolPrimaryAction { none, install, installWithHomebrew, showGuide };

// In menu order; a divider stands before `website`.
enum class ToolMenuItem { install, installWithHomebrew, copyCommand, choose, clearCustom, remove, website };

struct ToolPayloadLine {
  std::string name;
  std::string text;  // "<name> is missing (<size>)"
  bool canDownload = false;

  bool operator==(const ToolPayloadLine&) const = default;
};

enum class ToolProgressLine { none, spinner, bar };

struct ToolRowState {
  ExternalToolID tool = ExternalToolID::ffmpeg;
  std::string name;
  std::string usedBy;
  ToolBadge badge;
  // "<source> · <path>" and the path, while the tool has a record.
  std::optional<std::string> sourceLine;
  std::string path;
  std::vector<ToolPayloadLine> payloads;
  // While an install runs the only control is Cancel.
  bool isInstalling = false;
  ToolProgressLine progressLine = ToolProgressLine::none;
  double progress = 0;
  std::optional<std::string> failure;
  // The distribution's install line, while the tool is missing and packaged.
  std::optional<std::string> packageCommand;
  // The install line of the packages a downloaded copy needs to run, while
  // the tool is missing or our own install.
  std::optional<std::string> runtimeCommand;
  bool isCopied = false;
  ToolPrimaryAction primary = ToolPrimaryAction::none;
  std::vector<ToolMenuItem> menu;

  bool operator==(const ToolRowState&) const = default;
};

ToolRowState toolRowState(const ExternalToolDescriptor& descriptor, const ToolsSource& source,
                          std::optional<ExternalToolID> copiedTool);

// A version as a row shows it: at most 40 characters, on one line.
std::string shownVersion(const std::string& version);

}  // namespace palvex
