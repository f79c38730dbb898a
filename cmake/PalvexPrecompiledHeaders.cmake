# Precompiled headers for our libraries.
#
# Most of a compile here goes to reading headers: the standard library and
# nlohmann/json, which support's Json.hpp hands to nearly every source file,
# and Qt's widget headers in the window libraries. Each library with enough
# source files gets one precompiled header of those, made with its own flags
# (a header precompiled for one set of flags is refused by, or silently
# ignored in, a compile with another). Programs, tests and libraries of a few
# files are left alone: their compiles would not pay for the header.
#
# Only outside headers go in: a change to one of ours then rebuilds what
# includes it and no more, and every source file still names what it uses.
# -DPALVEX_PRECOMPILE_HEADERS=OFF builds without them, which shows a source
# file that forgot an #include.
option(PALVEX_PRECOMPILE_HEADERS "Precompile the standard, JSON and Qt headers of the larger libraries" ON)

# Each of these is read by a quarter of the source files or more.
set(palvex_pch_standard_headers
    <algorithm> <array> <chrono> <cmath> <compare> <cstddef> <cstdint> <exception> <filesystem> <functional>
    <initializer_list> <limits> <map> <memory> <mutex> <optional> <set> <span> <stdexcept> <stop_token> <string>
    <string_view> <system_error> <type_traits> <unordered_map> <utility> <variant> <vector>
    <nlohmann/json.hpp>)
# What the window libraries' sources include most.
set(palvex_pch_widget_headers
    <QApplication> <QCheckBox> <QColor> <QDialog> <QEasingCurve> <QFont> <QFrame> <QHBoxLayout> <QIcon> <QLabel>
    <QLineEdit> <QPainter> <QPalette> <QPixmap> <QPointer> <QPushButton> <QString> <QVBoxLayout> <QWidget>)
# A library needs this many source files of its own for a header of its own:
# making the header costs about as much as two or three compiles save.
set(palvex_pch_minimum_sources 6)

# The ccache settings a precompiled header needs: the compiles that use it do
# not show ccache the macros and header times they depend on, and the header
# itself is made a moment before them.
set(palvex_pch_ccache_sloppiness pch_defines,time_macros,include_file_mtime,include_file_ctime)

function(palvex_collect_targets directory out_var)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    palvex_collect_targets(${subdirectory} nested)
    list(APPEND targets ${nested})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

# Gives every library of the project that qualifies its precompiled header.
# Called once, after every folder has made its targets.
function(palvex_precompile_headers)
  if(NOT PALVEX_PRECOMPILE_HEADERS)
    return()
  endif()
  palvex_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources source_count)
    if(source_count LESS palvex_pch_minimum_sources)
      continue()
    endif()
    set(headers ${palvex_pch_standard_headers})
    # The Qt libraries are the ones moc runs on.
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      list(APPEND headers ${palvex_pch_widget_headers})
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # Without it clang writes the time into the header, and ccache would
      # never reuse a compile that reads it.
      target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
    if(CCACHE_PROGRAM)
      set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
        "env;CCACHE_SLOPPINESS=${palvex_pch_ccache_sloppiness};${CCACHE_PROGRAM}")
    endif()
  endforeach()
endfunction()
