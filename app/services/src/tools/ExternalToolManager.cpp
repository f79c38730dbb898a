/*
 * Finds external tools on disk and reports where each one is, its version and which required
 * payloads it lacks. A lookup tries our own install first, then the user's chosen path, then the
 * search folders. Our installs are recognised by a receipt in the tool's folder, while programs
 * found elsewhere are run briefly to learn their version. The path helpers here also fix the disk
 * layout that installing and removing rely on. Results are read afresh from disk on each call, so
 * a change shows up at the next lookup.
 */
#include "palvex/services/tools/ExternalToolManager.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "palvex/core/catalogue/BuiltInActions.hpp"
#include "palvex/core/catalogue/KnownApplication.hpp"
#include "palvex/platform/DesktopApplications.hpp"
#include "palvex/services/tools/ExternalToolCatalog.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

// Far more than any receipt we write; a bigger file is not one of ours.
constexpr std::size_t kMaxReceiptSize = 64 * 1024;

// Compares plain ASCII, so neither the locale nor a negative char value matters, as they would
// with std::isdigit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The non-empty lines of `text`, split at every line break Unicode knows in
// UTF-8 (LF, VT, FF, CR, NEL, LINE and PARAGRAPH SEPARATOR); CR LF falls out
// as a break plus an empty line, which is dropped.
std::vector<std::string_view> nonEmptyLines(std::string_view text, std::size_t maxLines) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  // Ends the current line at `end` and restarts after the break. For "a\r\nb" the CR at 1 stores
  // "a" and sets start to 2; the LF at 2 then has end equal to start, so nothing is stored, and
  // "b" starts at 3.
  const auto cut = [&](std::size_t end, std::size_t breakLength) {
    if (end > start) lines.push_back(text.substr(start, end - start));
    i = end + breakLength;
    start = i;
  };
  while (i < text.size() && lines.size() < maxLines) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
      cut(i, 1);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      cut(i, 2);
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      cut(i, 3);
    } else {
      ++i;
    }
  }
  // The last line may have no break after it. The limit is tested again because the loop also ends
  // when enough lines were collected, and the rest of the text must then stay out.
  if (lines.size() < maxLines && start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The leftmost run of digits followed by at least one ".digits" group, taking
// as many groups as follow.
std::optional<std::string> dottedNumber(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (!isDigit(line[i])) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    while (i < line.size() && isDigit(line[i])) ++i;
    // `end` moves past a dot only when a digit follows it, so a full stop after the number is left
    // out. "build 7 of 2.10." skips the undotted 7 and yields "2.10"; "v1.2.3-rc4" yields "1.2.3".
    std::size_t end = i;
    bool dotted = false;
    while (end + 1 < line.size() && line[end] == '.' && isDigit(line[end + 1])) {
      end += 1;
      while (end < line.size() && isDigit(line[end])) ++end;
      dotted = true;
    }
    if (dotted) return std::string(line.substr(begin, end - begin));
    // A match starting inside this run would meet the same character after
    // it, so the search goes on after the run.
  }
  return std::nullopt;
}

}  // namespace

ExternalToolManager::ExternalToolManager(Options options) : options_(std::move(options)) {}

FileURL ExternalToolManager::defaultToolsRoot() {
  // The fallback container is $XDG_DATA_HOME/Palvex, or a folder private to
  // this user when there is no data home.
  return AppGroup::fallbackContainerURL().appending("Tools", true);
}

FileURL ExternalToolManager::defaultModelsRoot() { return AppGroup::fallbackContainerURL().appending("Models", true); }

const std::vector<FileURL>& ExternalToolManager::defaultSearchDirectories() {
  // Split once on first use and then shared; initialisation of a local static is thread-safe.
  static const std::vector<FileURL> directories = [] {
    std::vector<FileURL> result;
    std::string_view rest = ProcessRunner::searchPathPrefix;
    while (!rest.empty()) {
      // Without a further colon find returns npos, which min turns into the end of the text, so
      // the last folder is taken too.
      const std::size_t colon = std::min(rest.find(':'), rest.size());
      if (auto url = FileURL::fromPath(rest.substr(0, colon), true)) result.push_back(*url);
      // Clamped because the last entry has no colon to skip, and remove_prefix beyond the size is
      // undefined.
      rest.remove_prefix(std::min(colon + 1, rest.size()));
    }
    return result;
  }();
  return directories;
}

// The configured catalogue wins over the built-in one. The entry is returned by value, so the
// caller's copy does not depend on the catalogue.
ExternalToolDescriptor ExternalToolManager::descriptor(ExternalToolID tool) const {
  for (const ExternalToolDescriptor& entry : options_.catalog)
    if (entry.id == tool) return entry;
  // A reduced catalogue: enough to find and probe the tool, nothing to install.
  ExternalToolDescriptor builtIn = ExternalToolCatalog::descriptor(tool);
  ExternalToolDescriptor reduced;
  reduced.id = builtIn.id;
  reduced.name = builtIn.name;
  reduced.website = builtIn.website;
  reduced.license = builtIn.license;
  reduced.versionArguments = builtIn.versionArguments;
  return reduced;
}

// The raw name doubles as the folder name on disk: changing it would leave existing installs
// unfound.
FileURL ExternalToolManager::directory(ExternalToolID tool) const {
  return options_.toolsRoot.appending(rawValue(tool), true);
}

FileURL ExternalToolManager::receiptURL(ExternalToolID tool) const { return directory(tool).appending("receipt.json"); }

// Payloads sit beside the version folders, not inside one, so exchanging a version folder during
// an install leaves them in place.
FileURL ExternalToolManager::payloadURL(ExternalToolID tool, std::string_view name) const {
  return directory(tool).appending("payloads", true).appending(name);
}

// Extra payloads live under the models root, outside directory(tool). With separate roots,
// removing the tool's folder therefore leaves them on disk.
FileURL ExternalToolManager::extraPayloadURL(ExternalToolID tool, std::string_view name) const {
  return options_.modelsRoot.appending(rawValue(tool), true).appending(name);
}

// A missing, unreadable or malformed receipt gives the same answer: the tool does not count as
// installed by us. uninstall relies on this to refuse folders without a valid receipt.
std::optional<ToolReceipt> ExternalToolManager::receipt(ExternalToolID tool) const {
  try {
    return ToolReceipt::decode(readWholeFile(receiptURL(tool).path(), kMaxReceiptSize));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool ExternalToolManager::isExecutable(const FileURL& file) {
  struct stat info {};
  // stat follows symbolic links, so a link to a program counts and a dangling one does not.
  // Folders are ruled out first because their execute bit means permission to enter, which access
  // would accept.
  if (::stat(file.path().c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return ::access(file.path().c_str(), X_OK) == 0;
}

std::vector<std::string> ExternalToolManager::missingPayloads(ExternalToolID tool) const {
  std::vector<std::string> missing;
  // Read in place: polling asks this for every tool each second, and a
  // descriptor with its downloads is not worth copying for it. A tool the
  // catalogue lacks has no payloads.
  const auto entry = std::find_if(options_.catalog.begin(), options_.catalog.end(),
                                  [&](const ExternalToolDescriptor& candidate) { return candidate.id == tool; });
  if (entry == options_.catalog.end()) return missing;
  for (const ToolPayload& payload : entry->payloads) {
    // Other kinds are optional and never reported as missing.
    if (payload.kind != ToolPayloadKind::required) continue;
    std::error_code error;
    // Looks at the entry itself without following a link, so a link at this path counts as present
    // whatever it leads to.
    const auto status = std::filesystem::symlink_status(payloadURL(tool, payload.name).path(), error);
    if (!std::filesystem::exists(status)) missing.push_back(payload.name);
  }
  return missing;
}

// Needs both a readable receipt and a runnable program. If the program was deleted but the receipt
// remains, the result is empty and the callers go on to the other places.
std::optional<std::pair<ToolReceipt, FileURL>> ExternalToolManager::managedExecutable(ExternalToolID tool) const {
  auto found = receipt(tool);
  if (!found) return std::nullopt;
  // The receipt holds a path relative to the tool's folder, written by install as version/program,
  // for example "1.2/foo". It thus names the version in use even if other version folders lie
  // beside it.
  FileURL executable = directory(tool).appending(found->executable);
  if (!isExecutable(executable)) return std::nullopt;
  return std::pair{std::move(*found), std::move(executable)};
}

// The order of the folders is their priority: the first runnable match ends the search.
std::optional<FileURL> ExternalToolManager::searchFolderHit(ExternalToolID tool) const {
  for (const FileURL& folder : options_.searchDirectories) {
    FileURL candidate = folder.withDirectoryFlag(true).appending(executableName(tool));
    if (isExecutable(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<InstalledTool> ExternalToolManager::locate(ExternalToolID tool, std::string_view customPath,
                                                         std::stop_token stop) const {
  checkCancellation(stop);
  const ExternalToolDescriptor entry = descriptor(tool);
  std::vector<std::string> missing = missingPayloads(tool);

  // The version comes from the receipt, so no process is started for a tool we installed.
  if (auto managed = managedExecutable(tool))
    return InstalledTool{managed->second.path(), managed->first.version, ExternalToolSource::palvex,
                         std::move(missing)};

  // A path that is not UTF-8 cannot go into the tools document; choosing it
  // was refused, so one that still turns up here is passed over.
  if (!customPath.empty() && isValidUTF8(customPath)) {
    if (auto custom = FileURL::fromPath(customPath); custom && isExecutable(*custom)) {
      auto version = probeVersion(*custom, entry.versionArguments, stop);
      // probeVersion turns every std::exception into an empty version. Checking the stop again
      // keeps an interrupted probe from being returned as a tool without a version.
      checkCancellation(stop);
      return InstalledTool{custom->path(), std::move(version), ExternalToolSource::custom, std::move(missing)};
    }
  }

  // Also reached when a custom path was given but is not runnable: a stale choice falls back to
  // the search folders instead of hiding the tool.
  if (auto hit = searchFolderHit(tool)) {
    auto version = probeVersion(*hit, entry.versionArguments, stop);
    checkCancellation(stop);
    return InstalledTool{hit->path(), std::move(version), ExternalToolSource::homebrew, std::move(missing)};
  }
  return std::nullopt;
}

InstalledTools ExternalToolManager::locateAll(const std::map<std::string, std::string>& customPaths,
                                              std::stop_token stop) const {
  InstalledTools result;
  result.schemaVersion = 1;
  for (const ExternalToolDescriptor& entry : options_.catalog) {
    auto custom = customPaths.find(std::string(rawValue(entry.id)));
    // The view points into the caller's map, which outlives the call; an empty view means that no
    // path was chosen.
    std::string_view customPath = custom != customPaths.end() ? std::string_view(custom->second) : std::string_view();
    // A tool that is not found gets no entry, so absence from the map is the answer.
    if (auto found = locate(entry.id, customPath, stop)) result.tools[entry.id] = std::move(*found);
  }
  return result;
}

std::set<std::string> ExternalToolManager::presenceFingerprint(
    const std::map<std::string, std::string>& customPaths) const {
  std::set<std::string> fingerprint;
  for (const ExternalToolDescriptor& entry : options_.catalog) {
    std::optional<std::string> location;
    if (auto managed = managedExecutable(entry.id)) {
      // The relative path is enough here, and since it starts with the version folder, installing
      // another version changes the fingerprint.
      location = managed->first.executable;
    } else if (auto custom = customPaths.find(std::string(rawValue(entry.id)));
               custom != customPaths.end() && !custom->second.empty() && isValidUTF8(custom->second)) {
      if (auto url = FileURL::fromPath(custom->second); url && isExecutable(*url)) location = custom->second;
    }
    // Tried whenever nothing was found above, including after a custom path that was rejected.
    if (!location)
      if (auto hit = searchFolderHit(entry.id)) location = hit->path();
    if (location)
      fingerprint.insert(std::string(rawValue(entry.id)) + "|" + *location + "|" +
                         std::to_string(missingPayloads(entry.id).size()));
  }
  return fingerprint;
}

// An empty result means the path is accepted. The encoding is tested before the file, so a
// runnable program with a path that is not UTF-8 is still refused, and its name is made valid for
// the message.
std::optional<ExternalToolError> ExternalToolManager::validateCustomExecutable(std::string_view path) const {
  auto url = FileURL::fromPath(path);
  const std::string name = url ? url->lastPathComponent() : std::string(path);
  if (!isValidUTF8(path)) return ExternalToolError::pathNotUTF8(lossyUTF8(name));
  if (!url || !isExecutable(*url)) return ExternalToolError::notExecutable(name);
  return std::nullopt;
}

std::optional<std::string> ExternalToolManager::probeVersion(const FileURL& executable,
                                                             const std::vector<std::string>& arguments,
                                                             std::stop_token stop) const {
  // No arguments means that the catalogue knows no way to ask for a version, so the program is not
  // started at all.
  if (arguments.empty()) return std::nullopt;
  ProcessRunner::Options run;
  run.executable = executable;
  run.arguments = arguments;
  std::error_code error;
  // The initialiser runs before the condition, so `error` is already set when it is tested.
  // Without a usable temporary folder the working directory keeps its default.
  if (auto temporary = FileURL::fromPath(std::filesystem::temp_directory_path(error).string(), true);
      !error && temporary)
    run.workingDirectory = *temporary;
  // The program may hang or print without end, so both its time and its output are bounded.
  run.timeout = options_.probeTimeout;
  run.outputLimit = versionProbeOutputLimit;
  try {
    const ProcessRunner::Output output = ProcessRunner::run(run, stop);
    // The exit status and the time-out do not matter: whatever it printed is
    // read, from standard error only when standard output is empty.
    return parseVersion(output.standardOutput.empty() ? output.standardError : output.standardOutput);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> ExternalToolManager::parseVersion(std::string_view text) {
  // Only the first five non-empty lines are searched, which keeps numbers deep in a help text from
  // passing as the version. "foo 2" followed by "built 3.1.4" gives "3.1.4", as a lone 2 has no
  // dot.
  for (std::string_view line : nonEmptyLines(text, 5))
    if (auto version = dottedNumber(line)) return version;
  return std::nullopt;
}

// Asks the desktop's application entries instead of the tool folders, so it depends on neither the
// catalogue nor a receipt.
bool ExternalToolManager::isLibreOfficeInstalled() {
  const std::string& bundleID = BuiltInActions::libreOfficeBundleID();
  return DesktopApplications::installed(bundleID, desktopFileIDs(bundleID)).has_value();
}

}  // namespace palvex
