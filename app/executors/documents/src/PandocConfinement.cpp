/*
 * Changes a pandoc JSON document in place so that the local files it handles are named by real
 * paths within the allowed folders. confine() runs one Confiner over it: first the metadata
 * entries that name files, then a walk through the blocks and the rest of the metadata. Both ask
 * isRemote() first, which leaves web and data references as written, and then allowedPath(), which
 * decodes, resolves and checks a local one. What passes is rewritten to the resolved path; what
 * fails is removed or replaced, and counted in the Removed that confine() returns.
 */
#include "palvex/executors/documents/PandocConfinement.hpp"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "palvex/support/Text.hpp"

namespace palvex::PandocConfinement {

namespace {

// pandoc's own unescaping of a reference: every "%XX" with two hexadecimal
// digits becomes its byte; anything else stays.
std::string percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound keeps both digits inside the text: "%4" at the end stays as it is, while "%41"
    // becomes "A". Each escape is decoded once, so "%2541" gives "%41" and not "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexDigitValue(text[i + 1]);
      const int low = hexDigitValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Resolves symbolic links and ".." and needs the file to exist; none on any failure. realpath()
// allocates the buffer when given a null one, hence the free().
std::optional<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Both paths must already be resolved, as the test compares text only. The separator check keeps
// "/data/input/x" out of "/data/in". The root is a case of its own because it is the one resolved
// path that ends in a slash.
bool isInside(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// The local path pandoc would read for `reference`.
std::string localPath(const std::string& reference, const std::string& baseFolder) {
  std::string_view text = reference;
  if (lowercased(text.substr(0, 5)) == "file:") {
    text.remove_prefix(5);
    if (text.starts_with("//")) {
      // The authority (a host, usually empty or "localhost") is not part of the path.
      const auto slash = text.find('/', 2);
      text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
  }
  // Decoding comes before the test for a leading slash, so "%2Fetc/x" counts as absolute and is
  // not put under the base folder.
  std::string path = percentDecoded(text);
  if (!path.starts_with('/')) path = baseFolder + "/" + path;
  return path;
}

// The text of a metadata value that names a file: a plain string, or inlines
// made only of words and spaces. None for anything else.
std::optional<std::string> metaText(const Json& value) {
  if (!value.is_object() || !value.contains("t")) return std::nullopt;
  const Json& type = value["t"];
  if (type == "MetaString" && value.contains("c") && value["c"].is_string()) return value["c"].get<std::string>();
  if (type != "MetaInlines" || !value.contains("c") || !value["c"].is_array()) return std::nullopt;
  std::string text;
  for (const Json& inline_ : value["c"]) {
    if (!inline_.is_object() || !inline_.contains("t")) return std::nullopt;
    if (inline_["t"] == "Str" && inline_.contains("c") && inline_["c"].is_string()) {
      text += inline_["c"].get<std::string>();
    } else if (inline_["t"] == "Space") {
      text += ' ';
    } else {
      // One inline of another kind, such as emphasis or a link, makes the whole value unusable;
      // leaving it out would yield a different file name.
      return std::nullopt;
    }
  }
  return text;
}

// Holds its arguments by reference, so they must outlive it; confine() keeps it as a local for
// that reason. Nodes are edited where they stand.
class Confiner {
 public:
  Confiner(const std::string& baseFolder, const std::vector<std::string>& allowedFolders, bool dropRawMedia)
      : baseFolder_(baseFolder), allowedFolders_(allowedFolders), dropRawMedia_(dropRawMedia) {}

  void walk(Json& node) {
    if (!node.is_array() && !node.is_object()) return;
    // Children go first, so an image nested in another image's description is settled before that
    // description is lifted out to take the outer image's place.
    for (Json& child : node) walk(child);
    if (!node.is_object()) return;
    const auto type = node.find("t");
    if (type == node.end() || !type->is_string()) return;
    // This refers to text inside the node, which image() and raw() may replace, so it must not be
    // read after either has run.
    const std::string& name = type->get_ref<const std::string&>();
    if (name == "Image") {
      image(node);
    } else if (name == "RawInline" || name == "RawBlock") {
      raw(node, name == "RawBlock");
    }
  }

  // A metadata entry holding one file, or a list of them (style sheets).
  void metadata(Json& document) {
    const auto meta = document.find("meta");
    if (meta == document.end() || !meta->is_object()) return;
    for (const char* key : {"cover-image", "epub-cover-image", "css", "stylesheet"}) {
      const auto entry = meta->find(key);
      if (entry == meta->end()) continue;
      if (entry->is_object() && entry->value("t", "") == "MetaList" && entry->contains("c") &&
          (*entry)["c"].is_array()) {
        // A list is kept only when every item passes: with three style sheets and one refused,
        // kept has two items, the sizes differ and the whole entry goes. An empty list passes
        // unchanged.
        Json kept = Json::array();
        for (const Json& item : (*entry)["c"]) {
          if (auto path = confinedMeta(item)) kept.push_back(*path);
        }
        if (kept.size() == (*entry)["c"].size()) {
          (*entry)["c"] = std::move(kept);
          continue;
        }
      } else if (auto path = confinedMeta(*entry)) {
        *entry = *path;
        continue;
      }
      // Reached by a list with a refused item and by a single value that was refused. It counts as
      // one removal, however many items the list had.
      meta->erase(entry);
      ++removed.metadata;
    }
  }

  // What was taken out so far, by kind; rewritten paths are not counted.
  Removed removed;

 private:
  // The value rewritten to the real path, or none when it must go.
  std::optional<Json> confinedMeta(const Json& value) const {
    const std::optional<std::string> text = metaText(value);
    if (!text) return std::nullopt;
    // The value is returned in its own form here, while a local path comes back as a MetaString
    // even if it was written as inlines.
    if (isRemote(*text)) return std::optional<Json>(std::in_place, value);
    const auto path = allowedPath(*text, baseFolder_, allowedFolders_);
    if (!path) return std::nullopt;
    return Json{{"t", "MetaString"}, {"c", *path}};
  }

  void image(Json& node) {
    Json& content = node["c"];
    // An Image holds attributes, description and target, in that order, and the target is a pair
    // of URL and title. A node of another shape is left alone.
    if (!content.is_array() || content.size() != 3 || !content[2].is_array() || content[2].empty() ||
        !content[2][0].is_string()) {
      return;
    }
    const std::string target = content[2][0].get<std::string>();
    // An empty target stays here, whereas an empty metadata value resolves to the base folder and
    // is removed.
    if (target.empty() || isRemote(target)) return;
    if (auto path = allowedPath(target, baseFolder_, allowedFolders_)) {
      content[2][0] = *path;
      return;
    }
    // The image gives way to its description.
    Json description = content[1].is_array() ? content[1] : Json::array();
    // The span has an empty identifier, no classes and no key-value pairs. The description was
    // copied beforehand because this assignment destroys the node it came from.
    node = Json{{"t", "Span"}, {"c", Json::array({Json::array({"", Json::array(), Json::array()}), description})}};
    ++removed.images;
  }

  void raw(Json& node, bool block) {
    if (!dropRawMedia_) return;
    const Json& content = node["c"];
    if (!content.is_array() || content.size() != 2 || !content[0].is_string() || !content[1].is_string()) return;
    const std::string format = lowercased(content[0].get<std::string>());
    // Matches "html", "html4" and "html5" in either case; raw content for other formats stays.
    if (!format.starts_with("html")) return;
    // The EPUB writer reads the files of src and poster attributes; an
    // attribute value may hide its text behind character references, so any
    // raw HTML that speaks of them goes.
    const std::string text = lowercased(content[1].get<std::string>());
    // A plain substring test, so "srcset" matches, and so does a paragraph that merely mentions
    // "src".
    if (text.find("src") == std::string::npos && text.find("poster") == std::string::npos) return;
    node = block ? Json{{"t", "Plain"}, {"c", Json::array()}} : Json{{"t", "Str"}, {"c", ""}};
    ++removed.rawHTML;
  }

  const std::string& baseFolder_;
  const std::vector<std::string>& allowedFolders_;
  bool dropRawMedia_;
};

}  // namespace

bool isRemote(const std::string& reference) {
  const std::string start = lowercased(std::string_view(reference).substr(0, 8));
  return start.starts_with("http://") || start.starts_with("https://") || start.starts_with("data:");
}

std::optional<std::string> allowedPath(const std::string& reference, const std::string& baseFolder,
                                       const std::vector<std::string>& allowedFolders) {
  const std::optional<std::string> path = realPath(localPath(reference, baseFolder));
  // pandoc decodes the path once more when it reads the rewritten document, so a real file named
  // "a%41.png" would turn into "aA.png", a file that was not checked.
  if (!path || path->find('%') != std::string::npos) return std::nullopt;
  struct stat info;
  if (::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  for (const std::string& folder : allowedFolders) {
    // Allowed folders are resolved as well, so that one given through a symbolic link still
    // matches. One that does not exist is passed over.
    const std::optional<std::string> real = realPath(folder);
    if (real && isInside(*path, *real)) return path;
  }
  return std::nullopt;
}

Removed confine(Json& document, const std::string& baseFolder, const std::vector<std::string>& allowedFolders,
                bool dropRawMedia) {
  Confiner confiner(baseFolder, allowedFolders, dropRawMedia);
  if (document.is_object()) {
    // The file entries are settled first; the later walk over the metadata reaches images and raw
    // HTML in other fields, such as an abstract.
    confiner.metadata(document);
    const auto blocks = document.find("blocks");
    if (blocks != document.end()) confiner.walk(*blocks);
    const auto meta = document.find("meta");
    if (meta != document.end()) confiner.walk(*meta);
  }
  return confiner.removed;
}

}  // namespace palvex::PandocConfinement
