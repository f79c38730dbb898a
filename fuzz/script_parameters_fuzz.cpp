// The parameter declarations in a script action's comment lines, and the
// values a user or a remembered run hands to them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzSupport.hpp"
#include "palvex/core/catalogue/CustomActionParameters.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto script = fuzz::text(data, size);
  const auto result = CustomActionParameters::parse(script);
  const auto pieces = fuzz::lines(script);
  for (const auto& parameter : result.parameters) {
    (void)parameter.environmentName();
    fuzz::check(parameter.normalized(std::nullopt) == parameter.defaultValue,
                "a declared parameter's default is its value when none is given");
    for (const auto& raw : pieces) (void)parameter.normalized(raw);
  }
  (void)CustomActionParameters::parseDeclaration(script);
  return 0;
}
