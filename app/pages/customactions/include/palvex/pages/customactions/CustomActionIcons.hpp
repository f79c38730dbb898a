#pragma once

// The symbols a script action can wear: a fixed catalogue in groups for the
// icon picker, and the check that decides whether a typed name may be used.
// Pure functions; any thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace palvex::CustomActionIcons {

struct Group {
  std::string titleKey;
  std::vector<std::string> symbols;
};

// Seven groups, 72 names; "terminal", a script action's default, comes first.
const std::vector<Group>& groups();

// Whether the desktop can draw a symbol of this name.
using Drawable = std::function<bool(std::string_view name)>;
// Drawable by the shared symbol table alone (no icon theme asked).
bool hasSymbolTableEntry(std::string_view name);

// False for an empty name, for one with white space or a line break at either
// end, and for one `drawable` cannot draw; true otherwise.
bool isValid(std::string_view name, const Drawable& drawable = hasSymbolTableEntry);

}  // namespace palvex::CustomActionIcons
