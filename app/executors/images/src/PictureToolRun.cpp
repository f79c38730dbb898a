#include "PictureToolRun.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/images/ImageToolCompressor.hpp"
#include "palvex/media/ImageService.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/ProcessRunner.hpp"

namespace palvex::PictureToolRun {

namespace fs = std::filesystem;

void requirePicture(const FileURL& file, ImageFormat format, const std::string& name) {
  bool matches = false;
  try {
    matches = ImageService::info(file).format == std::string(mimeType(format));
  } catch (const std::exception&) {
    matches = false;
  }
  if (!matches) {
    std::string formatName(rawValue(format));
    for (char& c : formatName) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    throw ExecutionError::toolFailed(name, L10n::format("image.tool.noPicture %@", formatName));
  }
}

bool produceChecked(const InstalledTool& tool, const std::string& name, const FileURL& destination, ImageFormat format,
                    const std::set<int>& declined, const ToolRunner::ArgumentBuilder& arguments,
                    const std::function<void(const FileURL& output)>& finish, std::stop_token stop) {
  // The tool's output waits in a hidden sibling of its own until it has been
  // checked: a tool that exits 0 with garbage must not replace anything.
  const FileURL staged = OutputPlacement::temporarySibling(destination, destination.pathExtension());
  const RemovedOnExit remover(staged.path());
  try {
    if (!ToolRunner::produce(tool, name, staged, ImageToolCompressor::toolTimeout, declined, {}, arguments, stop)) {
      return false;
    }
  } catch (const ExecutionError& error) {
    // The tool's words name the staged output; the user knows it by the
    // destination's name.
    throw ToolRunner::namingOutput(error, staged, destination.lastPathComponent());
  }
  if (finish) finish(staged);
  checkCancellation(stop);
  try {
    requirePicture(staged, format, name);
  } catch (const ExecutionError&) {
    // A tool that ran out of room may still end well with half a picture.
    throwIfFolderRefusesWrites(fs::path(staged.path()).parent_path());
    throw;
  }
  OutputPlacement::placeOutput(staged, destination);
  return true;
}

void runTool(const FileURL& executable, const std::string& name, std::vector<std::string> arguments,
             const FileURL& workingDirectory, std::stop_token stop) {
  ProcessRunner::Options options;
  options.executable = executable;
  options.arguments = std::move(arguments);
  options.workingDirectory = workingDirectory;
  options.timeout = ImageToolCompressor::toolTimeout;
  const ProcessRunner::Output output = ProcessRunner::run(options, stop);
  checkCancellation(stop);
  if (!output.isSuccess()) throw ExecutionError::toolFailed(name, ToolRunner::detail(output));
}

}  // namespace palvex::PictureToolRun
