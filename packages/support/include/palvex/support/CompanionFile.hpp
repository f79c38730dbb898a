#pragma once

// Where the program finds a file built and installed with it (the PDF
// helper program, the engines module, the tool guard): first at
// `besideProgram`, a path relative to the running program's folder; then,
// only for a program that itself runs from the build tree, at `buildPath`;
// else `installPath`, whether it serves or not (using it then fails with the
// reason). An installed program never takes whatever someone may have put at
// the build folder's old path. `serves` says whether a candidate is there and
// usable. Any thread.

#include <filesystem>

namespace palvex {

std::filesystem::path companionFile(const std::filesystem::path& besideProgram, const std::filesystem::path& buildPath,
                                    const std::filesystem::path& installPath,
                                    bool (*serves)(const std::filesystem::path&));

}  // namespace palvex
