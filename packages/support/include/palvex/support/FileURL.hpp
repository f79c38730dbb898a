#pragma once

#include <compare>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace palvex {

// An absolute file location, written as a "file:" URL. A directory URL's text
// ends with "/". Paths are byte strings and need not be UTF-8; the URL text
// percent-encodes every byte outside the unreserved set, so it is always ASCII.
class FileURL {
 public:
  FileURL() = default;  // "file:///", the root folder

  // An absolute path ("/..."); "." and ".." components and repeated slashes are
  // kept out: they are removed lexically. Gives no value for a relative path or
  // one holding a NUL byte.
  static std::optional<FileURL> fromPath(std::string_view path, bool isDirectory = false);
  // Like fromPath, but throws std::invalid_argument on a path it refuses.
  static FileURL path(std::string_view path, bool isDirectory = false);
  // Strict reader of "file:///abs/path" or "file://localhost/abs/path"; a
  // trailing "/" marks a directory. Refuses other schemes, other hosts, query
  // and fragment parts, bad percent escapes and encoded NUL or "/" bytes.
  static std::optional<FileURL> parse(std::string_view text);

  // The path without a trailing "/" (except for the root itself).
  const std::string& path() const { return path_; }
  bool isDirectory() const { return isDirectory_; }
  // The URL text, e.g. "file:///home/a/My%20File.txt" or "file:///home/a/Folder/".
  std::string string() const;

  std::string lastPathComponent() const;
  // The extension after the last "." of the last component ("" when there is
  // none, or when the only "." starts the name).
  std::string pathExtension() const;
  std::string deletingPathExtensionName() const;  // last component without extension
  FileURL deletingLastPathComponent() const;      // the parent, as a directory URL
  // The location `component` names inside this one: one name, or names
  // joined by "/". Throws std::invalid_argument for an empty, absolute or
  // NUL-holding component and for one with an empty, "." or ".." name in it,
  // so the result always lies below this location.
  FileURL appending(std::string_view component, bool isDirectory = false) const;
  FileURL withDirectoryFlag(bool isDirectory) const;

  // Equality and order go by path and directory flag.
  auto operator<=>(const FileURL&) const = default;

 private:
  FileURL(std::string path, bool isDirectory) : path_(std::move(path)), isDirectory_(isDirectory) {}
  std::string path_ = "/";
  bool isDirectory_ = true;
};

// The text with every byte for which `kept` is false written as "%XX".
std::string percentEncoded(std::string_view text, bool (*kept)(unsigned char));
// The path with every byte outside the unreserved set (and "/" and the
// sub-delimiters) written as "%XX".
std::string percentEncodePath(std::string_view path);
// Every "%XX" escape replaced by its byte, other bytes kept; none when an
// escape is cut off or holds a character that is not a hex digit.
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace palvex

template <>
struct std::hash<palvex::FileURL> {
  std::size_t operator()(const palvex::FileURL& url) const noexcept {
    return std::hash<std::string>{}(url.path()) ^ (url.isDirectory() ? 0x9e3779b9u : 0u);
  }
};
