#pragma once

// Pieces the picture tools share: a private scratch folder for work copies,
// and a tool run whose output is checked before it takes its place.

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

// A folder "palvex-XXXXXX" made by mkdtemp (mode 0700) in $TMPDIR (or /tmp),
// removed with its contents when the holder goes. Throws std::system_error
// when it cannot be made.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  FileURL url() const { return FileURL::path(path_.string(), true); }

 private:
  std::filesystem::path path_;
};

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
