#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace palvex {

// A 128-bit identifier printed in the canonical 8-4-4-4-12 form, upper-case.
class UUID {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  UUID() = default;  // the nil identifier
  explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

  // A new random (version 4) identifier from the kernel's random source.
  static UUID random();
  // Strict reader: exactly 36 characters, hyphens at 8, 13, 18 and 23, hex digits
  // in either case elsewhere. Anything else gives no value.
  static std::optional<UUID> parse(std::string_view text);

  std::string string() const;
  const Bytes& bytes() const { return bytes_; }

  auto operator<=>(const UUID&) const = default;

 private:
  Bytes bytes_{};
};

}  // namespace palvex

template <>
struct std::hash<palvex::UUID> {
  std::size_t operator()(const palvex::UUID& id) const noexcept;
};
