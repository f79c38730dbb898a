#pragma once

// The "receipt.json" document in a tool's folder under the tools root: its
// presence marks the tool as one we installed ourselves. Written compact by
// the installer after the version folder is in place; read by locating, the
// presence fingerprint and removal.
//
// JSON: {"version": text, "sha256": text, "executable": text, "installedAt":
// number}; all four required, extra members ignored. "installedAt" counts
// seconds (with fraction) since 2001-01-01 00:00:00 UTC.

#include <optional>
#include <string>
#include <string_view>

#include "palvex/support/Json.hpp"

namespace palvex {

struct ToolReceipt {
  std::string version;     // the version folder's name
  std::string sha256;      // digest of the archive it came from
  std::string executable;  // "<version>/<executable name>", relative to the tool folder
  double installedAt = 0;  // seconds since 2001-01-01 UTC

  // The receipt in the document's text; none for anything that is not a
  // receipt we could have written: invalid JSON, a missing member or one of
  // the wrong type, or an executable that is not "<version>/<one name>"
  // (which could point outside the tool folder).
  static std::optional<ToolReceipt> decode(std::string_view text);
  // Compact JSON text.
  std::string encode() const;

  bool operator==(const ToolReceipt&) const = default;
};

}  // namespace palvex
