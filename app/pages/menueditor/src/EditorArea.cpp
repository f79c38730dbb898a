/*
 * Maps each editor area to a fixed lowercase identifier and builds its title key from that, as in
 * "menuEditor.area.folder".
 */
#include "palvex/pages/menueditor/EditorArea.hpp"

namespace palvex {

std::string_view rawValue(EditorArea area) {
  switch (area) {
    case EditorArea::background:
      return "background";
    case EditorArea::folder:
      return "folder";
    case EditorArea::file:
      return "file";
  }
  return "file";
}

std::string titleKey(EditorArea area) { return "menuEditor.area." + std::string(rawValue(area)); }

}  // namespace palvex
