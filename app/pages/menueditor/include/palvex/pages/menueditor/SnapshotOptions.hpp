#pragma once

// What snapshot mode asks the pages to show when it renders them: the menu
// editor opens on `editorArea` and `editorKind` when they are set. Outside
// snapshot mode both are empty.

#include <optional>

#include "palvex/core/catalogue/FileKind.hpp"
#include "palvex/pages/menueditor/EditorArea.hpp"

namespace palvex {

struct SnapshotOptions {
  std::optional<EditorArea> editorArea;
  std::optional<FileKind> editorKind;
};

}  // namespace palvex
