/*
 * Lists the whisper models in a folder for the user to choose from. load() takes visible ".bin"
 * entries that are, or link to, regular files, and returns them sorted by name.
 */
#include "palvex/executors/documents/WhisperModels.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>

#include "palvex/pipeline/upscale/CustomUpscaleModels.hpp"
#include "palvex/support/Directory.hpp"
#include "palvex/support/Text.hpp"

namespace palvex::WhisperModels {

namespace {

bool hasModelExtension(const std::string& name) {
  const auto dot = name.rfind('.');
  // A name with no dot, or only a leading one, has no extension. "ggml-base.BIN" counts;
  // "ggml-base.bin.part" does not.
  if (dot == std::string::npos || dot == 0) return false;
  return lowercased(std::string_view(name).substr(dot + 1)) == "bin";
}

}  // namespace

FileURL defaultFolder() { return CustomUpscaleModels::defaultRoot().appending("whisper", true); }

std::vector<WhisperModel> load(const FileURL& folder) {
  std::vector<WhisperModel> models;
  const Directory dir(::opendir(folder.path().c_str()));
  // A folder that cannot be opened, such as one not made yet, gives an empty list and no error.
  if (!dir) return models;
  const int folderFD = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || !hasModelExtension(name)) continue;
    struct stat info {};
    // A symbolic link counts when it leads to a regular file (a model kept
    // elsewhere and linked in); the size is that file's.
    if (::fstatat(folderFD, name.c_str(), &info, 0) != 0) continue;
    if (!S_ISREG(info.st_mode)) continue;
    models.push_back({name, folder.withDirectoryFlag(true).appending(name), static_cast<std::int64_t>(info.st_size)});
  }
  // readdir() promises no order, so the list is sorted to stay the same between calls.
  std::stable_sort(models.begin(), models.end(), [](const WhisperModel& a, const WhisperModel& b) {
    return finderCompare(a.fileName, b.fileName) < 0;
  });
  return models;
}

}  // namespace palvex::WhisperModels
