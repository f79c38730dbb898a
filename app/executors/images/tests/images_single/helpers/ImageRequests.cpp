/*
 * Turns plain paths into image action requests and reads files back as raw bytes, so a test can
 * compare a picture before and after an action.
 */
#include "helpers/ImageRequests.hpp"

#include <fstream>
#include <iterator>

namespace palvex::testing {

FileURL url(const std::filesystem::path& path) { return FileURL::path(path.string()); }

ActionRequest imageRequest(const std::string& actionID, const std::vector<std::filesystem::path>& files) {
  std::vector<FileURL> urls;
  for (const auto& file : files) urls.push_back(url(file));
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = ActionID(actionID);
  // Just a count of exactly one gives single; an empty list also counts as multiple.
  request.context = PalvexContext::files(std::move(urls), FileKind::image,
                                         files.size() == 1 ? SelectionMode::single : SelectionMode::multiple);
  return request;
}

std::string bytesOf(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  // A stream that failed to open equals the end iterator at once.
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

}  // namespace palvex::testing
