#pragma once

// What the picture-action tests share: tool records for the real picture
// tools of this machine, fake tools written as shell scripts that record
// their arguments, requests, and a Trash that moves into a folder.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/pipeline/ExecutionContext.hpp"

namespace palvex::testing {

// A record of `path` (complete).
InstalledTool toolAt(const std::filesystem::path& path);
// Records of the installed pngquant, jpegoptim, cjpeg (the MozJPEG record)
// and cwebp, as asked.
InstalledTools realTools(const std::vector<ExternalToolID>& tools);

// Writes an executable shell script `folder/name` that writes its arguments,
// one a line, to `folder/name.args`, then copies `output` (when given) to the
// path after the last "--output", "--out", "-outfile" or "-o", then exits
// with `exitCode`. Returns the script's path.
std::filesystem::path writeFakeTool(const std::filesystem::path& folder, const std::string& name,
                                    const std::optional<std::filesystem::path>& output, int exitCode = 0);
// The arguments the fake tool recorded at its last run; empty when it never ran.
std::vector<std::string> recordedArguments(const std::filesystem::path& tool);

std::string readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::string& bytes);

// A files request for the action with the option word.
ActionRequest pictureRequest(const std::string& actionID, const std::vector<std::filesystem::path>& files,
                             std::optional<std::string> word = std::nullopt);

// A Trash that moves each item into `folder` under a fresh name.
std::function<std::optional<FileURL>(const FileURL&, const FileURL&)> trashInto(const std::filesystem::path& folder);

// Every entry of `folder` (names), sorted.
std::vector<std::string> entries(const std::filesystem::path& folder);

}  // namespace palvex::testing
