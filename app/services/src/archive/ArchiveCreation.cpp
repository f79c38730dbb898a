// Archive creation: the command lines of zip, tar (bsdtar) and 7-Zip, the
// staging folder beside the destination, and placing the finished parts.


#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "ArchiveZipWriter.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/services/archive/ArchiveService.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/support/ScratchLedger.hpp"
#include "palvex/support/Text.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex::ArchiveService {

namespace fs = std::filesystem;

namespace {

constexpr const char* kZipTool = "/usr/bin/zip";
// Our "tar" is libarchive's bsdtar: its options and messages are the ones we rely on.
constexpr const char* kTarTool = "/usr/bin/bsdtar";
constexpr std::size_t kDetailLength = 300;

std::vector<std::string> sevenZipArguments(const ArchiveCreationOptions& options, std::string_view type,
                                           const std::string& output, const std::vector<std::string>& names) {
  std::vector<std::string> arguments = {"a",
                                        "-t" + std::string(type),
                                        "-mx=" + std::to_string(options.level),
                                        "-bd",
                                        "-bso0",
                                        "-bsp0",
                                        "-y",
                                        "-xr!.DS_Store",
                                        "-xr!._*"};
  if (options.volumeSize) arguments.push_back("-v" + std::to_string(*options.volumeSize) + "b");
  if (options.password) {
    // A bare "-p" makes 7-Zip read the password from standard input.
    arguments.push_back("-p");
    arguments.push_back(type == "7z" ? "-mhe=on" : "-mem=AES256");
  }
  // 7-Zip expands "*" and "?" in names itself; "-spd" keeps them literal.
  if (std::any_of(names.begin(), names.end(),
                  [](const std::string& name) { return name.find_first_of("*?") != std::string::npos; })) {
    arguments.push_back("-spd");
  }
  arguments.push_back(output);
  arguments.insert(arguments.end(), names.begin(), names.end());
  return arguments;
}

detail::CreationCommand sevenZipCommand(const ArchiveCreationOptions& options, std::string_view type,
                                        const std::string& output, const std::vector<std::string>& names,
                                        const FileURL& sevenZip) {
  detail::CreationCommand command;
  command.executable = sevenZip;
  command.arguments = sevenZipArguments(options, type, output, names);
  if (options.password) command.input = *options.password + "\n";
  command.tool = "7-Zip";
  return command;
}

// zstd reads "threads=0" as a single thread in this libarchive; name the count.
unsigned processorCount() { return std::max(1u, std::thread::hardware_concurrency()); }

// A name the programs could read as an option ("-x") or a list file ("@x")
// goes in as a path from the working folder.
std::string guardedName(const std::string& name) {
  return name.starts_with('-') || name.starts_with('@') ? "./" + name : name;
}

// Removes the staging folder when the creation leaves, whatever the path.
class StagingFolder {
 public:
  explicit StagingFolder(fs::path path) : path_(std::move(path)) {}
  ~StagingFolder() {
    if (created_) removeQuietly(path_);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  void create() {
    createDirectories(path_.parent_path(), 0777);
    createDirectories(path_, 0700);
    created_ = true;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  bool created_ = false;
};

void check(const ProcessRunner::Output& output, const std::string& tool) {
  if (output.timedOut) throw ArchiveServiceError::timedOut(tool);
  if (output.exitCode == 0) return;
  // zip prints its errors on standard output.
  const std::string& messages = output.standardError.empty() ? output.standardOutput : output.standardError;
  throw ArchiveServiceError::toolFailed(tool, detail::failureDetail(messages, output.exitCode));
}

}  // namespace

namespace detail {

std::string failureDetail(const std::string& standardError, int exitCode) {
  if (standardError.empty()) return L10n::format("archive.exitCode %lld", exitCode);
  // The last 300 characters, counted as code points and never cutting one.
  std::size_t start = standardError.size();
  std::size_t count = 0;
  while (start > 0 && count < kDetailLength) {
    --start;
    if ((static_cast<unsigned char>(standardError[start]) & 0xC0) != 0x80) ++count;
  }
  return standardError.substr(start);
}

std::optional<CreationCommand> creationCommand(const ArchiveCreationOptions& options,
                                               const std::vector<std::string>& names, const std::string& workingFolder,
                                               const std::string& output, const std::optional<FileURL>& sevenZip) {
  switch (options.format) {
    case ArchiveFormat::zip: {
      if (options.password) {
        if (sevenZip) return sevenZipCommand(options, "zip", output, names, *sevenZip);
        // Without 7-Zip the archive is written in-process, which cannot split it.
        if (options.volumeSize) throw ArchiveServiceError::toolRequired("7-Zip");
        return std::nullopt;
      }
      CreationCommand command;
      command.executable = FileURL::path(kZipTool);
      command.arguments = {"-r", "-y", "-q", "-X", "-" + std::to_string(options.level)};
      if (options.volumeSize) {
        const std::int64_t megabytes = std::max<std::int64_t>(1, *options.volumeSize / 1048576);
        command.arguments.push_back("-s");
        command.arguments.push_back(std::to_string(megabytes) + "m");
      }
      command.arguments.push_back(output);
      command.arguments.insert(command.arguments.end(), names.begin(), names.end());
      for (const char* pattern : {"*.DS_Store", "*/._*", "._*"}) {
        command.arguments.push_back("-x");
        command.arguments.push_back(pattern);
      }
      command.tool = "zip";
      return command;
    }
    case ArchiveFormat::tarGz:
    case ArchiveFormat::tarZst: {
      CreationCommand command;
      command.executable = FileURL::path(kTarTool);
      if (options.format == ArchiveFormat::tarGz) {
        const std::int64_t gzipLevel = std::max<std::int64_t>(1, options.level);
        command.arguments = {"-czf", output, "--options", "gzip:compression-level=" + std::to_string(gzipLevel)};
      } else {
        const std::int64_t zstdLevel = std::clamp<std::int64_t>(2 * options.level + 1, 1, 19);
        command.arguments = {"--zstd", "-cf", output, "--options",
                             "zstd:compression-level=" + std::to_string(zstdLevel) +
                                 ",zstd:threads=" + std::to_string(processorCount())};
      }
      for (const char* argument : {"--exclude", ".DS_Store", "--exclude", "._*", "-C"}) {
        command.arguments.push_back(argument);
      }
      command.arguments.push_back(workingFolder);
      command.arguments.insert(command.arguments.end(), names.begin(), names.end());
      command.environment = {{"COPYFILE_DISABLE", "1"}};
      command.tool = "tar";
      return command;
    }
    case ArchiveFormat::sevenZip:
      if (!sevenZip) throw ArchiveServiceError::toolRequired("7-Zip");
      return sevenZipCommand(options, "7z", output, names, *sevenZip);
  }
  return std::nullopt;
}

}  // namespace detail

std::vector<FileURL> createReturningParts(const ArchiveCreationOptions& options, const std::vector<FileURL>& items,
                                          const FileURL& destination, const std::optional<FileURL>& sevenZip,
                                          double timeout, std::stop_token stop) {
  if (items.empty()) return {};
  checkCancellation(stop);

  const std::string workingFolder = items.front().deletingLastPathComponent().path();
  std::vector<std::string> names;
  for (const FileURL& item : items) names.push_back(guardedName(item.lastPathComponent()));

  // An archive written over one of its own items would destroy what it holds.
  const auto destinationIdentity = fileIdentity(destination.path());
  for (const FileURL& item : items) {
    if (destinationIdentity && fileIdentity(item.path()) == destinationIdentity) {
      throw ArchiveServiceError::destinationNotWritable(destination);
    }
  }

  const fs::path destinationPath(destination.path());
  const fs::path folder = destinationPath.parent_path();
  StagingFolder staging(ScratchLedger::scratchURL(FileURL::path(folder.string(), true), {}, true).path());
  const std::string output = (staging.path() / destinationPath.filename()).string();
  const std::optional<detail::CreationCommand> command =
      detail::creationCommand(options, names, workingFolder, output, sevenZip);
  staging.create();

  std::string tool = "zip";
  if (command) {
    tool = command->tool;
    ProcessRunner::Options run;
    run.executable = command->executable;
    run.arguments = command->arguments;
    run.workingDirectory = FileURL::path(workingFolder, true);
    run.timeout = timeout;
    run.environment = command->environment;
    run.input = command->input;
    run.outputLimit = outputLimit;
    const ProcessRunner::Output result = ProcessRunner::run(run, stop);
    checkCancellation(stop);
    check(result, tool);
  } else {
    archive::writeEncryptedZip(output, workingFolder, names, options.level, *options.password, stop);
  }

  std::vector<fs::path> parts;
  for (const fs::directory_entry& entry : fs::directory_iterator(staging.path())) {
    if (!entry.path().filename().string().starts_with('.')) parts.push_back(entry.path());
  }
  if (parts.empty()) throw ArchiveServiceError::toolFailed(tool, L10n::string("archive.noOutput"));
  std::stable_sort(parts.begin(), parts.end(), [](const fs::path& a, const fs::path& b) {
    return finderCompare(a.filename().string(), b.filename().string()) < 0;
  });

  std::vector<FileURL> placed;
  for (const fs::path& part : parts) {
    const fs::path target = folder / part.filename();
    placeFinishedItem(part, target);
    placed.push_back(FileURL::path(target.string()));
  }
  return placed;
}

void create(const ArchiveCreationOptions& options, const std::vector<FileURL>& items, const FileURL& destination,
            const std::optional<FileURL>& sevenZip, double timeout, std::stop_token stop) {
  createReturningParts(options, items, destination, sevenZip, timeout, std::move(stop));
}

void create(ArchiveFormat format, const std::vector<FileURL>& items, const FileURL& destination, double timeout,
            std::stop_token stop) {
  createReturningParts(ArchiveCreationOptions::make(format, 5), items, destination, std::nullopt, timeout,
                       std::move(stop));
}

}  // namespace palvex::ArchiveService
