#pragma once

// What the add-template sheet holds and what it adds: an empty name becomes
// the default new-file name, an empty extension "txt". The extension is
// checked the way files are later named from it: one that would make
// "<default name>.<extension>" an unusable file name (a "/", a control
// character, too long) is refused with a problem line. Pure; any thread.

#include <optional>
#include <string>

namespace palvex {

struct TemplateDraft {
  std::string name;
  std::string fileExtension;
  std::string content;

  // "newFile.defaultName" when `name` is empty as typed (blanks are kept).
  std::string resolvedName() const;
  // "txt" when `fileExtension` is empty as typed.
  std::string resolvedExtension() const;
  // The extension as the template store keeps it: white space, then dots,
  // removed from both ends.
  std::string storedExtension() const;
  // Why the extension cannot be used; none when it can.
  std::optional<std::string> problem() const;
  bool canAdd() const { return !problem(); }
};

}  // namespace palvex
