#pragma once

// What went wrong in a tool manager operation, as a value the caller words
// with description(). Cases with a payload carry it; two errors are equal
// when case and payload are equal.

#include <cstdint>
#include <string>
#include <variant>

#include "palvex/core/catalogue/ExternalTool.hpp"

namespace palvex {

class ExternalToolError {
 public:
  enum class Kind {
    noDownload,            // tool: no verified download, payload or formula
    downloadFailed,        // HTTP status outside 200...299
    extractionFailed,      // text: why unpacking failed
    executableMissing,     // path text the archive lacked
    notExecutable,         // file name of a chosen file that cannot be run
    notInstalledByPalvex,  // tool: no receipt, so not ours to remove
    homebrewFailed,        // text: why
    pathNotUTF8,           // file name (shown with invalid bytes replaced): cannot be stored
    checksumMismatch,
    homebrewMissing,
  };

  static ExternalToolError noDownload(ExternalToolID tool) { return {Kind::noDownload, tool}; }
  static ExternalToolError downloadFailed(std::int64_t status) { return {Kind::downloadFailed, status}; }
  static ExternalToolError extractionFailed(std::string text) { return {Kind::extractionFailed, std::move(text)}; }
  static ExternalToolError executableMissing(std::string path) { return {Kind::executableMissing, std::move(path)}; }
  static ExternalToolError notExecutable(std::string name) { return {Kind::notExecutable, std::move(name)}; }
  static ExternalToolError notInstalledByPalvex(ExternalToolID tool) { return {Kind::notInstalledByPalvex, tool}; }
  static ExternalToolError homebrewFailed(std::string text) { return {Kind::homebrewFailed, std::move(text)}; }
  static ExternalToolError pathNotUTF8(std::string name) { return {Kind::pathNotUTF8, std::move(name)}; }
  static ExternalToolError checksumMismatch() { return {Kind::checksumMismatch, std::monostate{}}; }
  static ExternalToolError homebrewMissing() { return {Kind::homebrewMissing, std::monostate{}}; }

  Kind kind() const { return kind_; }
  // The user-visible sentence, from the "tools.error.*" texts.
  std::string description() const;

  bool operator==(const ExternalToolError&) const = default;

 private:
  using Payload = std::variant<std::monostate, ExternalToolID, std::int64_t, std::string>;
  ExternalToolError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  Payload payload_;
};

}  // namespace palvex
