#pragma once

// Name comparisons shared by the rename preview and transaction.

#include <string>
#include <string_view>

namespace palvex::rename_detail {

// Whether every byte is below 0x80.
bool isASCII(std::string_view text);

// Canonical composition (NFC) of valid UTF-8; other bytes are returned as they are.
std::string composed(std::string_view text);

// Equality under Unicode canonical equivalence; names that are not UTF-8
// compare byte for byte.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Key under which names that differ only in letter case or in canonically
// equivalent spelling are equal. A name that is not UTF-8 is its own key (it
// can never equal the key of a UTF-8 name).
std::string foldedKey(std::string_view text);

}  // namespace palvex::rename_detail
