#include "palvex/support/FileURL.hpp"

#include <stdexcept>
#include <vector>

namespace palvex {

namespace {

std::optional<std::string> normalise(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> parts;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == ".") {
      // skip
    } else if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (auto part : parts) {
    result.push_back('/');
    result.append(part);
  }
  if (result.empty()) result = "/";
  return result;
}

bool keptLiterally(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '/': case '!': case '$': case '&': case '\'':
    case '(': case ')': case '*': case '+': case ',': case ';': case '=': case ':': case '@':
      return true;
    default:
      return false;
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percentEncodePath(std::string_view path) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    if (keptLiterally(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0x0F]);
    }
  }
  return out;
}

std::optional<FileURL> FileURL::fromPath(std::string_view path, bool isDirectory) {
  auto normal = normalise(path);
  if (!normal) return std::nullopt;
  const bool directory = isDirectory || *normal == "/";
  return FileURL(std::move(*normal), directory);
}

FileURL FileURL::path(std::string_view path, bool isDirectory) {
  auto url = fromPath(path, isDirectory);
  if (!url) throw std::invalid_argument("Not an absolute path: " + std::string(path));
  return *url;
}

std::optional<FileURL> FileURL::parse(std::string_view text) {
  constexpr std::string_view scheme = "file://";
  if (text.size() < scheme.size() || text.substr(0, scheme.size()) != scheme) return std::nullopt;
  std::string_view rest = text.substr(scheme.size());
  constexpr std::string_view localhost = "localhost";
  if (rest.substr(0, localhost.size()) == localhost) rest.remove_prefix(localhost.size());
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  std::string decoded;
  decoded.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '?' || c == '#') return std::nullopt;
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return std::nullopt;
    if (c == '%') {
      if (i + 2 >= rest.size()) return std::nullopt;
      const int high = hexValue(rest[i + 1]);
      const int low = hexValue(rest[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      const char byte = static_cast<char>(high << 4 | low);
      if (byte == '\0' || byte == '/') return std::nullopt;
      decoded.push_back(byte);
      i += 2;
    } else {
      decoded.push_back(c);
    }
  }
  const bool directory = decoded.size() > 1 && decoded.back() == '/';
  return fromPath(decoded, directory);
}

std::string FileURL::string() const {
  std::string text = "file://" + percentEncodePath(path_);
  if (isDirectory_ && path_ != "/") text.push_back('/');
  return text;
}

std::string FileURL::lastPathComponent() const {
  if (path_ == "/") return "/";
  return path_.substr(path_.rfind('/') + 1);
}

std::string FileURL::pathExtension() const {
  const std::string name = lastPathComponent();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
  return name.substr(dot + 1);
}

std::string FileURL::deletingPathExtensionName() const {
  const std::string name = lastPathComponent();
  const std::string extension = pathExtension();
  if (extension.empty()) return name;
  return name.substr(0, name.size() - extension.size() - 1);
}

FileURL FileURL::deletingLastPathComponent() const {
  if (path_ == "/") return FileURL("/", true);
  const size_t slash = path_.rfind('/');
  return FileURL(slash == 0 ? "/" : path_.substr(0, slash), true);
}

FileURL FileURL::appending(std::string_view component, bool isDirectory) const {
  std::string joined = path_ == "/" ? "/" : path_ + "/";
  joined.append(component);
  return path(joined, isDirectory);
}

FileURL FileURL::withDirectoryFlag(bool isDirectory) const {
  return FileURL(path_, isDirectory || path_ == "/");
}

}  // namespace palvex
