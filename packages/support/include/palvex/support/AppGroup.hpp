#pragma once

// The folder both programs share, and the six folders inside it. Both run as
// the same user and find it under the user's data home:
// $XDG_DATA_HOME/K3TQ7ZP2WM.com.tomsel.palvex/ (default ~/.local/share/...).

#include <optional>
#include <string_view>
#include <vector>

#include "palvex/support/FileURL.hpp"

namespace palvex::AppGroup {

inline constexpr std::string_view identifier = "K3TQ7ZP2WM.com.tomsel.palvex";

enum class Directory { config, requests, processed, results, templates, logs };

std::string_view rawValue(Directory directory);
// Exact, case-sensitive match of one of the six folder names.
std::optional<Directory> directoryFromRaw(std::string_view raw);
// All folders in declaration order.
const std::vector<Directory>& allDirectories();

// The shared container: the data home plus the identifier, as a directory URL.
// The data home is $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share (HOME, or the account's home folder when HOME is unset).
// Without a data home this is fallbackContainerURL(). Creates nothing.
FileURL containerURL();

// The data home plus "Palvex"; without a data home, temporaryContainerURL().
FileURL fallbackContainerURL();

// The last resort, private to the user: $XDG_RUNTIME_DIR/palvex/ when that is
// set, else <temporary folder>/palvex-<uid>/ ($TMPDIR or /tmp). The latter is
// created here (0700) and used only while it is a real folder (not a link),
// owned by this user and closed to everyone else; when it is not, the result
// is a location under /dev/null where nothing can ever be created or read, so
// nothing is shared with whoever put it there.
FileURL temporaryContainerURL();

// The container (given, else containerURL()) plus the folder's name, as a
// directory URL. Creates and tests nothing on disk.
FileURL url(Directory directory, std::optional<FileURL> container = std::nullopt);

// Creates the six folders in declaration order (with any missing parents,
// mode 0700). A folder that exists counts as success. Stops at the first
// folder that cannot be created and throws its std::filesystem::filesystem_error.
void prepareDirectories(std::optional<FileURL> container = std::nullopt);

}  // namespace palvex::AppGroup
