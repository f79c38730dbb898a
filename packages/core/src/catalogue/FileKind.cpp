/*
 * Sorts files into a small set of kinds by their uniform type, with lists of extensions as a
 * fallback. typeIndex flattens the declarations of the type table into lookup maps on first use,
 * and UniformType answers identifier, extension, MIME and conformance questions from them. A
 * FileDescriptor carries what is known about one file, and FileKindResolver::kind runs it through
 * an ordered chain of tests where the first match wins. FileTypeScope filters files by extension
 * or kind and calls the resolver when the given kind is generic. The shared tables are static and
 * not changed once built.
 */
#include "palvex/core/catalogue/FileKind.hpp"

#include <sys/stat.h>

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "FileTypeTable.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

// Indexed by the numeric value of FileKind, so the order has to follow the enum.
constexpr std::array<std::string_view, 8> kFileKindNames{"generic", "image",   "video",       "audio",
                                                         "pdf",     "archive", "application", "developer"};

std::string asciiOrUnicodeLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The first byte outside ASCII drops the work so far and passes the whole original text to
    // lowercased. Plain ASCII, the common case for extensions, stays in this loop.
    if (static_cast<unsigned char>(c) >= 0x80) return lowercased(text);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Repeated spaces give no empty words. The results are views into list, so its text must outlive
// them.
std::vector<std::string_view> words(std::string_view list) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(' ', start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

struct TypeIndex {
  // identifier -> the identifiers it conforms to, itself included (transitive).
  std::unordered_map<std::string, std::unordered_set<std::string>> conformance;
  // Keys are stored as the table spells them, while lookups lower-case what they are asked. An
  // extension or MIME type with capitals in the table would therefore not be found.
  std::unordered_map<std::string, std::string> byExtension;
  std::unordered_map<std::string, std::string> byMIMEType;
};

const TypeIndex& typeIndex() {
  // Built once, on the first call; the language makes this initialization safe across threads.
  static const TypeIndex index = [] {
    TypeIndex made;
    std::unordered_map<std::string, std::vector<std::string>> parents;
    for (const auto& declaration : typetable::declarations()) {
      const std::string identifier(declaration.identifier);
      // Creates the entry even for a type without parents, so fromIdentifier still knows it.
      auto& own = parents[identifier];
      for (auto parent : words(declaration.conformsTo)) own.emplace_back(parent);
      // emplace keeps an existing entry, so when two declarations list the same extension, the
      // earlier one in the table wins. MIME types work the same way.
      for (auto extension : words(declaration.extensions)) made.byExtension.emplace(extension, identifier);
      for (auto mime : words(declaration.mimeTypes)) made.byMIMEType.emplace(mime, identifier);
    }
    for (const auto& [identifier, unused] : parents) {
      std::unordered_set<std::string> closure;
      std::vector<std::string> pending{identifier};
      // Walks up from the type to everything it reaches: if A conforms to B and B to C, the
      // closure of A is A, B and C.
      while (!pending.empty()) {
        std::string next = std::move(pending.back());
        pending.pop_back();
        // Skips what was already visited, so shared ancestors are expanded once and even a cycle
        // comes to an end.
        if (!closure.insert(next).second) continue;
        // A parent that the table does not declare stays in the closure but leads no further.
        if (auto it = parents.find(next); it != parents.end()) {
          for (const auto& parent : it->second) pending.push_back(parent);
        }
      }
      made.conformance.emplace(identifier, std::move(closure));
    }
    return made;
  }();
  return index;
}

const UniformType& declared(std::string_view identifier) {
  // Only called for identifiers of the table.
  static const std::unordered_map<std::string, UniformType> all = [] {
    std::unordered_map<std::string, UniformType> made;
    for (const auto& declaration : typetable::declarations()) {
      // Dereferencing is sound because typeIndex is built from the same declarations, so each
      // identifier here is known.
      made.emplace(std::string(declaration.identifier), *UniformType::fromIdentifier(declaration.identifier));
    }
    return made;
  }();
  // Throws std::out_of_range if the table lacks the identifier. The reference stays valid because
  // the map is static and not changed after it is built.
  return all.at(std::string(identifier));
}

}  // namespace

std::string_view rawValue(FileKind kind) { return kFileKindNames[static_cast<size_t>(kind)]; }

std::optional<FileKind> fileKindFromRawValue(std::string_view text) {
  for (auto kind : allFileKinds) {
    if (rawValue(kind) == text) return kind;
  }
  return std::nullopt;
}

void to_json(Json& json, const FileKind& kind) { json = std::string(rawValue(kind)); }

void from_json(const Json& json, FileKind& kind) {
  if (!json.is_string()) throw DecodingError("Expected a file kind string.");
  auto parsed = fileKindFromRawValue(json.get_ref<const std::string&>());
  if (!parsed) throw DecodingError("Cannot initialize FileKind from invalid String value " + json.get<std::string>());
  kind = *parsed;
}

std::string lowercasedPathExtension(const FileURL& url) { return asciiOrUnicodeLower(url.pathExtension()); }

// MARK: UniformType

std::optional<UniformType> UniformType::fromIdentifier(std::string_view identifier) {
  // Finds only identifiers the table declares itself; one named merely as a parent is not enough.
  const auto& index = typeIndex();
  if (index.conformance.find(std::string(identifier)) == index.conformance.end()) return std::nullopt;
  return UniformType(std::string(identifier), false);
}

std::optional<UniformType> UniformType::fromExtension(std::string_view extension) {
  if (extension.empty()) return std::nullopt;
  const std::string lower = asciiOrUnicodeLower(extension);
  const auto& index = typeIndex();
  if (auto it = index.byExtension.find(lower); it != index.byExtension.end()) {
    UniformType type(it->second, false);
    // A declared type that is not public.data, and so not plain file content, is passed over, and
    // the extension gets a dynamic type below.
    if (type.conforms("public.data")) return type;
  }
  // So each non-empty extension yields a type: "Foo" gives "dyn.extension.foo" when the table does
  // not know it.
  return UniformType("dyn.extension." + lower, true);
}

// Asks only whether the table lists the extension, without the public.data test of fromExtension.
// It can thus be true where fromExtension returns a dynamic type.
bool UniformType::isDeclaredExtension(std::string_view extension) {
  const auto& index = typeIndex();
  return index.byExtension.find(asciiOrUnicodeLower(extension)) != index.byExtension.end();
}

std::optional<UniformType> UniformType::fromMIMEType(std::string_view mimeType) {
  // Parameters go first, then the white space around the rest: " Image/PNG ; q=1" becomes
  // "image/png" after the lower-casing below.
  if (auto semicolon = mimeType.find(';'); semicolon != std::string_view::npos) mimeType = mimeType.substr(0, semicolon);
  while (!mimeType.empty() && (mimeType.back() == ' ' || mimeType.back() == '\t')) mimeType.remove_suffix(1);
  while (!mimeType.empty() && (mimeType.front() == ' ' || mimeType.front() == '\t')) mimeType.remove_prefix(1);
  std::string lower(mimeType);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const auto& index = typeIndex();
  if (auto it = index.byMIMEType.find(lower); it != index.byMIMEType.end()) return UniformType(it->second, false);
  const size_t slash = lower.find('/');
  // Both sides of the slash must be non-empty, so "image/" and "/png" give no type.
  if (slash == std::string::npos || slash == 0 || slash + 1 == lower.size()) return std::nullopt;
  const std::string_view top = std::string_view(lower).substr(0, slash);
  // An unlisted subtype still counts by its top-level type: an unknown "image/..." is taken as a
  // general image. Other top-level types, such as "text", give nothing.
  if (top == "image") return image();
  if (top == "video") return movie();
  if (top == "audio") return audio();
  return std::nullopt;
}

bool UniformType::conforms(std::string_view identifier) const {
  if (identifier == identifier_) return true;
  // A dynamic type conforms to itself and to these two, so it passes none of the image, video or
  // archive tests in kind.
  if (dynamic_) return identifier == "public.data" || identifier == "public.item";
  const auto& index = typeIndex();
  auto it = index.conformance.find(identifier_);
  // The stored set is already transitive, so one lookup covers distant ancestors too.
  return it != index.conformance.end() && it->second.count(std::string(identifier)) > 0;
}

// This and the accessors below rely on the table declaring the identifier they name; a missing one
// throws on use, not at startup.
const UniformType& UniformType::data() { return declared("public.data"); }
const UniformType& UniformType::application() { return declared("com.apple.application"); }
const UniformType& UniformType::applicationBundle() { return declared("com.apple.application-bundle"); }
const UniformType& UniformType::pdf() { return declared("com.adobe.pdf"); }
const UniformType& UniformType::image() { return declared("public.image"); }
const UniformType& UniformType::movie() { return declared("public.movie"); }
const UniformType& UniformType::video() { return declared("public.video"); }
const UniformType& UniformType::audio() { return declared("public.audio"); }
const UniformType& UniformType::archive() { return declared("public.archive"); }
const UniformType& UniformType::sourceCode() { return declared("public.source-code"); }
const UniformType& UniformType::script() { return declared("public.script"); }
const UniformType& UniformType::shellScript() { return declared("public.shell-script"); }
const UniformType& UniformType::json() { return declared("public.json"); }
const UniformType& UniformType::yaml() { return declared("public.yaml"); }
const UniformType& UniformType::xml() { return declared("public.xml"); }
const UniformType& UniformType::html() { return declared("public.html"); }
const UniformType& UniformType::propertyList() { return declared("com.apple.property-list"); }

// MARK: FileDescriptor

std::optional<FileDescriptor> FileDescriptor::fromFileManager(std::string_view uri, bool isDirectory,
                                                              std::optional<std::string_view> mimeType) {
  auto url = FileURL::parse(uri);
  if (!url) return std::nullopt;
  FileDescriptor descriptor{url->withDirectoryFlag(isDirectory), std::nullopt, isDirectory, false};
  // The MIME type is a last resort. It counts only for a file whose extension is neither in the
  // type table nor in the two extension lists, so "a.zst" stays an archive whatever type is
  // reported.
  if (!isDirectory && mimeType) {
    const std::string extension = lowercasedPathExtension(*url);
    const bool knownExtension = UniformType::isDeclaredExtension(extension) ||
                                FileKindResolver::archiveExtensions().count(extension) > 0 ||
                                FileKindResolver::developerExtensions().count(extension) > 0;
    if (!knownExtension) {
      // A MIME type that is not understood leaves the field empty, and resolvedType goes by the
      // extension.
      if (auto type = UniformType::fromMIMEType(*mimeType)) descriptor.typeIdentifier = type->identifier();
    }
  }
  return descriptor;
}

FileDescriptor FileDescriptor::read(const FileURL& url) {
  // stat follows symbolic links, so a link to a folder is described as a folder.
  struct stat info {};
  // A path that cannot be read is not an error: it is described as a plain file with its URL
  // unchanged, and can still be sorted by its extension.
  if (::stat(url.path().c_str(), &info) != 0) return FileDescriptor{url, std::nullopt, false, false};
  const bool directory = S_ISDIR(info.st_mode);
  return FileDescriptor{url.withDirectoryFlag(directory), std::nullopt, directory, false};
}

// MARK: FileKindResolver

const std::set<std::string>& FileKindResolver::archiveIdentifiers() {
  // Compared by exact identifier, to catch archive types whose declaration does not lead to
  // public.archive.
  static const std::set<std::string> set{"public.zip-archive",       "org.gnu.gnu-zip-archive", "public.tar-archive",
                                         "public.bzip2-archive",     "org.tukaani.xz-archive",  "org.7-zip.7z-archive",
                                         "com.rarlab.rar-archive",   "public.tar-bzip2-archive",
                                         "com.apple.bom-compressed-cpio"};
  return set;
}

const std::set<std::string>& FileKindResolver::archiveExtensions() {
  // Entries are lower case, and the lookups compare exactly, so callers have to lower-case first.
  // The same holds for the developer list.
  static const std::set<std::string> set{"zip", "gz", "tgz", "tar", "bz2", "tbz", "xz", "txz", "zst", "tzst", "7z", "rar"};
  return set;
}

const std::set<std::string>& FileKindResolver::developerExtensions() {
  static const std::set<std::string> set{
      "swift", "js",   "jsx",  "ts",   "tsx",  "py",   "rb",   "go",     "rs",     "java", "kt",
      "kts",   "c",    "cc",   "cpp",  "h",    "hpp",  "m",    "mm",     "cs",     "php",  "sh",
      "zsh",   "bash", "json", "yaml", "yml",  "toml", "xml",  "html",   "htm",    "css",  "scss",
      "sql",   "lua",  "dart", "vue",  "svelte", "plist", "gradle", "cmake"};
  return set;
}

std::optional<UniformType> FileKindResolver::resolvedType(const FileDescriptor& descriptor) {
  if (descriptor.typeIdentifier) {
    // An identifier the table does not know is ignored, and the extension decides.
    if (auto type = UniformType::fromIdentifier(*descriptor.typeIdentifier)) return type;
  }
  const std::string extension = descriptor.url.pathExtension();
  if (!extension.empty()) return UniformType::fromExtension(extension);
  return std::nullopt;
}

bool FileKindResolver::isDeveloperType(const UniformType& type) {
  // Pointers are used so that the list refers to the static types instead of copying them.
  for (const auto* base : {&UniformType::sourceCode(), &UniformType::script(), &UniformType::shellScript(),
                           &UniformType::json(), &UniformType::yaml(), &UniformType::xml(), &UniformType::html(),
                           &UniformType::propertyList()}) {
    if (type.conforms(*base)) return true;
  }
  return false;
}

// Expects a lower-case extension without the dot; an empty one is generic.
FileKind FileKindResolver::kindByExtension(std::string_view extension) {
  const std::string key(extension);
  if (archiveExtensions().count(key)) return FileKind::archive;
  if (developerExtensions().count(key)) return FileKind::developer;
  return FileKind::generic;
}

FileKind FileKindResolver::kind(const FileDescriptor& descriptor) {
  const auto type = resolvedType(descriptor);
  const std::string extension = lowercasedPathExtension(descriptor.url);
  // Has to come before the directory test, since a package may be a directory as well and would
  // otherwise end as generic.
  if (descriptor.isPackage) {
    if (type && type->conforms(UniformType::application())) return FileKind::application;
    if (type && type->conforms(UniformType::applicationBundle())) return FileKind::application;
    if (extension == "app") return FileKind::application;
    return FileKind::generic;
  }
  // Stands before the type tests so that a folder named "old.zip" is not taken for an archive.
  if (descriptor.isDirectory) return FileKind::generic;
  // Without a stored type or an extension there is nothing left to look up, and the result is
  // generic.
  if (!type) return kindByExtension(extension);
  if (type->conforms(UniformType::application())) return FileKind::application;
  if (type->conforms(UniformType::pdf())) return FileKind::pdf;
  if (type->conforms(UniformType::image())) return FileKind::image;
  // Movie and video are tested separately because a type may conform to one without the other;
  // both give the same kind.
  if (type->conforms(UniformType::movie())) return FileKind::video;
  if (type->conforms(UniformType::video())) return FileKind::video;
  if (type->conforms(UniformType::audio())) return FileKind::audio;
  if (type->conforms(UniformType::archive())) return FileKind::archive;
  if (archiveIdentifiers().count(type->identifier())) return FileKind::archive;
  if (isDeveloperType(*type)) return FileKind::developer;
  // Decides for dynamic types, which fail each test above, and for declared types with no matching
  // ancestor. An undeclared "toml", for example, is found in the developer list.
  return kindByExtension(extension);
}

// MARK: FileTypeScope

const FileTypeScope& FileTypeScope::allFiles() {
  static const FileTypeScope scope{};
  return scope;
}

// Kinds alone would not cover files that matches accepts by extension, so once extensions are
// present the result is empty.
std::set<FileKind> FileTypeScope::sceneKinds() const { return extensions.empty() ? kinds : std::set<FileKind>{}; }

bool FileTypeScope::matches(const FileURL& url, FileKind kind) const {
  if (isAllFiles()) return true;
  // Folders pass whatever the filter says.
  if (url.isDirectory()) return true;
  // Only the URL's side is lower-cased, so entries of extensions have to be lower case to match. A
  // hit here is enough, whatever the kind.
  if (extensions.count(lowercasedPathExtension(url))) return true;
  if (kinds.empty()) return false;
  // generic is treated as not yet known and worked out from the URL alone, without touching the
  // disk. If it stays generic, it matches only a scope that lists generic.
  if (kind == FileKind::generic) kind = FileKindResolver::kind(FileDescriptor{url, std::nullopt, false, false});
  return kinds.count(kind) > 0;
}

void to_json(Json& json, const FileTypeScope& scope) {
  Json kinds = Json::array();
  for (auto kind : scope.kinds) kinds.push_back(kind);
  Json extensions = Json::array();
  for (const auto& extension : scope.extensions) extensions.push_back(extension);
  // Both arrays are written even when empty.
  json = Json{{"kinds", std::move(kinds)}, {"extensions", std::move(extensions)}};
}

void from_json(const Json& json, FileTypeScope& scope) {
  if (!json.is_object()) throw DecodingError("Expected to decode a file type scope object.");
  FileTypeScope read;
  // A missing member reads as empty, and repeated entries collapse in the set. An unknown kind
  // makes the whole read fail.
  for (auto kind : valueOr<std::vector<FileKind>>(json, "kinds", {})) read.kinds.insert(kind);
  for (auto& extension : valueOr<std::vector<std::string>>(json, "extensions", {})) read.extensions.insert(extension);
  scope = std::move(read);
}

}  // namespace palvex

// Equal scopes hash equally because the sets are walked in sorted order; mix depends on the order
// of its inputs.
std::size_t std::hash<palvex::FileTypeScope>::operator()(const palvex::FileTypeScope& scope) const noexcept {
  std::size_t seed = 0;
  auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  for (auto kind : scope.kinds) mix(static_cast<std::size_t>(kind));
  // Marks the border between the two sets, so that the kinds and the extensions do not run
  // together as one sequence.
  mix(0xffff);
  for (const auto& extension : scope.extensions) mix(std::hash<std::string>{}(extension));
  return seed;
}
