/*
 * Turns the tool source's current facts into what one capability section shows, and carries out
 * its install button and the page's package command. capabilityState goes over the descriptors
 * once, sorting tools into complete, installable and missing but packaged, then derives the badge,
 * the button and the package note from those tallies before it builds the slot pickers. installAll
 * takes that state and asks the source for one task per listed tool, looking up each installation
 * again to pick the route. Nothing is cached here, so callers compute a fresh state after the
 * source changes.
 */
#include "palvex/pages/tools/CapabilityState.hpp"

#include <algorithm>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/services/tools/ExternalToolCatalog.hpp"

namespace palvex {

namespace {

// The office suite's package, offered beside the tools when it is missing.
constexpr const char* kOfficePackage = "libreoffice";

// A Debian package does not count here: it has no automatic route and surfaces through
// needsPackages and the guide command instead.
bool isInstallable(const ExternalToolDescriptor& descriptor, const ToolsSource& source) {
  return descriptor.isDownloadable() || (descriptor.homebrewFormula.has_value() && source.homebrew().has_value());
}

// The first payload the found tool lacks that has an address to fetch it from.
std::optional<std::string> fetchablePayload(const ExternalToolDescriptor& descriptor, const InstalledTool& found) {
  // Goes in descriptor order and skips payloads without an address, so a tool that lacks only such
  // payloads yields nothing and stays out of the installable list.
  for (const ToolPayload& payload : descriptor.payloads) {
    const auto& missing = found.missingPayloads;
    if (payload.url && std::find(missing.begin(), missing.end(), payload.name) != missing.end()) return payload.name;
  }
  return std::nullopt;
}

}  // namespace

std::string choiceTitle(const ToolChoice& choice, ToolSlot slot) {
  switch (choice.kind()) {
    case ToolChoice::Kind::automatic:
      return L10n::string("tools.choice.automatic");
    case ToolChoice::Kind::system:
      return L10n::string("tools.choice.system");
    case ToolChoice::Kind::tool:
      break;
  }
  // Both kinds without a tool have returned by now, so the dereference relies on the tool kind
  // carrying an ID.
  const ExternalToolID tool = *choice.toolID();
  if (tool == ExternalToolID::oxipng && slot == ToolSlot::pngCompressor) return L10n::string("tools.choice.oxipngOnly");
  return ExternalToolCatalog::descriptor(tool).name;
}

CapabilityState capabilityState(ToolCapability capability, const std::vector<ExternalToolDescriptor>& descriptors,
                                const ToolsSource& source) {
  CapabilityState state;
  state.capability = capability;
  state.title = L10n::string(titleKey(capability));

  bool missingPackaged = false;
  std::int64_t installedCount = 0;
  for (const ExternalToolDescriptor& descriptor : descriptors) {
    const auto installation = source.installation(descriptor.id);
    if (!installation) {
      // Remembered even when the tool is also installable; the check after the loop decides
      // whether the note is shown.
      missingPackaged = missingPackaged || descriptor.debianPackage.has_value();
      if (isInstallable(descriptor, source)) state.installable.push_back(descriptor.id);
    } else if (installation->isComplete()) {
      ++installedCount;
    } else if (fetchablePayload(descriptor, *installation)) {
      state.installable.push_back(descriptor.id);
    }
    // Checked for tools in any state, because one running install hides the button for the whole
    // capability.
    if (source.activity(descriptor.id).kind() == ToolsSource::Activity::Kind::installing) state.isInstalling = true;
  }
  const auto total = static_cast<std::int64_t>(descriptors.size());
  if (installedCount == total) {
    state.badge = {L10n::string("tools.capability.status.ready"), ToolBadgeStyle::accent};
  } else if (installedCount > 0) {
    state.badge = {L10n::format("tools.capability.status.partial %lld %lld", installedCount, total),
                   ToolBadgeStyle::neutral};
  } else {
    state.badge = {L10n::string("tools.capability.status.off"), ToolBadgeStyle::neutral};
    state.isOff = true;
  }
  if (!state.installable.empty() && !state.isInstalling) {
    state.installAllTitle = L10n::string(installedCount > 0 ? "tools.capability.action.complete"
                                                            : "tools.capability.action.enable");
  }
  // The note is a last resort: with one download on offer and one packaged tool missing, the
  // button appears and the note does not.
  state.needsPackages = missingPackaged && state.installable.empty();

  for (ToolSlot slot : slots(capability)) {
    const std::vector<ToolChoice> choices = source.choices(slot);
    // A slot without choices gets no picker, even if a preference is stored for it.
    if (choices.empty()) continue;
    ToolSlotPicker picker;
    picker.slot = slot;
    for (const ToolChoice& choice : choices) picker.options.push_back({choice, choiceTitle(choice, slot)});
    const ToolChoice stored = source.preference(slot);
    const auto found = std::find_if(picker.options.begin(), picker.options.end(),
                                    [&](const ToolSlotOption& option) { return option.choice == stored; });
    if (found != picker.options.end()) {
      picker.selected = static_cast<std::size_t>(found - picker.options.begin());
    } else {
      // The stored choice is not among the current ones, so it is appended and marked as not
      // installed. With three choices it becomes index 3, and the picker keeps showing what is
      // really stored.
      picker.options.push_back(
          {stored, L10n::format("tools.choice.notInstalled %@", choiceTitle(stored, slot))});
      picker.selected = picker.options.size() - 1;
    }
    state.pickers.push_back(std::move(picker));
  }
  return state;
}

// Homebrew is the fallback without a check that a brew exists; capabilityState lists such a tool
// only when one was found.
void installAll(const CapabilityState& state, ToolsSource& source) {
  for (ExternalToolID tool : state.installable) {
    const ExternalToolDescriptor descriptor = ExternalToolCatalog::descriptor(tool);
    if (const auto found = source.installation(tool)) {
      // Found but incomplete: fetch what it lacks (one payload per task).
      if (const auto payload = fetchablePayload(descriptor, *found)) source.installPayload(tool, *payload);
    } else if (descriptor.isDownloadable()) {
      source.install(tool);
    } else {
      source.installWithHomebrew(tool);
    }
  }
}

// Collects package names in catalogue order, each once even if several tools share it. A tool that
// is found but incomplete counts as present, since its payloads do not come from the package.
// Returns nothing when no package is missing.
std::optional<std::string> packageGuideCommand(const ToolsSource& source) {
  std::vector<std::string> packages;
  for (const ExternalToolDescriptor& descriptor : ExternalToolCatalog::all()) {
    if (!descriptor.debianPackage || source.installation(descriptor.id)) continue;
    if (std::find(packages.begin(), packages.end(), *descriptor.debianPackage) == packages.end())
      packages.push_back(*descriptor.debianPackage);
  }
  if (!source.hasLibreOffice()) packages.emplace_back(kOfficePackage);
  if (packages.empty()) return std::nullopt;
  std::string command = "sudo apt install";
  for (const std::string& package : packages) command += " " + package;
  return command;
}

}  // namespace palvex
