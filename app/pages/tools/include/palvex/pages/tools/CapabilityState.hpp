#pragma once

// What the tools page shows for one capability (video, image, archive…): how
// many of its tools are ready, whether one button can install the rest, the
// note for tools only the distribution's packages provide, and the picker of
// each tool slot. Worked out from the source alone, like the rows.

#include <optional>
#include <string>
#include <vector>

#include "palvex/pages/tools/ToolRowState.hpp"
#include "palvex/services/tools/ExternalToolDescriptor.hpp"
#include "palvex/services/tools/ToolCapability.hpp"

namespace palvex {

struct ToolSlotOption {
  ToolChoice choice;
  std::string title;

  bool operator==(const ToolSlotOption&) const = default;
};

struct ToolSlotPicker {
  ToolSlot slot = ToolSlot::jpegCompressor;
  std::vector<ToolSlotOption> options;
  // Index into options of the stored choice. A stored tool that is no longer
  // installed completely is offered as "<name> (not installed)" after the
  // others, selected, until the user picks another option.
  std::size_t selected = 0;

  bool operator==(const ToolSlotPicker&) const = default;
};

struct CapabilityState {
  ToolCapability capability = ToolCapability::video;
  std::string title;
  ToolBadge badge;
  // The missing tools one button can install, and the found ones lacking a
  // payload it can fetch, in catalogue order, and that button's text; no
  // button while any of the capability's tools installs.
  std::vector<ExternalToolID> installable;
  std::optional<std::string> installAllTitle;
  bool isInstalling = false;
  // No tool of the capability is installed completely: what it adds is not
  // there yet.
  bool isOff = false;
  // Nothing missing can be installed from here, and some of what is missing
  // comes from the distribution's packages (the note points to their
  // install commands).
  bool needsPackages = false;
  std::vector<ToolSlotPicker> pickers;

  bool operator==(const CapabilityState&) const = default;
};

CapabilityState capabilityState(ToolCapability capability, const std::vector<ExternalToolDescriptor>& descriptors,
                                const ToolsSource& source);

// How a choice reads in a slot's picker: the automatic and system words, the
// "oxipng only" wording in the PNG slot, else the tool's name.
std::string choiceTitle(const ToolChoice& choice, ToolSlot slot);

// Starts the install of every tool in `state.installable`: for a found tool
// the download of a payload it lacks, else a verified download where there
// is one, Homebrew otherwise.
void installAll(const CapabilityState& state, ToolsSource& source);

// The distribution's install line for every missing tool that has a package
// (and the office suite when it is missing), packages in catalogue order;
// none when nothing missing is packaged.
std::optional<std::string> packageGuideCommand(const ToolsSource& source);

}  // namespace palvex
