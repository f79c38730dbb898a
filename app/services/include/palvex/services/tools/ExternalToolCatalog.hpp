#pragma once

// The built-in, read-only knowledge of the 17 outside tools. Constant data
// built once on first use (thread-safe) and handed out as copies, so it may be
// read from any thread and changing a returned value changes nothing here.
//
// Downloads: the tools Debian does not package (gifski, oxipng, the four
// upscalers and whisper-cli) have an x86_64 Linux release archive, pinned by
// its SHA-256 (and, where one source alone gives that, a SHA-512 too); the
// others come from the distribution's packages, Homebrew, or an executable
// the user picks. whisper's base speech model is its required payload, and
// two more models are extras the user may download and choose.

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
