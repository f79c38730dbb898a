#pragma once

// The three tabs of the menu editor: the menu of a window's background, of a
// folder, and of selected files.

#include <array>
#include <string>
#include <string_view>

namespace palvex {

enum class EditorArea { background, folder, file };

inline constexpr std::array<EditorArea, 3> allEditorAreas{EditorArea::background, EditorArea::folder,
                                                          EditorArea::file};

// "background", "folder" or "file".
std::string_view rawValue(EditorArea area);
// "menuEditor.area." followed by the raw value.
std::string titleKey(EditorArea area);

}  // namespace palvex
