#pragma once

// How the crop window's Save As dialog is set up for a source picture: the
// source's folder, the name "<base> (<cropped>).<extension>" (the extension
// in its own letter case), and exactly the format the picture actions write
// for that extension.

#include <string>

#include "palvex/support/FileURL.hpp"

namespace palvex {

struct CropSaveRequest {
  FileURL directory;
  std::string suggestedName;  // bytes of a file name; need not be UTF-8
  std::string mimeType;       // the one type offered
  std::string defaultSuffix;  // appended when the user types none

  static CropSaveRequest forSource(const FileURL& source);

  bool operator==(const CropSaveRequest&) const = default;
};

}  // namespace palvex
