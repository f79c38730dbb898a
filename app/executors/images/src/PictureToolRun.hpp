#pragma once

// Pieces the picture tools share: a tool run whose output is checked before
// it takes its place.

#include <filesystem>
#include <functional>
#include <set>
#include <stop_token>
#include <string>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/media/ImageFormat.hpp"
#include "palvex/pipeline/ToolRunner.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::PictureToolRun {

// Throws ExecutionError::toolFailed(name, ...) unless `file` reads as a
// picture of `format`.
void requirePicture(const FileURL& file, ImageFormat format, const std::string& name);

// Runs `tool` through ToolRunner::produce into a hidden sibling of
// `destination`, lets `finish` work on that file, checks that it is a picture
// of `format`, and only then renames it onto `destination`. False when the
// tool declined (nothing written). The sibling is gone on every path.
bool produceChecked(const InstalledTool& tool, const std::string& name, const FileURL& destination,
                    ImageFormat format, const std::set<int>& declined, const ToolRunner::ArgumentBuilder& arguments,
                    const std::function<void(const FileURL& output)>& finish, std::stop_token stop);

// Runs `tool` with `arguments` in `workingDirectory` (time-out, no input);
// throws toolFailed(name, detail) when it fails or times out,
// CancellationError on a stop.
void runTool(const FileURL& executable, const std::string& name, std::vector<std::string> arguments,
             const FileURL& workingDirectory, std::stop_token stop);

}  // namespace palvex::PictureToolRun
