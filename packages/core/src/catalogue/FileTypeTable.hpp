#pragma once

// The type table behind UniformType: every declared type identifier with the
// identifiers it conforms to, its file-name extensions and its MIME types.

#include <span>
#include <string_view>

namespace palvex::typetable {

// Lists are space-separated; extensions and MIME types lower-case.
struct TypeDeclaration {
  std::string_view identifier;
  std::string_view conformsTo;
  std::string_view extensions;
  std::string_view mimeTypes;
};

std::span<const TypeDeclaration> declarations();

}  // namespace palvex::typetable
