#pragma once

// The commands the "Files extension" dialog shows for the user to copy: the
// program never runs them (the extension folder belongs to root). Paths are
// quoted for a POSIX shell, so that a pasted command does what it says
// whatever the path holds.

#include <string>

namespace palvex::ExtensionCommands {

// `text` as one shell word: unchanged when it holds only characters that
// mean nothing to the shell, else in single quotes (each ' written '\'').
std::string shellQuoted(const std::string& text);

// "sudo install -D -m 0644 <module> <destination>".
std::string install(const std::string& module, const std::string& destination);
// "sudo rm -f <destination>".
std::string remove(const std::string& destination);

}  // namespace palvex::ExtensionCommands
