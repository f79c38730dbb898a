/*
 * Works out everything one tool row displays from the descriptor and the source's installation,
 * activity, Homebrew and custom path. toolRowState fills the badge, source, commands and progress
 * first and the actions last, so that a row being installed can return early without any action.
 * The page's last copied tool is passed in, since the source does not know it.
 */
#include "palvex/pages/tools/ToolRowState.hpp"

#include <algorithm>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ToolNote.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

std::string shownVersion(const std::string& version) {
  std::string line = lossyUTF8(version);
  // Control characters such as line breaks become spaces, which keeps the version on one line in
  // the badge.
  std::replace_if(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
  // Cut after 40 characters: count the bytes that start one.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. The cut falls
    // where the 41st character starts, so none is split: 41 two-byte characters give 80 bytes.
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    if (++characters > 40) return line.substr(0, i);
  }
  return line;
}

namespace {

// Where a tool found in a search folder came from, by that folder.
std::string sourceKey(const InstalledTool& installation, const std::optional<FileURL>& brew) {
  // Only the homebrew source is told apart by folder; the others map straight to their key. The
  // brew's own folder is compared first, so a tool beside brew in /usr/local/bin reads as
  // Homebrew, while without a brew there it reads as local. A tool without an executable has an
  // empty folder and ends up local too.
  if (installation.source != ExternalToolSource::homebrew)
    return "tools.source." + std::string(rawValue(installation.source));
  const std::optional<FileURL> executable = installation.executable();
  const std::string folder = executable ? executable->deletingLastPathComponent().path() : std::string();
  if (brew && brew->deletingLastPathComponent().path() == folder) return "tools.source.homebrew";
  if (folder == "/usr/bin" || folder == "/bin") return "tools.source.system";
  return "tools.source.local";
}

}  // namespace

ToolRowState toolRowState(const ExternalToolDescriptor& descriptor, const ToolsSource& source,
                          std::optional<ExternalToolID> copiedTool) {
  ToolRowState row;
  row.tool = descriptor.id;
  row.name = descriptor.name;
  row.usedBy = L10n::string("tools.usedBy." + std::string(rawValue(descriptor.id)));

  const std::optional<InstalledTool> installation = source.installation(descriptor.id);
  const ToolsSource::Activity activity = source.activity(descriptor.id);
  const bool installed = installation.has_value();
  const bool hasBrew = source.homebrew().has_value();
  const bool downloadable = descriptor.isDownloadable();
  row.isInstalling = activity.kind() == ToolsSource::Activity::Kind::installing;

  // The order ranks the states: a running install hides what is installed, and a missing payload
  // hides the version.
  if (row.isInstalling) {
    row.badge = {L10n::string("tools.status.installing"), ToolBadgeStyle::neutral};
  } else if (installed && !installation->isComplete()) {
    row.badge = {L10n::string("tools.status.payloadMissing"), ToolBadgeStyle::neutral};
  } else if (installed && installation->version) {
    row.badge = {L10n::string("tools.status.installed") + " · " + shownVersion(*installation->version),
                 ToolBadgeStyle::accent};
  } else if (installed) {
    row.badge = {L10n::string("tools.status.installed"), ToolBadgeStyle::accent};
  } else {
    row.badge = {L10n::string("tools.status.missing"), ToolBadgeStyle::neutral};
  }

  if (installed) {
    row.path = installation->path;
    row.sourceLine = L10n::string(sourceKey(*installation, source.homebrew())) + " · " + installation->path;
    // Unlike the capability button, the row also lists missing payloads without an address; they
    // just cannot be fetched from here.
    for (const ToolPayload& payload : descriptor.payloads) {
      const auto& missing = installation->missingPayloads;
      if (std::find(missing.begin(), missing.end(), payload.name) == missing.end()) continue;
      row.payloads.push_back({payload.name,
                              L10n::format("tools.payload.missing %@ %@", payload.name, ToolNote::formatByteCount(payload.size)),
                              !row.isInstalling && payload.url.has_value()});
    }
  } else {
    row.packageCommand = descriptor.aptCommand();
  }
  // The runtime command is also kept for a tool of the palvex source once it is installed, whereas
  // the package command is for missing tools only.
  if (!installed || installation->source == ExternalToolSource::palvex)
    row.runtimeCommand = descriptor.runtimeCommand();

  if (row.isInstalling) {
    // Without a known progress the row shows a spinner, and the 0 stored below is only a filler.
    row.progressLine = activity.progress() ? ToolProgressLine::bar : ToolProgressLine::spinner;
    row.progress = activity.progress().value_or(0);
  }
  if (activity.kind() == ToolsSource::Activity::Kind::failed) row.failure = activity.message();
  row.isCopied = copiedTool == descriptor.id;
  // The actions below are left out while an install runs, so neither a primary action nor a menu
  // item is offered.
  if (row.isInstalling) return row;

  const bool brewInstallable = descriptor.homebrewFormula.has_value() && hasBrew;
  if (!installed) {
    // The primary action takes the first route that applies, while the menu lists all of them.
    // With a formula, a brew and a Debian package but no download, the primary is Homebrew and the
    // menu holds both Homebrew and the copy command.
    if (downloadable) {
      row.primary = ToolPrimaryAction::install;
    } else if (brewInstallable) {
      row.primary = ToolPrimaryAction::installWithHomebrew;
    } else if (descriptor.debianPackage) {
      row.primary = ToolPrimaryAction::showGuide;
    }
    if (downloadable) row.menu.push_back(ToolMenuItem::install);
    if (brewInstallable) row.menu.push_back(ToolMenuItem::installWithHomebrew);
    if (descriptor.debianPackage) row.menu.push_back(ToolMenuItem::copyCommand);
  }
  row.menu.push_back(ToolMenuItem::choose);
  // Depends on the stored path and not on the installation, so a custom path can be cleared even
  // while the tool is not found.
  if (source.customPath(descriptor.id)) row.menu.push_back(ToolMenuItem::clearCustom);
  if (installed && installation->source == ExternalToolSource::palvex) row.menu.push_back(ToolMenuItem::remove);
  row.menu.push_back(ToolMenuItem::website);
  return row;
}

}  // namespace palvex
