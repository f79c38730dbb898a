// "custom-actions.json": the user's script actions, read by the application
// and the extension (which lists each enabled one in the catalogue).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.hpp"
#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/catalogue/CustomAction.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decode = [](const Json& json) { return CustomActions::fromJson(json, fuzz::fixedNow); };
  const auto document = fuzz::readWith<CustomActions>(fuzz::text(data, size), decode);
  if (!document) return 0;
  // The writer brings an older document to the current schema.
  CustomActions current = *document;
  current.schemaVersion = CustomActions::currentSchemaVersion;
  fuzz::checkRoundTripWith(current, decode, "script actions read back unchanged");
  std::vector<ActionDefinition> definitions;
  for (const auto& action : document->actions) {
    definitions.push_back(action.definition());
    (void)action.parameters();
    (void)action.runTimeout();
    (void)action.accepts(FileURL::path("/home/user/report.pdf"), false);
    (void)action.accepts(FileURL::path("/home/user/photos", true), true);
  }
  (void)ActionRegistry::builtIn().merging(definitions);
  return 0;
}
