// "open-apps.json": the terminals and applications the menu offers.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "palvex/core/channel/OpenApps.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto document = fuzz::read<OpenApps>(fuzz::text(data, size));
  if (!document) return 0;
  fuzz::checkRoundTrip(*document, "open-with applications read back unchanged");
  static const FileURL folder = FileURL::path("/home/user/My Folder", true);
  // Static, so the folder and contexts are built on the first document that reads and shared by
  // later inputs.
  static const PalvexContext contexts[] = {
      PalvexContext::finderBackground(folder),
      PalvexContext::files({FileURL::path("/home/user/notes.md")}, FileKind::generic, SelectionMode::single),
  };
  for (const auto query : {OpenAppQuery::terminals, OpenAppQuery::launchers}) {
    for (const auto& context : contexts) (void)document->candidates(query, context);
  }
  // This goes over the document's own list and not over the candidates, so arguments are also
  // built for applications that no query offered.
  for (const auto& app : document->apps) (void)app.arguments(folder);
  return 0;
}
