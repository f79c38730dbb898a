#include "palvex/support/FileURL.hpp"

#include <stdexcept>
#include <vector>

#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

// The pieces of `text` between its "/" characters, empty ones included.
std::vector<std::string_view> namesOf(std::string_view text) {
  // The views point into `text`, which has to outlive them.
  std::vector<std::string_view> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) break;
    names.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  // The rest after the last "/" is added even when empty: "a/" gives "a" and "", which is how
  // parse() notices a trailing slash.
  names.push_back(text.substr(start));
  return names;
}

// Rebuilds the path from a stack of names, so "/a/./b//../c/" becomes "/a/c". It works on the text
// alone and does not look at the disk, so symbolic links are not followed before ".." is applied.
// Relative, empty and NUL-holding paths give nullopt.
std::optional<std::string> normalise(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> parts;
  for (const std::string_view part : namesOf(path.substr(1))) {
    if (part.empty() || part == ".") {
      // skip
    } else if (part == "..") {
      // At the root ".." has nothing to remove and stays there: "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  std::string result;
  for (auto part : parts) {
    result.push_back('/');
    result.append(part);
  }
  // No names are left for "/" or "/a/..", and both mean the root.
  if (result.empty()) result = "/";
  return result;
}

// "/" is kept so that separators survive encoding. "%", "?", "#", spaces, control characters and
// bytes from 0x80 up fall to the default and get escaped.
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

}  // namespace

std::string percentEncoded(std::string_view text, bool (*kept)(unsigned char)) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Reading as unsigned char keeps `c >> 4` within 0 to 15 for bytes above 0x7F. The UTF-8 bytes
  // C3 A9 become "%C3%A9".
  for (unsigned char c : text) {
    if (kept(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0x0F]);
    }
  }
  return out;
}

std::string percentEncodePath(std::string_view path) { return percentEncoded(path, keptLiterally); }

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must be there: "a%4" has i = 1 and size 3, so it is refused, while "%41" with i
    // = 0 passes.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexDigitValue(text[i + 1]);
    const int low = hexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "%41" this is 4 << 4 | 1 = 65, the letter "A".
    out.push_back(static_cast<char>(high << 4 | low));
    i += 2;
  }
  return out;
}

std::optional<FileURL> FileURL::fromPath(std::string_view path, bool isDirectory) {
  auto normal = normalise(path);
  if (!normal) return std::nullopt;
  // The root counts as a directory whatever the caller says. This is worked out before the string
  // is moved from.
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
  // Any other host leaves a text that does not start with "/", which the next check refuses; so
  // does "localhostx/a".
  if (rest.substr(0, localhost.size()) == localhost) rest.remove_prefix(localhost.size());
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  for (const char c : rest) {
    if (c == '?' || c == '#') return std::nullopt;
    // Spaces, control characters and non-ASCII bytes are accepted in escaped form alone.
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return std::nullopt;
  }
  // Decoded name by name: an escaped "/" would otherwise pass for a separator.
  std::string decoded;
  decoded.reserve(rest.size());
  for (const std::string_view encoded : namesOf(rest.substr(1))) {
    const auto name = percentDecoded(encoded);
    // The length 2 is given because the literal starts with a NUL, which would otherwise end the
    // view at once.
    if (!name || name->find_first_of(std::string_view("\0/", 2)) != std::string::npos) return std::nullopt;
    decoded.push_back('/');
    decoded.append(*name);
  }
  // "/a/" is decoded as "a" and "", rebuilt as "/a/", and so marks a directory. fromPath then
  // drops that slash, so the flag has to be taken first.
  const bool directory = decoded.size() > 1 && decoded.back() == '/';
  return fromPath(decoded, directory);
}

std::string FileURL::string() const {
  std::string text = "file://" + percentEncodePath(path_);
  // The closing slash carries the directory flag through text. The root already ends in one.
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
  // A leading dot starts a hidden name and a final dot has nothing behind it, so ".profile" and
  // "name." have no extension. "a.tar.gz" gives "gz".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
  return name.substr(dot + 1);
}

std::string FileURL::deletingPathExtensionName() const {
  const std::string name = lastPathComponent();
  const std::string extension = pathExtension();
  if (extension.empty()) return name;
  // The extra 1 is the dot: "a.tar.gz" keeps 8 - 2 - 1 = 5 characters, "a.tar".
  return name.substr(0, name.size() - extension.size() - 1);
}

FileURL FileURL::deletingLastPathComponent() const {
  if (path_ == "/") return FileURL("/", true);
  const size_t slash = path_.rfind('/');
  // For "/a" the slash is at 0 and an empty substring would not be a path, so the root is named
  // outright.
  return FileURL(slash == 0 ? "/" : path_.substr(0, slash), true);
}

FileURL FileURL::appending(std::string_view component, bool isDirectory) const {
  // fromPath would resolve "..", leading out of this location.
  for (std::size_t start = 0;;) {
    const std::size_t slash = component.find('/', start);
    const std::string_view name = component.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (name.empty() || name == "." || name == "..")
      throw std::invalid_argument("Not a relative path of names: " + std::string(component));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string joined;
  joined.reserve(path_.size() + 1 + component.size());
  joined.append(path_);
  if (path_ != "/") joined.push_back('/');
  joined.append(component);
  // The joined path bypasses normalise(), so its NUL check is repeated here.
  if (component.find('\0') != std::string_view::npos) throw std::invalid_argument("Not an absolute path: " + joined);
  // This path is already normal and every added name is a plain one, so the
  // joined path is too: no second pass over the whole of it. Callers append a
  // name per file of a batch.
  return FileURL(std::move(joined), isDirectory);
}

FileURL FileURL::withDirectoryFlag(bool isDirectory) const {
  return FileURL(path_, isDirectory || path_ == "/");
}

}  // namespace palvex
