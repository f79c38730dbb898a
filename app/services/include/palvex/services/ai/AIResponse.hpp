#pragma once

// The reply of a large-language-model service: its text, as the service sent it.

#include <string>

namespace palvex {

struct AIResponse {
  std::string text;

  bool operator==(const AIResponse&) const = default;
};

}  // namespace palvex
