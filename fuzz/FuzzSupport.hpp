#pragma once

// What the fuzz targets share: the input as text, a fixed "now", reading a
// document the way the stores and the extension read it, and checks whose
// failure ends the run so that libFuzzer keeps the input.
//
// A reader may refuse any input by throwing (the stores and the extension
// catch every std::exception and fall back to their defaults); it must never
// crash, leak or hit undefined behaviour, and what it accepts must come back
// unchanged from our own writer.

#include <stdlib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/support/Date.hpp"
#include "palvex/support/Json.hpp"

namespace palvex::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// 2025-03-07T14:30:05Z; documents that default a date to "now" get this one,
// so reading the same text twice gives equal values.
inline const Date fixedNow = Date(std::chrono::seconds(1741357805));

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

// The document, or none where reading refuses the text.
template <typename Document, typename Decode>
std::optional<Document> readWith(std::string_view text, Decode decode) {
  try {
    return decode(parseJson(text));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

template <typename Document>
std::optional<Document> read(std::string_view text) {
  return readWith<Document>(text, [](const Json& json) { return json.get<Document>(); });
}

// Writes the document as the stores do and checks that it reads back equal.
// Writing may not throw: everything a reader accepted can be written.
template <typename Document, typename Decode>
void checkRoundTripWith(const Document& document, Decode decode, const char* what) {
  const std::string written = dumpPretty(Json(document));
  const auto again = readWith<Document>(written, decode);
  check(again.has_value(), what);
  check(*again == document, what);
}

template <typename Document>
void checkRoundTrip(const Document& document, const char* what) {
  checkRoundTripWith(document, [](const Json& json) { return json.get<Document>(); }, what);
}

// A folder of the run's own under the temporary folder, made on first use
// and removed when the run ends (never destroyed before that, so the removal
// can still name it).
inline const std::filesystem::path& runFolder() {
  static const auto* folder = [] {
    std::string made = (std::filesystem::temp_directory_path() / "palvex-fuzz-XXXXXX").string();
    if (!::mkdtemp(made.data())) fail("cannot make a folder for the run");
    return new std::filesystem::path(made);
  }();
  static const int removal = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
  });
  (void)removal;
  return *folder;
}

// The input cut at newlines (the last piece may be empty).
inline std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace palvex::fuzz
