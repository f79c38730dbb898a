#pragma once

// Keeps a document conversion inside the document's own folder. A document
// may name any local file: an image "/home/u/.ssh/id_rsa.png", "../../x", a
// symbolic link beside it that leads elsewhere, a cover or style sheet in its
// metadata, an <img> in raw HTML. pandoc reads every one of them while it
// writes a DOCX or an EPUB (and copies them beside an HTML or Markdown
// result), so a document handed to us could carry a private file away.
//
// The conversion therefore runs in two steps. pandoc first reads the source
// with "--sandbox" into its JSON document tree (the sandbox stops include
// directives from reading anything; media a DOCX, ODT or EPUB source holds
// are extracted into a private folder). `confine` then walks that tree and
// keeps each local reference only when it leads to a regular file inside one
// of the allowed folders (symbolic links followed); such a reference is
// rewritten to that file's real path. Every other local reference goes: an
// image becomes its description, a metadata entry is removed, and raw HTML
// that names media (which the EPUB writer would read) is dropped. Remote
// (http, https) and inline (data:) references stay as they are. The second
// pandoc run writes the target from the confined tree without the sandbox,
// so its own templates and reference documents are found as always.

#include <optional>
#include <string>
#include <vector>

#include "palvex/support/Json.hpp"

namespace palvex::PandocConfinement {

// What `confine` took out, for the log.
struct Removed {
  int images = 0;
  int metadata = 0;
  int rawHTML = 0;
  bool operator==(const Removed&) const = default;
};

// The real path of the regular file `reference` (an image target or a
// metadata value as pandoc would read it: percent-escapes decoded, "file:"
// URLs taken as paths, relative ones under `baseFolder`) when that file lies
// inside one of `allowedFolders`; none otherwise, and none for a path holding
// "%" (pandoc would decode it a second time). Reads the file system (realpath,
// stat); any thread.
std::optional<std::string> allowedPath(const std::string& reference, const std::string& baseFolder,
                                       const std::vector<std::string>& allowedFolders);

// Whether pandoc fetches `reference` over the network or holds it inline
// (http:, https:, data:), rather than reading a local file.
bool isRemote(const std::string& reference);

// Confines pandoc's JSON document tree in place (see above); relative
// references are taken under `baseFolder`. Raw HTML naming media is dropped
// only when `dropRawMedia` is true (the EPUB writer reads it; the others pass
// it on as text). Any thread.
Removed confine(Json& document, const std::string& baseFolder, const std::vector<std::string>& allowedFolders,
                bool dropRawMedia);

}  // namespace palvex::PandocConfinement
