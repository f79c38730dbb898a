// The tool manager's calls that change what is installed: verified archive
// installs, Homebrew runs, payload downloads and removal.

#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

#include "palvex/platform/HTTPClient.hpp"
#include "palvex/services/tools/ExternalToolManager.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileCopy.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/support/ScratchLedger.hpp"
#include "palvex/support/Sha256.hpp"
#include "palvex/support/Text.hpp"
#include "palvex/support/UUID.hpp"
#include "palvex/support/UniqueFd.hpp"

namespace palvex {

namespace {

namespace fs = std::filesystem;

constexpr double kExtractionTimeout = 120.0;
constexpr std::size_t kOutputLimit = ProcessRunner::defaultOutputLimit;
// Seconds from 1970-01-01 to 2001-01-01, the receipt's epoch.
constexpr double kReceiptEpochOffset = 978307200.0;

[[noreturn]] void fail(ExternalToolError error) { throw ExternalToolFailure(std::move(error)); }

[[noreturn]] void throwErrno(const char* what, const fs::path& path, int error = errno) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

std::string_view fileExtension(ToolArchiveKind kind) {
  switch (kind) {
    case ToolArchiveKind::tarGz:
      return "tar.gz";
    case ToolArchiveKind::tarBz2:
      return "tar.bz2";
    case ToolArchiveKind::tarXz:
      return "tar.xz";
    case ToolArchiveKind::zip:
      return "zip";
  }
  return "archive";
}

FileURL temporaryFolder() {
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  if (!error)
    if (auto url = FileURL::fromPath(temporary.string(), true)) return *url;
  return FileURL::path("/tmp", true);
}

// Folders below the tools root that this call creates, so that a failed call
// can take them away again and leave the disk as it found it. Only empty
// folders are removed. The tools root itself is left in place: another
// install may be about to make its scratch folder in it.
class CreatedFolders {
 public:
  explicit CreatedFolders(fs::path root) : root_(std::move(root)) {}
  void create(const fs::path& folder) {
    createDirectories(root_, 0700);
    std::vector<fs::path> missing;
    for (fs::path at = folder; at != root_ && at.has_relative_path(); at = at.parent_path()) {
      std::error_code error;
      if (fs::exists(fs::symlink_status(at, error))) break;
      missing.push_back(at);
    }
    createDirectories(folder, 0700);
    created_.insert(created_.end(), missing.begin(), missing.end());  // deepest first
  }
  void keep() { created_.clear(); }
  ~CreatedFolders() {
    for (const fs::path& folder : created_) ::rmdir(folder.c_str());
  }

 private:
  fs::path root_;
  std::vector<fs::path> created_;
};

void writeAll(int fd, std::span<const std::byte> bytes, const fs::path& path) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throwErrno("write", path);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
}

// Streams `url` into a new file at `destination` (created with `mode` only
// once a 2xx reply has arrived, so a refused download writes nothing).
void fetch(const ExternalToolManager::Options& options, const std::string& url, const fs::path& destination,
           mode_t mode, const ExternalToolManager::Progress& progress, std::stop_token stop) {
  HTTPRequest request;
  request.url = url;
  request.idleTimeout = options.downloadIdleTimeout;
  request.totalTimeout = options.downloadTotalTimeout;
  request.maximumReplySize = options.downloadMaximumSize;

  UniqueFd file;
  std::optional<std::uint64_t> expected;
  std::uint64_t written = 0;
  const HTTPResponseHead head = HTTPClient::stream(
      request, stop,
      [&](const HTTPResponseHead& reply) {
        if (reply.status < 200 || reply.status > 299) fail(ExternalToolError::downloadFailed(reply.status));
        expected = reply.expectedLength;
        file.reset(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (file.get() < 0) throwErrno("open", destination);
      },
      [&](std::span<const std::byte> block) {
        writeAll(file.get(), block, destination);
        written += block.size();
        if (progress && expected && *expected > 0)
          progress(std::min(1.0, static_cast<double>(written) / static_cast<double>(*expected)));
        checkCancellation(stop);
        return true;
      });
  // The client passes every final reply to the head handler; this only
  // guards against a reply that never reached it.
  if (file.get() < 0) fail(ExternalToolError::downloadFailed(head.status));
  if (progress) progress(1.0);
}

// Unpacks with bsdtar, which takes all four kinds and, without -P, refuses
// members with ".." and members that would be written through a symbolic
// link, and strips the leading "/" of absolute ones, so nothing lands outside
// `destination`. Any refused member makes it exit non-zero.
void extract(const fs::path& archive, const fs::path& destination, std::stop_token stop) {
  ProcessRunner::Options run;
  run.executable = FileURL::path("/usr/bin/bsdtar");
  run.arguments = {"-xf", archive.string(), "-C", destination.string()};
  run.workingDirectory = FileURL::path(destination.string(), true);
  run.timeout = kExtractionTimeout;
  run.outputLimit = kOutputLimit;
  const ProcessRunner::Output output = ProcessRunner::run(run, stop);
  checkCancellation(stop);
  if (!output.isSuccess()) fail(ExternalToolError::extractionFailed(output.standardError));
}

bool isWithin(const fs::path& path, const fs::path& folder) {
  auto [folderEnd, pathAt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folderEnd == folder.end();
}

// Moves the item at `relative` inside the unpacked tree to `destination`. The
// tree is thrown away afterwards, so a rename does instead of a copy (a large
// program is not written twice). An item reached through a symbolic link
// is copied from where the link leads, but only when that lies inside the
// tree: an archive cannot make us take a file from elsewhere on the disk.
void takeItem(const fs::path& unpacked, const std::string& relative, const fs::path& destination) {
  const fs::path item = FileURL::path(unpacked.string(), true).appending(relative).path();
  std::error_code error;
  if (!fs::exists(fs::symlink_status(item, error))) fail(ExternalToolError::executableMissing(relative));
  const fs::path root = fs::canonical(unpacked);
  const fs::path parent = fs::canonical(item.parent_path(), error);
  if (error || !isWithin(parent, root)) fail(ExternalToolError::executableMissing(relative));
  const fs::path real = parent / item.filename();
  if (!fs::is_symlink(fs::symlink_status(real))) {
    moveWithoutReplacing(real, destination);
    return;
  }
  const fs::path target = fs::canonical(real, error);
  if (error || !isWithin(target, root) || target == root) fail(ExternalToolError::executableMissing(relative));
  if (const auto copyError = tryCopyTree(target, destination)) {
    throw fs::filesystem_error("Cannot copy", target, destination, copyError);
  }
}

// The catalogue's payload path as the items it names: itself, or for a last
// component with a wildcard every matching item of its folder, by name. A
// pattern that matches nothing is a layout we do not know.
std::vector<std::string> payloadItems(const fs::path& unpacked, const std::string& relative) {
  const std::size_t slash = relative.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : relative.substr(0, slash + 1);
  const std::string pattern = relative.substr(folder.size());
  if (pattern.find_first_of("*?[") == std::string::npos) return {relative};
  std::vector<std::string> items;
  std::error_code error;
  FileURL parent = FileURL::path(unpacked.string(), true);
  if (slash != std::string::npos) parent = parent.appending(relative.substr(0, slash), true);
  for (fs::directory_iterator entry(parent.path(), error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0) items.push_back(folder + name);
  }
  if (items.empty()) fail(ExternalToolError::executableMissing(relative));
  std::sort(items.begin(), items.end());
  return items;
}

// Puts `incoming` at `target` and `target`'s old content at `incoming`, in
// one step: there is no moment without a version folder at `target`.
void exchange(const fs::path& incoming, const fs::path& target) {
  if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
    throwErrno("exchange", target);
}

double receiptNow() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count() - kReceiptEpochOffset;
}

}  // namespace

std::string ExternalToolManager::sha256(const FileURL& file) { return sha256File(file.path()); }

InstalledTool ExternalToolManager::install(ExternalToolID tool, const Progress& progress, std::stop_token stop) const {
  const std::string name(rawValue(tool));
  const std::optional<ToolDownload> download = descriptor(tool).download(options_.architecture);
  if (!download) fail(ExternalToolError::noDownload(tool));
  checkCancellation(stop);

  // Every name that becomes a path is checked before anything is written.
  const FileURL toolFolder = directory(tool);
  const FileURL versionFolder = toolFolder.appending(download->version, true);
  const std::string executable = FileURL().appending(download->executablePath).lastPathComponent();
  const FileURL installed = versionFolder.appending(executable);

  // The scratch folder sits inside the tools root, on the same file system
  // as the tool folders, so placing the result is one rename; its hidden
  // name can never be taken for a tool.
  const fs::path root = options_.toolsRoot.path();
  CreatedFolders created(root);
  createDirectories(root, 0700);
  // Named and noted in the scratch ledger like every scratch item of ours:
  // a start after a kill sweeps it.
  const fs::path scratchFolder = ScratchLedger::scratchURL(FileURL::path(root.string(), true), {}, true).path();
  if (::mkdir(scratchFolder.c_str(), 0700) != 0) throwErrno("mkdir", scratchFolder);
  const RemovedOnExit scratch(scratchFolder);

  const fs::path archive = scratch.path() / ("archive." + std::string(fileExtension(download->kind)));
  fetch(options_, download->url, archive, 0600, progress, stop);

  const std::string digest = sha256File(archive.string(), stop);
  if (digest != asciiLowercased(download->sha256) ||
      (download->sha512 && sha512File(archive.string(), stop) != asciiLowercased(*download->sha512))) {
    Log::app().error("Checksum mismatch for " + name);
    fail(ExternalToolError::checksumMismatch());
  }

  const fs::path unpacked = scratch.path() / "unpacked";
  fs::create_directory(unpacked);
  extract(archive, unpacked, stop);

  const fs::path assembled = scratch.path() / "assembled";
  fs::create_directory(assembled);
  takeItem(unpacked, download->executablePath, assembled / executable);
  for (const std::string& payload : download->payloadPaths)
    for (const std::string& item : payloadItems(unpacked, payload))
      takeItem(unpacked, item, assembled / FileURL().appending(item).lastPathComponent());
  // Release archives (zip ones especially) often store the program without
  // its execute bit.
  fs::permissions(assembled / executable, fs::perms(0755), fs::perm_options::replace);
  checkCancellation(stop);  // the last point at which a stop is taken

  created.create(toolFolder.path());
  const fs::path target = versionFolder.path();
  std::error_code error;
  const bool replacing = fs::exists(fs::symlink_status(target, error));
  if (replacing)
    exchange(assembled, target);  // the old copy now waits in the scratch folder
  else
    moveWithoutReplacing(assembled, target);

  const ToolReceipt receipt{download->version, digest, download->version + "/" + executable, receiptNow()};
  // The receipt's temporary is stamped, so that a start after a kill while
  // it is written sweeps it.
  try {
    ScratchLedger::saveFile(receiptURL(tool).path(), receipt.encode());
  } catch (...) {
    // Without its receipt the new folder must not stay: put back what was
    // there, so the old receipt still names what it named before.
    std::error_code ignored;
    if (replacing)
      ::renameat2(AT_FDCWD, assembled.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
    else
      fs::rename(target, assembled, ignored);
    throw;
  }
  created.keep();
  Log::app().info("Installed tool " + name + " " + download->version);
  return InstalledTool{installed.path(), download->version, ExternalToolSource::palvex, {}};
}

std::optional<FileURL> ExternalToolManager::homebrewExecutable() const {
  for (const FileURL& folder : options_.searchDirectories) {
    FileURL candidate = folder.withDirectoryFlag(true).appending("brew");
    if (isExecutable(candidate)) return candidate;
  }
  return std::nullopt;
}

const std::string& ExternalToolManager::homebrewInstallCommand() {
  static const std::string command =
      "/bin/bash -c \"$(curl -fsSL https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh)\"";
  return command;
}

void ExternalToolManager::installWithHomebrew(ExternalToolID tool, std::stop_token stop) const {
  const std::optional<std::string> formula = descriptor(tool).homebrewFormula;
  if (!formula) fail(ExternalToolError::noDownload(tool));
  const std::optional<FileURL> brew = homebrewExecutable();
  if (!brew) fail(ExternalToolError::homebrewMissing());

  ProcessRunner::Options run;
  run.executable = *brew;
  run.arguments = {"install", "--quiet", *formula};
  run.workingDirectory = temporaryFolder();
  run.timeout = options_.homebrewTimeout;
  // Only the asked formula: no update of Homebrew itself, no hints, no
  // clean-up of other formulae and no analytics sent.
  run.environment = {{"HOMEBREW_NO_AUTO_UPDATE", "1"},
                     {"HOMEBREW_NO_ENV_HINTS", "1"},
                     {"HOMEBREW_NO_INSTALL_CLEANUP", "1"},
                     {"HOMEBREW_NO_ANALYTICS", "1"}};
  run.outputLimit = kOutputLimit;
  const ProcessRunner::Output output = ProcessRunner::run(run, stop);
  checkCancellation(stop);
  if (output.isSuccess()) {
    Log::app().info("Homebrew installed " + *formula);
    return;
  }
  std::string reason;
  if (output.timedOut)
    reason = "timed out";
  else if (reason = std::string(lastMeaningfulLine(output.standardError)); reason.empty())
    reason = "exit " + std::to_string(output.exitCode);
  fail(ExternalToolError::homebrewFailed(reason));
}

void ExternalToolManager::installPayload(ExternalToolID tool, std::string_view name, const Progress& progress,
                                         std::stop_token stop) const {
  const ExternalToolDescriptor entry = descriptor(tool);
  const auto payload = std::find_if(entry.payloads.begin(), entry.payloads.end(),
                                    [&](const ToolPayload& candidate) { return candidate.name == name; });
  // A payload whose address and digest nobody has verified is not fetched.
  if (payload == entry.payloads.end() || !payload->url || !payload->sha256) fail(ExternalToolError::noDownload(tool));
  checkCancellation(stop);

  const bool extra = payload->kind == ToolPayloadKind::extra;
  const fs::path destination = (extra ? extraPayloadURL(tool, payload->name) : payloadURL(tool, payload->name)).path();
  CreatedFolders created((extra ? options_.modelsRoot : options_.toolsRoot).path());
  created.create(destination.parent_path());
  {
    // A hidden sibling of the destination: same folder, so the finished file
    // replaces the old one in one rename, and never taken for a payload.
    const RemovedOnExit scratch(ScratchLedger::scratchURL(FileURL::path(destination.parent_path().string(), true)).path());
    fetch(options_, *payload->url, scratch.path(), 0644, progress, stop);
    const std::string digest = sha256File(scratch.path().string(), stop);
    if (digest != asciiLowercased(*payload->sha256)) {
      Log::app().error("Checksum mismatch for payload " + payload->name + " of " + std::string(rawValue(tool)));
      fail(ExternalToolError::checksumMismatch());
    }
    checkCancellation(stop);
    fs::rename(scratch.path(), destination);
  }
  created.keep();
  Log::app().info("Installed payload " + payload->name + " for " + std::string(rawValue(tool)));
}

void ExternalToolManager::uninstall(ExternalToolID tool) const {
  if (!receipt(tool)) fail(ExternalToolError::notInstalledByPalvex(tool));
  const fs::path folder = directory(tool).path();
  std::error_code error;
  if (fs::exists(fs::symlink_status(folder, error))) fs::remove_all(folder);
  Log::app().info("Removed tool " + std::string(rawValue(tool)));
}

}  // namespace palvex
