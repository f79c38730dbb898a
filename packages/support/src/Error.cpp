/*
 * Turns a caught exception into a short type name, a readable reason, and a domain with a code.
 * The type is found at run time through the base reference, so handlers need to catch only
 * std::exception.
 */
#include "palvex/support/Error.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <system_error>

#include "palvex/support/Json.hpp"

namespace palvex {

std::string plainTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  const std::string full = (status == 0 && demangled) ? std::string(demangled.get()) : std::string(type.name());
  // Drop everything up to the last "::" that is not inside template arguments
  // or parentheses ("(anonymous namespace)::", "ns::Outer::").
  size_t start = 0;
  int depth = 0;
  // For "ns::Box<a::B>" the result is "Box<a::B>": the "::" between the angle brackets is met at
  // depth 1 and skipped.
  for (size_t i = 0; i < full.size(); ++i) {
    const char c = full[i];
    if (c == '<' || c == '(') ++depth;
    else if (c == '>' || c == ')') --depth;
    else if (depth == 0 && c == ':' && i + 1 < full.size() && full[i + 1] == ':') {
      start = i + 2;
      ++i;
    }
  }
  return full.substr(start);
}

std::string reasonOf(const std::exception& error) {
  // The code's message alone leaves out the context, such as paths, that what() may add.
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return system->code().message();
  return error.what();
}

ErrorIdentity identifyError(const std::exception& error) {
  ErrorIdentity identity;
  identity.typeName = plainTypeName(typeid(error));
  // The order matters: an error that is both a ReportableError and a system_error keeps its own
  // domain and code.
  if (const auto* own = dynamic_cast<const ReportableError*>(&error)) {
    identity.domain = own->errorDomain();
    identity.code = own->errorCode();
  } else if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
    identity.domain = system->code().category().name();
    identity.code = system->code().value();
  } else if (const auto* json = dynamic_cast<const Json::exception*>(&error)) {
    identity.domain = "nlohmann.json";
    identity.code = json->id;
  } else {
    identity.domain = kDefaultErrorDomain;
    identity.code = 0;
  }
  return identity;
}

}  // namespace palvex
