// "new-file-templates.json": read by the application (which brings it up to
// date with the built-in templates) and the extension.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "palvex/core/channel/NewFileTemplates.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto document = fuzz::read<NewFileTemplates>(fuzz::text(data, size));
  if (!document) return 0;
  fuzz::checkRoundTrip(*document, "new-file templates read back unchanged");
  for (const auto& item : document->enabled()) (void)item.choice();
  (void)DefaultNewFileTemplates::reconcile(*document);
  return 0;
}
