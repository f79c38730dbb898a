#pragma once

#include <string>

namespace palvex {

// What a menu needs of a template.
struct TemplateChoice {
  std::string id;
  std::string displayName;
  std::string symbol;
  bool operator==(const TemplateChoice&) const = default;
};

}  // namespace palvex
