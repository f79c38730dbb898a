#include "palvex/executors/files/CopyTreeExecutor.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Directory.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

struct Entry {
  std::string name;
  bool isFolder = false;
};

// The names the folder's ".hidden" file lists, one per line; none when it
// cannot be read (a missing or odd ".hidden" hides nothing more).
std::set<std::string> hiddenList(int folder) {
  std::set<std::string> names;
  const int fd = ::openat(folder, ".hidden", O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return names;
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0 || content.size() > (1 << 20)) break;
    content.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  std::size_t start = 0;
  while (start <= content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    if (end > start) names.emplace(content, start, end - start);
    start = end + 1;
  }
  return names;
}

[[noreturn]] void throwListingError(int error, const std::string& name) {
  throw std::system_error(error, std::generic_category(), name);
}

// The visible entries of the open folder, in natural order. `name` words the
// error.
std::vector<Entry> visibleEntries(DIR* directory, const std::string& name) {
  const int fd = ::dirfd(directory);
  const std::set<std::string> hidden = hiddenList(fd);
  std::vector<Entry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (!entry) {
      if (errno != 0) throwListingError(errno, name);
      break;
    }
    const char* entryName = entry->d_name;
    if (entryName[0] == '.' || hidden.contains(entryName)) continue;
    struct stat info;
    // An entry whose type cannot be read is listed as a leaf.
    const bool isFolder = ::fstatat(fd, entryName, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    entries.push_back({entryName, isFolder});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return finderCompare(a.name, b.name) < 0; });
  return entries;
}

// Opens a folder for listing, taking over `fd`; throws when it cannot.
Directory openDirectory(int fd, const std::string& name) {
  if (fd < 0) throwListingError(errno, name);
  Directory directory(::fdopendir(fd));
  if (!directory) {
    const int error = errno;
    ::close(fd);
    throwListingError(error, name);
  }
  return directory;
}

class TreeWriter {
 public:
  explicit TreeWriter(std::string rootLine) { lines_.push_back(std::move(rootLine)); }

  // Lists the open folder below `prefix`. Each subfolder is opened relative
  // to its open parent and never through a link, so a folder renamed or
  // swapped for a link meanwhile cannot lead the walk elsewhere; at most
  // maxDepth + 1 folders are open at once.
  void walk(DIR* directory, const std::string& name, const std::string& prefix, int depth) {
    const std::vector<Entry> entries = visibleEntries(directory, name);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (count_ >= CopyTreeExecutor::maxEntries) {
        truncated_ = true;
        return;
      }
      const Entry& entry = entries[i];
      const bool last = i + 1 == entries.size();
      lines_.push_back(prefix + (last ? "\u2514\u2500\u2500 " : "\u251C\u2500\u2500 ") + entry.name +
                       (entry.isFolder ? "/" : ""));
      ++count_;
      // A folder deeper than maxDepth is written but not listed.
      if (!entry.isFolder || depth + 1 > CopyTreeExecutor::maxDepth) continue;
      const Directory child = openDirectory(
          ::openat(::dirfd(directory), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY),
          entry.name);
      walk(child.get(), entry.name, prefix + (last ? "    " : "\u2502   "), depth + 1);
    }
  }

  CopyTreeExecutor::Listing finish() {
    if (truncated_) lines_.push_back("\u2026");
    CopyTreeExecutor::Listing listing;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (i > 0) listing.text += '\n';
      listing.text += lines_[i];
    }
    listing.entries = count_;
    listing.truncated = truncated_;
    return listing;
  }

 private:
  std::vector<std::string> lines_;
  std::int64_t count_ = 0;
  bool truncated_ = false;
};

}  // namespace

CopyTreeExecutor::Listing CopyTreeExecutor::tree(const FileURL& root) {
  const std::string name = root.lastPathComponent();
  const Directory directory =
      openDirectory(::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY), name);
  TreeWriter writer(name + "/");
  writer.walk(directory.get(), name, "", 0);
  return writer.finish();
}

ActionOutcome CopyTreeExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                        std::stop_token) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  const Listing listing = tree(inputs.front());
  if (context.pasteboard) context.pasteboard->write(listing.text);

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = {inputs.front()};
  outcome.feedback = ActionFeedback::success(
      "feedback.treeCopied %lld", listing.entries,
      listing.truncated ? std::optional(L10n::format("tree.truncated %lld", maxEntries)) : std::nullopt);
  return outcome;
}

}  // namespace palvex
