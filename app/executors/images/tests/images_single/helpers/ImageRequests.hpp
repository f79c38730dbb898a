#pragma once

// Requests for the single-picture actions, over pictures in a test folder.

#include <filesystem>
#include <string>
#include <vector>

#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::testing {

FileURL url(const std::filesystem::path& path);

// A request of `actionID` for the files, in the order given.
ActionRequest imageRequest(const std::string& actionID, const std::vector<std::filesystem::path>& files);

// The bytes of a file; empty when it cannot be read.
std::string bytesOf(const std::filesystem::path& path);

}  // namespace palvex::testing
