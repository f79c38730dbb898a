#pragma once

// Finds the outside tools and reads their versions. The manager holds only
// what it was built with and reads everything else from the disk on each
// call, so one instance may be used from any number of threads at once.
// Calls that run a program (locate, locateAll, probeVersion) block for up to
// the probe time-out per program: call them from a worker thread, never the
// main thread.
//
// Where a tool is found, in order:
//   1. our own install: the tools root holds "<tool>/receipt.json" and the
//      executable it names passes the executable test (version from the
//      receipt, no program run; source palvex);
//   2. the executable the user chose for the tool (source custom);
//   3. the first search folder holding the tool's executable name (source
//      homebrew, whichever folder it was).
//
// The tools root ($XDG_DATA_HOME/Palvex/Tools) is laid out as
//   <tool>/receipt.json           ToolReceipt: marks a managed install
//   <tool>/<version>/<executable> the installed program (and files beside it)
//   <tool>/payloads/<name>        a separately fetched payload file
//   .palvex-tmp-<UUID>/           an install in progress (removed as it ends;
//                                 noted in the scratch ledger for a kill)
// where <tool> is the identifier's raw value. A tool's extra payloads (models
// the user may choose) go to <models root>/<tool>/<name> instead, the folder
// the tool's model list reads ($XDG_DATA_HOME/Palvex/Models/whisper). Installers write exactly this
// layout: directory(), receiptURL() and payloadURL() give the places, and
// receipt() reads a receipt the way locating does.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/platform/HTTPClient.hpp"
#include "palvex/services/tools/ExternalToolCatalog.hpp"
#include "palvex/services/tools/ExternalToolDescriptor.hpp"
#include "palvex/services/tools/ExternalToolError.hpp"
#include "palvex/services/tools/ToolReceipt.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

// Thrown by the install, Homebrew, payload and removal calls for the failures
// they name themselves; file system errors (std::filesystem::filesystem_error,
// std::system_error), HTTPError and CancellationError reach the caller as
// they are.
class ExternalToolFailure : public std::runtime_error {
 public:
  explicit ExternalToolFailure(ExternalToolError error)
      : std::runtime_error(error.description()), error_(std::move(error)) {}
  const ExternalToolError& error() const { return error_; }

 private:
  ExternalToolError error_;
};

class ExternalToolManager {
 public:
  // Seconds a version probe may run before it is stopped.
  static constexpr double versionProbeTimeout = 8.0;
  // Bytes of each output stream a version probe keeps.
  static constexpr std::size_t versionProbeOutputLimit = 8000;

  struct Options {
    FileURL toolsRoot = defaultToolsRoot();
    FileURL modelsRoot = defaultModelsRoot();  // where extra payloads go
    std::vector<ExternalToolDescriptor> catalog = ExternalToolCatalog::all();
    std::vector<FileURL> searchDirectories = defaultSearchDirectories();
    ToolArchitecture architecture = currentToolArchitecture();  // picks downloads
    double probeTimeout = versionProbeTimeout;
    double homebrewTimeout = 1800.0;  // seconds a brew run may take
    // Limits of each tool or payload download: no byte for this long, the
    // whole transfer, and the largest body accepted.
    std::chrono::milliseconds downloadIdleTimeout = HTTPRequest::downloadIdleTimeout;
    std::chrono::milliseconds downloadTotalTimeout = HTTPRequest::downloadTotalTimeout;
    std::uint64_t downloadMaximumSize = HTTPRequest::downloadMaximumSize;
  };

  ExternalToolManager() : ExternalToolManager(Options{}) {}
  explicit ExternalToolManager(Options options);

  // $XDG_DATA_HOME/Palvex/Tools/; without a data home, "Tools" in the
  // container's private fallback folder (never a shared temporary folder,
  // where someone else could plant a receipt). Creates nothing.
  static FileURL defaultToolsRoot();
  // "Models" in the same container: the folder of the user's own models.
  static FileURL defaultModelsRoot();
  // The folders of ProcessRunner::searchPathPrefix, in order, so that what
  // we find is what a program we start finds through PATH.
  static const std::vector<FileURL>& defaultSearchDirectories();

  const FileURL& toolsRoot() const { return options_.toolsRoot; }
  const std::vector<ExternalToolDescriptor>& catalog() const { return options_.catalog; }
  const std::vector<FileURL>& searchDirectories() const { return options_.searchDirectories; }
  ToolArchitecture architecture() const { return options_.architecture; }

  // The catalogue entry for the tool; for a tool this manager's catalogue
  // lacks, the built-in entry reduced to what locating needs (no formula,
  // downloads or payloads).
  ExternalToolDescriptor descriptor(ExternalToolID tool) const;

  // Where the tool is, or none. `customPath` is the user's choice (empty:
  // none); one that is not UTF-8 is passed over, since it could not be
  // stored. Never fails; throws CancellationError when `stop` is requested.
  std::optional<InstalledTool> locate(ExternalToolID tool, std::string_view customPath = {},
                                      std::stop_token stop = {}) const;
  // Every catalogue tool, one after the other; only found tools are in the
  // map. `customPaths` is keyed by the tool's raw value (unknown keys are
  // ignored). Schema version 1, no preferences. Throws CancellationError.
  InstalledTools locateAll(const std::map<std::string, std::string>& customPaths, std::stop_token stop = {}) const;

  // A cheap signature of which tools are where: one "<tool>|<location>|<number
  // of missing payloads>" text per found tool, the location being the
  // receipt's relative executable, the custom path or the search hit. Runs no
  // program; callable on any thread, even the main thread.
  std::set<std::string> presenceFingerprint(const std::map<std::string, std::string>& customPaths) const;

  // None when the path may be stored as the tool's executable; otherwise
  // notExecutable (a folder, missing, or not executable by us) or pathNotUTF8.
  std::optional<ExternalToolError> validateCustomExecutable(std::string_view path) const;

  // Runs the executable with the arguments (none: runs nothing) and reads the
  // version from its standard output, or from its standard error when the
  // output is empty. None when it cannot start or prints no dotted number;
  // a probe past the time-out is stopped and what it printed is still read.
  std::optional<std::string> probeVersion(const FileURL& executable, const std::vector<std::string>& arguments,
                                          std::stop_token stop = {}) const;

  // The first dotted number ("7.1", "11.9.1") in the first five non-empty
  // lines, searched line by line; none without one.
  static std::optional<std::string> parseVersion(std::string_view text);

  // <root>/<tool>/payloads/<name>; the file need not exist.
  FileURL payloadURL(ExternalToolID tool, std::string_view name) const;
  // <models root>/<tool>/<name>, where an extra payload goes.
  FileURL extraPayloadURL(ExternalToolID tool, std::string_view name) const;
  // The descriptor's required payload names whose files are missing, in
  // catalogue order; extras are never missing.
  std::vector<std::string> missingPayloads(ExternalToolID tool) const;

  // <root>/<tool>/
  FileURL directory(ExternalToolID tool) const;
  // <root>/<tool>/receipt.json
  FileURL receiptURL(ExternalToolID tool) const;
  // The tool's receipt; none when it is missing or cannot be read or trusted
  // (the tool then counts as not managed).
  std::optional<ToolReceipt> receipt(ExternalToolID tool) const;
  // Something exists at the path (links followed), is not a folder, and we
  // may execute it.
  static bool isExecutable(const FileURL& file);

  // Fractions from 0 to 1; called on the installing thread, must not block.
  // A download reports after each 64 KiB block when the server sent a length,
  // and 1.0 once the body is complete (then the only report without one).
  using Progress = std::function<void(double)>;

  // Downloads the tool's verified archive for this architecture, checks its
  // digest (and its SHA-512 where the entry has one), unpacks it and places
  // "<version>/<executable>" (with the execute bit set) and the payload items
  // beside it under the tool's folder, then writes the receipt. An item
  // missing from the archive, or one that leads outside it, fails the
  // install with executableMissing naming the catalogue's path. All
  // work happens in a private scratch folder inside the tools root (created
  // 0700 when missing), removed however the install ends; the finished
  // version folder arrives in one rename. Reinstalling a version that is
  // already there swaps the two folders, and the old copy is deleted only
  // once the new receipt is written. Blocks for the whole download: call it
  // from a worker thread. Throws ExternalToolFailure (noDownload,
  // downloadFailed, checksumMismatch, extractionFailed, executableMissing),
  // HTTPError, CancellationError (checked at every block and step) or a file
  // system error; any failure leaves the previous install and receipt as
  // they were.
  InstalledTool install(ExternalToolID tool, const Progress& progress = {}, std::stop_token stop = {}) const;

  // The "brew" of the first search folder that has one; none without.
  std::optional<FileURL> homebrewExecutable() const;
  // The shell command that installs Homebrew, for the user to copy and run
  // in a terminal; never run by us.
  static const std::string& homebrewInstallCommand();
  // Runs "brew install --quiet <formula>" (no auto-update, hints, clean-up or
  // analytics) for up to Options::homebrewTimeout; the tool is then found by
  // locating. Blocks: call it from a worker thread. Throws ExternalToolFailure
  // (noDownload without a formula, homebrewMissing, homebrewFailed with the
  // reason), std::system_error when brew cannot start, CancellationError
  // after stopping brew.
  void installWithHomebrew(ExternalToolID tool, std::stop_token stop = {}) const;
  // Downloads the named payload (exact name) into a hidden file beside its
  // place (the tool's payload folder, or its models folder for an extra)
  // and, once the digest matches, renames it over an older copy in one step. Blocks: call it from a worker thread.
  // Throws ExternalToolFailure (noDownload for an unknown name or a payload
  // without a verified address, downloadFailed, checksumMismatch), HTTPError,
  // CancellationError or a file system error; on failure the old file stays.
  void installPayload(ExternalToolID tool, std::string_view name, const Progress& progress = {},
                      std::stop_token stop = {}) const;
  // Removes the tool's folder (every version, the receipt and the payloads)
  // when the tool is our own install; notInstalledByPalvex otherwise, with
  // nothing touched. A file system error of the removal is thrown as it is.
  void uninstall(ExternalToolID tool) const;

  // Lower-case hex SHA-256 of the file, read in 1 MiB blocks. Throws
  // std::system_error when it cannot be read.
  static std::string sha256(const FileURL& file);

  // Whether LibreOffice is installed, as the desktop's application entries
  // say (through the desktop-file IDs known for its application identifier).
  // Reads the applications folders on first use: call it off the main thread.
  static bool isLibreOfficeInstalled();

 private:
  // The managed executable when the receipt is readable and it passes the test.
  std::optional<std::pair<ToolReceipt, FileURL>> managedExecutable(ExternalToolID tool) const;
  std::optional<FileURL> searchFolderHit(ExternalToolID tool) const;

  Options options_;
};

}  // namespace palvex
