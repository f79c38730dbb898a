#pragma once

// File kinds: the one answer to "what kind of file is this item", the record of
// what the file manager knows about one selected item, and the type scope with
// which a script action states the files it accepts.
//
// Kinds come from our own type table (type identifiers such as
// "public.zip-archive", what each conforms to, its extensions and MIME types).
// A MIME type reported by the file manager is used only for items whose
// extension the table does not know.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/support/FileURL.hpp"
#include "palvex/support/Json.hpp"

namespace palvex {

enum class FileKind { generic, image, video, audio, pdf, archive, application, developer };

// All kinds in their fixed order (which also orders the file scenes).
inline constexpr std::array<FileKind, 8> allFileKinds{
    FileKind::generic, FileKind::image,   FileKind::video,       FileKind::audio,
    FileKind::pdf,     FileKind::archive, FileKind::application, FileKind::developer};

std::string_view rawValue(FileKind kind);
// Exactly one of the eight raw values (case-sensitive), else none.
std::optional<FileKind> fileKindFromRawValue(std::string_view text);

// JSON: the raw value; any other text fails with DecodingError.
void to_json(Json& json, const FileKind& kind);
void from_json(const Json& json, FileKind& kind);

// One type of the type table, or a dynamic type made for an extension the table
// does not declare (such a type conforms to nothing but "public.data").
class UniformType {
 public:
  // The declared type, or none.
  static std::optional<UniformType> fromIdentifier(std::string_view identifier);
  // The declared type for a file-name extension (compared lower-cased) that
  // conforms to "public.data"; a dynamic type for an undeclared extension;
  // none for the empty extension.
  static std::optional<UniformType> fromExtension(std::string_view extension);
  // The declared type for a MIME type ("image/png"); parameters after ";" and
  // letter case are ignored. MIME types the table does not list map by their
  // top-level type: image/* to "public.image", video/* to "public.movie",
  // audio/* to "public.audio"; anything else gives none.
  static std::optional<UniformType> fromMIMEType(std::string_view mimeType);
  // True when the table declares a type for this extension (lower-cased).
  static bool isDeclaredExtension(std::string_view extension);

  const std::string& identifier() const { return identifier_; }
  bool isDynamic() const { return dynamic_; }
  // True when this type is, or conforms (directly or through its parents) to,
  // the type named by `identifier`.
  bool conforms(std::string_view identifier) const;
  bool conforms(const UniformType& other) const { return conforms(other.identifier()); }

  bool operator==(const UniformType& other) const { return identifier_ == other.identifier_; }

  // The system types the resolver tests.
  static const UniformType& data();
  static const UniformType& application();
  static const UniformType& applicationBundle();
  static const UniformType& pdf();
  static const UniformType& image();
  static const UniformType& movie();
  static const UniformType& video();
  static const UniformType& audio();
  static const UniformType& archive();
  static const UniformType& sourceCode();
  static const UniformType& script();
  static const UniformType& shellScript();
  static const UniformType& json();
  static const UniformType& yaml();
  static const UniformType& xml();
  static const UniformType& html();
  static const UniformType& propertyList();

 private:
  UniformType(std::string identifier, bool dynamic) : identifier_(std::move(identifier)), dynamic_(dynamic) {}
  std::string identifier_;
  bool dynamic_ = false;
};

// What the file manager says about one selected item. "Is package" is always
// false on Linux, where no folder is shown as one file; the field stays so the
// kind rules read the same everywhere.
struct FileDescriptor {
  FileURL url;
  std::optional<std::string> typeIdentifier;
  bool isDirectory = false;
  bool isPackage = false;

  bool isPlainFolder() const { return isDirectory && !isPackage; }
  bool operator==(const FileDescriptor&) const = default;

  // Built from what the file manager already knows, with no disk access: the
  // item's URI (only absolute "file:" URIs are accepted, else none), whether it
  // is a directory (the URL then gets the directory form) and, optionally, the
  // MIME type it guessed. The MIME type is consulted only for a file whose
  // extension the type table does not know; it then gives the type identifier.
  static std::optional<FileDescriptor> fromFileManager(std::string_view uri, bool isDirectory,
                                                       std::optional<std::string_view> mimeType = std::nullopt);
  // Reads the directory flag from the file system (one stat, following links).
  // Never fails: an item that cannot be read gives no type identifier, not a
  // directory, not a package. A directory's URL gets the directory form.
  static FileDescriptor read(const FileURL& url);
};

struct FileKindResolver {
  FileKindResolver() = delete;

  // The resolver's fixed sets, made once per process.
  static const std::set<std::string>& archiveIdentifiers();
  static const std::set<std::string>& archiveExtensions();
  static const std::set<std::string>& developerExtensions();

  // The item's kind, from the descriptor alone (no file-system call).
  static FileKind kind(const FileDescriptor& descriptor);
  // The descriptor's type identifier when it names a declared type, else the
  // type of its extension, else none.
  static std::optional<UniformType> resolvedType(const FileDescriptor& descriptor);
  static bool isDeveloperType(const UniformType& type);
  // For a lower-cased extension: archive, developer or generic.
  static FileKind kindByExtension(std::string_view extension);
};

// The files a script action accepts: kinds and/or extensions. Both empty means
// every file. Extensions are compared with the lower-cased extension of a URL,
// so only lower-case entries without a dot can match; nothing is normalised.
struct FileTypeScope {
  std::set<FileKind> kinds;
  std::set<std::string> extensions;

  static const FileTypeScope& allFiles();
  bool isAllFiles() const { return kinds.empty() && extensions.empty(); }
  // The kinds by which the owner is placed into file scenes: `kinds` when no
  // extension is listed, else the empty set.
  std::set<FileKind> sceneKinds() const;
  // Whether the scope accepts `url`, whose kind the caller already knows
  // (generic when it has none: the kind is then resolved from the URL's name).
  // A URL in directory form is always accepted.
  bool matches(const FileURL& url, FileKind kind = FileKind::generic) const;

  bool operator==(const FileTypeScope&) const = default;
};

// JSON: {"extensions": [...], "kinds": [...]}; both members optional on
// reading (missing or null is empty), duplicates collapse; a kind text that
// names no kind, or a member that is not an array of strings, fails.
void to_json(Json& json, const FileTypeScope& scope);
void from_json(const Json& json, FileTypeScope& scope);

// The lower-cased extension of a URL's last path component ("" when none).
std::string lowercasedPathExtension(const FileURL& url);

}  // namespace palvex

template <>
struct std::hash<palvex::FileTypeScope> {
  std::size_t operator()(const palvex::FileTypeScope& scope) const noexcept;
};
