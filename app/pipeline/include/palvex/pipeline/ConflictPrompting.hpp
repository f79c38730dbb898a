#pragma once

// The question asked when an output's name is already taken. What each
// answer does is the conflict resolver's business; the prompts that answer
// are the application's windows, or doubles in tests.

#include <cstdint>
#include <stop_token>

#include "palvex/support/FileURL.hpp"

namespace palvex {

// The answer for one conflict.
enum class ConflictDecision { keepBoth, replace, skip, cancel };

struct ConflictAnswer {
  ConflictDecision decision = ConflictDecision::cancel;
  bool appliesToAll = false;  // the answer stands for every remaining conflict of the request

  bool operator==(const ConflictAnswer&) const = default;
};

class ConflictPrompting {
 public:
  virtual ~ConflictPrompting() = default;
  // Asks what to do with the taken `destination`; `remaining` is the number of
  // items still to come after this one. Blocks the calling request thread
  // until the user answered; a stop through `stop` ends the prompt with
  // cancel. Never throws.
  virtual ConflictAnswer decide(const FileURL& destination, std::int64_t remaining, std::stop_token stop) = 0;
};

}  // namespace palvex
