#pragma once

// Starting applications the way the desktop does, from their desktop entries
// (an application's "location" is its desktop file): opening files or URLs
// with a given application or with the default handler, and starting a new
// instance with command-line arguments. Programs are started from argument
// lists made of the entry's Exec line, never through a shell. Each call
// returns once the program was started (or the desktop's launcher has taken
// the request, for D-Bus-activated applications); callable from any thread.
//
// Failures throw GLibError (MainContext.hpp) with the desktop's message: an
// entry that DesktopApplications::read does not accept (hidden, no
// application, TryExec missing), no handler for a URI, a program that cannot
// be started; TerminalMissingError when the application runs in a terminal
// window and no terminal program is installed.

#include <filesystem>
#include <string>
#include <vector>

#include "palvex/platform/MainContext.hpp"

namespace palvex::DesktopLaunching {

// An entry that runs in a terminal window (Terminal=true) could not start:
// the desktop found no terminal program to run it in.
class TerminalMissingError : public GLibError {
 public:
  using GLibError::GLibError;
};

// Whether the entry is an installed terminal emulator (its Categories name
// "TerminalEmulator"). False for an unreadable or unusable file.
bool isTerminal(const std::filesystem::path& desktopFile);

// Opens the URIs with the application of the desktop file, as its Exec line
// takes them (one start with all of them, or one start per URI). A terminal
// whose first URI is a local folder starts in that folder, without URIs (a
// terminal's Exec line takes no files, so the folder could not reach it
// otherwise, and the terminal would take it for a command).
void openWith(const std::filesystem::path& desktopFile, const std::vector<std::string>& uris);

// Opens the URI with the user's default handler of its type or scheme.
void openDefault(const std::string& uri);

// Starts the application of the desktop file once more, with the arguments
// after its Exec line's own (field codes for files and URLs dropped), in the
// entry's working folder (Path) if it names one.
void launch(const std::filesystem::path& desktopFile, const std::vector<std::string>& arguments);

}  // namespace palvex::DesktopLaunching
