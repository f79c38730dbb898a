#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <typeinfo>

namespace palvex {

// An error of ours that names itself in log records with a domain and a code.
// Error types that should be told apart in the log derive from this beside
// their std::exception base; the domain is a reverse-DNS text that never
// changes, the code an integer that is stable per case.
class ReportableError {
 public:
  virtual ~ReportableError() = default;
  virtual std::string errorDomain() const = 0;
  virtual std::int64_t errorCode() const = 0;
};

// The domain given to errors that carry none of their own.
inline constexpr const char* kDefaultErrorDomain = "com.tomsel.palvex";

// How an error is named in log records: the concrete type's plain name (no
// namespace), a domain and a code.
// - std::system_error (std::filesystem::filesystem_error included): the error
//   category's name and the error value ("generic#2", "system#13");
// - ReportableError: its own domain and code;
// - a JSON library error: domain "nlohmann.json" and the library's error id
//   (e.g. 101 for a parse error, 316 for invalid UTF-8 on output);
// - anything else: domain "com.tomsel.palvex" and code 0.
struct ErrorIdentity {
  std::string typeName;
  std::string domain;
  std::int64_t code = 0;
};
ErrorIdentity identifyError(const std::exception& error);

// The reason shown to the user for a failure that is not one of ours: the
// system's own words for a std::system_error (a file-system error included,
// "No space left on device"), the error's sentence for anything else.
std::string reasonOf(const std::exception& error);

// "palvex::detail::Thing<std::string>" -> "Thing<std::string>".
std::string plainTypeName(const std::type_info& type);

}  // namespace palvex
