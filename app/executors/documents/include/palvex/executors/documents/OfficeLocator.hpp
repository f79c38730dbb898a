#pragma once

// Finds the office suite's "soffice" program, which converts documents
// without a window. In order: the program that the suite's desktop entry
// (the application "org.libreoffice.script", installed as
// "libreoffice-startcenter.desktop") starts, or the "soffice" beside it; the
// suite's usual place; "soffice" in the search path. What is found is the
// soffice script itself (it starts soffice.bin in the same process group, so
// stopping the group ends both).

#include <filesystem>
#include <optional>
#include <string>

#include "palvex/support/FileURL.hpp"

namespace palvex {

struct OfficeLocator {
  // The application identifier whose desktop entry is asked first; empty
  // skips that step.
  std::string applicationID = "org.libreoffice.script";
  // Where the suite usually lies.
  std::filesystem::path usualPlace = "/usr/lib/libreoffice/program/soffice";
  // The folders searched last, separated by ":"; none: the program runner's
  // search folders and then PATH.
  std::optional<std::string> searchPath;

  // The first executable regular file found, links resolved; none when the
  // suite is not there. Reads the disk; call it off the main thread.
  std::optional<FileURL> operator()() const;
};

}  // namespace palvex
