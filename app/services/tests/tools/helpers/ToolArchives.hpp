#pragma once

// Release archives made at test time with bsdtar, and the catalogue entries
// that point a manager at them on a test server.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/services/tools/ExternalToolDescriptor.hpp"

namespace palvex::testing {

// Runs bsdtar with the arguments; throws std::runtime_error with its
// standard error when it fails.
void runBsdtar(const std::vector<std::string>& arguments);

// Packs the named entries of `folder` (relative names, stored as given, ".."
// and absolute ones too) into `archive` in the format of `kind`; returns the
// archive's bytes.
std::string packArchive(const std::filesystem::path& folder, const std::vector<std::string>& entries,
                        const std::filesystem::path& archive, ToolArchiveKind kind);

// The lower-case hex SHA-256 of the bytes.
std::string sha256Hex(std::string_view bytes);

// A shell script at `path` (parents created) with the given mode.
void writeScript(const std::filesystem::path& path, const std::string& body,
                 std::filesystem::perms mode = std::filesystem::perms(0755));

}  // namespace palvex::testing
