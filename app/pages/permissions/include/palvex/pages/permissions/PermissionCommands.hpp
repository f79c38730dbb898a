#pragma once

// The command lines of palvex-extctl, the reading of its listing and the
// repair plan: pure functions without state.

#include <string>
#include <string_view>
#include <vector>

#include "palvex/pages/permissions/ExtensionRegistration.hpp"

namespace palvex::PermissionCommands {

using Arguments = std::vector<std::string>;

// "-m", "-v", "-i", `extensionID`: list the copies of the extension.
Arguments listArguments(const std::string& extensionID);

// The copies read from a listing, in line order. Lines end at LF, VT, FF,
// CR, CR LF, NEL, LS and PS; a line is split at every tab and needs at least
// four fields: the mark and "<identifier>(<version>)" first, the path last
// (later fields joined back with tabs, so a path may hold tabs). Lines that
// break a rule are skipped.
std::vector<ExtensionRegistration> parseRegistrations(std::string_view listing);

// The copies whose normalised path differs from the normalised own path, as
// they were listed. Normalising makes a path absolute, drops "." and "..",
// a trailing "/" and resolves symbolic links of what exists.
std::vector<ExtensionRegistration> staleRegistrations(const std::vector<ExtensionRegistration>& registrations,
                                                      const std::string& ownPath);

// The repair: "-r <path as listed>" for every stale copy, then "-a <own
// path>", then "-e", "use", "-i", `extensionID`. Never fewer than two entries.
std::vector<Arguments> repairPlan(const std::vector<ExtensionRegistration>& registrations,
                                  const std::string& extensionID, const std::string& ownPath);

}  // namespace palvex::PermissionCommands
