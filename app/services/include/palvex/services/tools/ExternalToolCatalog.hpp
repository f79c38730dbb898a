#pragma once

// The built-in, read-only knowledge of the 17 outside tools. Constant data
// built once on first use (thread-safe) and handed out as copies, so it may be
// read from any thread and changing a returned value changes nothing here.
//
// Downloads: a tool gets a download entry only for a Linux archive that we
// fetched and whose digest we computed ourselves; until then its list is
// empty and the tool comes from the distribution's packages, Homebrew, or an
// executable the user picks. The speech model payload has no verified address
// yet, so it can be noticed as missing but not installed.

#include <utility>
#include <vector>

#include "palvex/services/tools/ExternalToolDescriptor.hpp"
#include "palvex/services/tools/ToolCapability.hpp"

namespace palvex::ExternalToolCatalog {

// The 17 descriptors in the order of allExternalTools.
const std::vector<ExternalToolDescriptor>& all();

// The descriptor of the tool (a copy; never fails).
ExternalToolDescriptor descriptor(ExternalToolID id);

// The capability the tool belongs to.
ToolCapability capability(ExternalToolID id);

struct CapabilityTools {
  ToolCapability capability;
  std::vector<ExternalToolDescriptor> descriptors;  // in the capability's order
};
// One entry per capability, in allToolCapabilities order.
std::vector<CapabilityTools> capabilities();

}  // namespace palvex::ExternalToolCatalog
