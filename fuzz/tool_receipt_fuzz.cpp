// "<tool>/receipt.json" under the tools root: what is read names an
// executable inside its own version folder, and reads back unchanged from our
// own writer.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.hpp"
#include "palvex/services/tools/ToolReceipt.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto receipt = ToolReceipt::decode(fuzz::text(data, size));
  if (!receipt) return 0;
  const std::string& executable = receipt->executable;
  fuzz::check(executable.starts_with(receipt->version + "/"), "the executable lies in the version folder");
  const std::string name = executable.substr(receipt->version.size() + 1);
  fuzz::check(!name.empty() && name.find('/') == std::string::npos, "the executable is one name");
  fuzz::check(name != "." && name != ".." && receipt->version != "." && receipt->version != "..",
              "no name leads out of the tool folder");
  const auto again = ToolReceipt::decode(receipt->encode());
  fuzz::check(again.has_value() && *again == *receipt, "a receipt reads back unchanged");
  return 0;
}
