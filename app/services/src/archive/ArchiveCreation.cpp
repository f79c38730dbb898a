// Archive creation: the command lines of zip, tar (bsdtar) and 7-Zip, the
// staging folder beside the destination, and placing the finished parts.


#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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
                                           const std::string& output, const std::vector<std::string>& names,
                                           const std::vector<std::string>& excluded) {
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
  const auto wild = [](const std::string& name) { return name.find_first_of("*?") != std::string::npos; };
  if (std::any_of(names.begin(), names.end(), wild) || std::any_of(excluded.begin(), excluded.end(), wild)) {
    arguments.push_back("-spd");
  }
  for (const std::string& name : excluded) arguments.push_back("-x!" + name);
  arguments.push_back(output);
  arguments.insert(arguments.end(), names.begin(), names.end());
  return arguments;
}

detail::CreationCommand sevenZipCommand(const ArchiveCreationOptions& options, std::string_view type,
                                        const std::string& output, const std::vector<std::string>& names,
                                        const std::vector<std::string>& excluded, const FileURL& sevenZip) {
  detail::CreationCommand command;
  command.executable = sevenZip;
  command.arguments = sevenZipArguments(options, type, output, names, excluded);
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

// An exclusion pattern of zip that matches `name` alone: zip reads "*", "?"
// and "[" as wildcards, and a one-character list as that character. zip
// stores names without a leading "./".
std::string zipPattern(std::string_view name) {
  if (name.starts_with("./")) name.remove_prefix(2);
  std::string pattern;
  for (const char c : name) {
    if (c == '*' || c == '?' || c == '[') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// An exclusion pattern of tar that matches `name` alone: a backslash makes
// the next character literal.
std::string tarPattern(std::string_view name) {
  std::string pattern;
  for (const char c : name) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// Why an item of this mode is left out of an archive, in the words
// extraction uses for the same members; empty for files, folders and links.
std::string specialRefusal(mode_t mode) {
  if (S_ISFIFO(mode)) return "Is a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "Is a device";
  if (S_ISSOCK(mode)) return "Is a socket";
  return {};
}

// The named pipes, sockets and devices among the items and inside their
// folders (links are not followed: the programs store them as links), by
// their names from the working folder, as the programs name them.
void findSpecialItems(const std::string& workingFolder, const std::vector<std::string>& names,
                      std::vector<std::string>& found, CreatedArchive& report, const std::stop_token& stop) {
  const auto note = [&](const std::string& name, mode_t mode) {
    const std::string refusal = specialRefusal(mode);
    if (refusal.empty()) return;
    found.push_back(name);
    report.warnings.push_back(L10n::format("archive.unsafeEntry %@ %@", lossyUTF8(name), refusal));
    ++report.leftOut;
  };
  for (const std::string& name : names) {
    const fs::path item = fs::path(workingFolder) / name;
    struct stat status {};
    if (::lstat(item.c_str(), &status) != 0) continue;  // the program says what is missing
    note(name, status.st_mode);
    if (!S_ISDIR(status.st_mode)) continue;
    std::error_code error;
    for (fs::recursive_directory_iterator it(item, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
      checkCancellation(stop);
      struct stat inner {};
      if (::lstat(it->path().c_str(), &inner) != 0) continue;
      note(name + "/" + it->path().lexically_relative(item).string(), inner.st_mode);
    }
  }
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

// For a writer that failed with `error`: a drive that has no room left is
// the cause, as a std::filesystem::filesystem_error with ENOSPC or EDQUOT
// (each program words it its own way, or not at all). Asked while what the
// writer left still holds its space; a program that removed its own
// half-written file has freed that room again, and only its words tell.
void throwIfDriveFull(const fs::path& folder, const ArchiveServiceError& error) {
  const std::error_code quota(EDQUOT, std::generic_category());
  std::error_code problem = folderWriteProblem(folder);
  if (problem != std::errc::no_space_on_device && problem != quota &&
      error.kind() == ArchiveServiceError::Kind::toolFailed) {
    if (error.detail().find("No space left") != std::string::npos) {
      problem = std::make_error_code(std::errc::no_space_on_device);
    } else if (error.detail().find("Disk quota") != std::string::npos) {
      problem = quota;
    }
  }
  if (problem == std::errc::no_space_on_device || problem == quota) {
    throw fs::filesystem_error("Cannot write", folder, problem);
  }
}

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
                                               const std::string& output, const std::optional<FileURL>& sevenZip,
                                               const std::vector<std::string>& excluded) {
  switch (options.format) {
    case ArchiveFormat::zip: {
      if (options.password) {
        if (sevenZip) return sevenZipCommand(options, "zip", output, names, excluded, *sevenZip);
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
      for (const std::string& name : excluded) {
        command.arguments.push_back("-x");
        command.arguments.push_back(zipPattern(name));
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
      for (const char* argument : {"--exclude", ".DS_Store", "--exclude", "._*"}) {
        command.arguments.push_back(argument);
      }
      for (const std::string& name : excluded) {
        command.arguments.push_back("--exclude");
        command.arguments.push_back(tarPattern(name));
      }
      command.arguments.push_back("-C");
      command.arguments.push_back(workingFolder);
      command.arguments.insert(command.arguments.end(), names.begin(), names.end());
      command.environment = {{"COPYFILE_DISABLE", "1"}};
      command.tool = "tar";
      return command;
    }
    case ArchiveFormat::sevenZip:
      if (!sevenZip) throw ArchiveServiceError::toolRequired("7-Zip");
      return sevenZipCommand(options, "7z", output, names, excluded, *sevenZip);
  }
  return std::nullopt;
}

}  // namespace detail

CreatedArchive createArchive(const ArchiveCreationOptions& options, const std::vector<FileURL>& items,
                             const FileURL& destination, const std::optional<FileURL>& sevenZip, double timeout,
                             std::stop_token stop) {
  CreatedArchive created;
  if (items.empty()) return created;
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
  // The programs treat these each their own way (zip leaves out a pipe and
  // fails on a socket, tar keeps pipes and devices, 7-Zip blocks on a
  // pipe): all of them are left out, and said so.
  std::vector<std::string> excluded;
  findSpecialItems(workingFolder, names, excluded, created, stop);
  const std::optional<detail::CreationCommand> command =
      detail::creationCommand(options, names, workingFolder, output, sevenZip, excluded);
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
    try {
      check(result, tool);
    } catch (const ArchiveServiceError& error) {
      throwIfDriveFull(staging.path(), error);
      throw;
    }
  } else {
    try {
      archive::writeEncryptedZip(output, workingFolder, names, options.level, *options.password, stop);
    } catch (const ArchiveServiceError& error) {
      throwIfDriveFull(staging.path(), error);
      throw;
    }
  }

  std::vector<fs::path> parts;
  for (const fs::directory_entry& entry : fs::directory_iterator(staging.path())) {
    if (!entry.path().filename().string().starts_with('.')) parts.push_back(entry.path());
  }
  if (parts.empty()) throw ArchiveServiceError::toolFailed(tool, L10n::string("archive.noOutput"));
  std::stable_sort(parts.begin(), parts.end(), [](const fs::path& a, const fs::path& b) {
    return finderCompare(a.filename().string(), b.filename().string()) < 0;
  });

  for (const fs::path& part : parts) {
    const fs::path target = folder / part.filename();
    placeFinishedItem(part, target);
    created.parts.push_back(FileURL::path(target.string()));
  }
  return created;
}

std::vector<FileURL> createReturningParts(const ArchiveCreationOptions& options, const std::vector<FileURL>& items,
                                          const FileURL& destination, const std::optional<FileURL>& sevenZip,
                                          double timeout, std::stop_token stop) {
  return createArchive(options, items, destination, sevenZip, timeout, std::move(stop)).parts;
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
