/*
 * Gathers the details of the first input and shows them in the info panel. The item is read with
 * statx, its kind comes from GIO, and only a folder costs a walk through DirectorySizer, which the
 * stop token can end early. info() runs before the panel is touched, so an item that cannot be
 * read throws and nothing is shown.
 */
#include "palvex/executors/files/FileInfoExecutor.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>

#include "palvex/executors/files/DirectorySizer.hpp"
#include "palvex/pipeline/ExecutionError.hpp"

namespace palvex {

namespace {

// Deleters that let unique_ptr own what GLib hands out, so the early returns in kindDescription
// leak nothing.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};

Date date(const struct statx_timestamp& timestamp) {
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(timestamp.tv_sec) +
                                                         std::chrono::nanoseconds(timestamp.tv_nsec)));
}

// The desktop's description of the item's content type ("Folder", "plain
// text document"), in the user's language; "" when GIO knows none.
std::string kindDescription(const std::string& path) {
  std::unique_ptr<GFile, ObjectUnref> file(g_file_new_for_path(path.c_str()));
  std::unique_ptr<GFileInfo, ObjectUnref> info(g_file_query_info(
      file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr));
  if (!info) return {};
  const char* type = g_file_info_get_content_type(info.get());
  // The type string belongs to info and is not freed here; the description is a new string and
  // goes to GFree.
  if (!type) return {};
  std::unique_ptr<char, GFree> description(g_content_type_get_description(type));
  return description ? std::string(description.get()) : std::string();
}

}  // namespace

FileInfo FileInfoExecutor::info(const FileURL& url, std::stop_token stop) {
  struct statx status;
  if (::statx(AT_FDCWD, url.path().c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) {
    throw std::system_error(errno, std::generic_category(), url.lastPathComponent());
  }
  FileInfo info;
  info.url = url;
  info.name = url.lastPathComponent();
  info.kind = kindDescription(url.path());
  info.path = url.path();
  // A folder's size is disk blocks, any other item's its length: a 10-byte file in one 4096-byte
  // block counts 4096 inside a folder but 10 by itself.
  if (S_ISDIR(status.stx_mode)) {
    const DirectorySizer::Size size = DirectorySizer::size(url.path(), std::move(stop));
    info.size = size.bytes;
    info.itemCount = size.items;
  } else {
    info.size = static_cast<std::int64_t>(status.stx_size);
  }
  // A file system that records no creation time leaves this bit clear, and created then stays
  // unset.
  if (status.stx_mask & STATX_BTIME) info.created = date(status.stx_btime);
  if (status.stx_mask & STATX_MTIME) info.modified = date(status.stx_mtime);
  return info;
}

ActionOutcome FileInfoExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                        std::stop_token stop) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  const FileInfo details = info(inputs.front(), stop);
  if (context.panels) context.panels->presentInfo(details);

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = {inputs.front()};
  return outcome;
}

}  // namespace palvex
