#pragma once

// The folder where the user keeps extra speech models for transcription, and
// its listing. Qt-free and stateless: every call reads the disk again, so call
// it off the main thread; the tools page and the transcription executor share
// it.

#include <vector>

#include "palvex/executors/documents/WhisperModel.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::WhisperModels {

// "whisper" in the application's models folder: $XDG_DATA_HOME/Palvex/Models/
// whisper (or the same below the private fallback container). Creates nothing.
FileURL defaultFolder();

// The folder's regular files, and symbolic links that lead to one (with that
// file's size), whose
// extension is "bin" in any letter case, hidden names left out, not
// recursive; in natural order of their names (case ignored, numbers by value).
// A folder that cannot be listed gives an empty list, an entry that cannot be
// read is left out. Never throws.
std::vector<WhisperModel> load(const FileURL& folder);

}  // namespace palvex::WhisperModels
