#pragma once

// The systemd journal's own way in, which the log writes its records
// through: no library of the journal's is loaded.

#include <string>
#include <vector>

namespace palvex::journal {

// The journal's own socket.
inline constexpr const char* socketPath = "/run/systemd/journal/socket";

// Sends one record, its fields "KEY=value", to the journal listening at
// `socket` in the journal's native format (a value holding a line break
// goes as its length and its bytes), in one datagram, or in a sealed memory
// file when the record is too large for one. True when it was sent. Never
// throws.
bool send(const char* socket, const std::vector<std::string>& fields) noexcept;

}  // namespace palvex::journal
