// "menu-configuration.json": read by the extension, then brought up to date
// with the catalogue before menus are composed from it.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.hpp"
#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/menu/MenuConfiguration.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto configuration = fuzz::read<MenuConfiguration>(fuzz::text(data, size));
  if (!configuration) return 0;
  fuzz::checkRoundTrip(*configuration, "a menu configuration reads back unchanged");
  static const MenuConfiguration defaults = DefaultMenuConfiguration::make();
  (void)configuration->reconciled(ActionRegistry::builtIn(), defaults);
  return 0;
}
