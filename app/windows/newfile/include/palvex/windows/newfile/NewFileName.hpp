#pragma once

// The checks of the new-file name prompt: a typed name is trimmed of white
// space at both ends, must pass the file-name rules and must not name an
// existing item of the folder. The folder is taken as bytes, so a folder
// whose path is not UTF-8 is checked like any other. Reads the disk: main
// thread, as the prompt asks anew on every keystroke and at confirmation.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "palvex/support/FileNameValidator.hpp"

namespace palvex::NewFileName {

// Why the trimmed `name` cannot be created in `folder`; none when it can or
// when it is empty (the prompt then shows its hint). An existence check that
// fails (a folder that cannot be read) counts as no item.
std::optional<std::string> problem(std::string_view name, const std::filesystem::path& folder);

// The trimmed name when it is not empty and has no problem.
std::optional<std::string> confirmable(std::string_view name, const std::filesystem::path& folder);

}  // namespace palvex::NewFileName
