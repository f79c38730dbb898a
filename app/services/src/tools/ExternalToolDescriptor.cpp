/*
 * Turns a tool's catalogue entry into what a caller can act on: shell commands to show the user,
 * or the archive that fits a processor. The enum names at the top convert in both directions
 * through two tables. An empty optional means the entry offers nothing of that kind, so callers
 * test the result instead of catching an error.
 */
#include "palvex/services/tools/ExternalToolDescriptor.hpp"

#include <array>

namespace palvex {

namespace {

// Indexed by the enum's numeric value in both directions, so the order here must follow the enum's
// declaration; a swapped pair would silently pick the wrong architecture.
constexpr std::array<std::string_view, 3> kArchitectureNames = {"arm64", "x86_64", "universal"};
constexpr std::array<std::string_view, 4> kArchiveKindNames = {"tarGz", "tarBz2", "tarXz", "zip"};

}  // namespace

ToolArchitecture currentToolArchitecture() {
#if defined(__aarch64__)
  return ToolArchitecture::arm64;
#else
  return ToolArchitecture::x86_64;
#endif
}

std::string_view rawValue(ToolArchitecture architecture) {
  return kArchitectureNames[static_cast<std::size_t>(architecture)];
}

// The match is exact and case-sensitive: "arm64" is found, "ARM64" gives nullopt.
std::optional<ToolArchitecture> toolArchitectureFromRawValue(std::string_view text) {
  for (std::size_t i = 0; i < kArchitectureNames.size(); ++i)
    if (kArchitectureNames[i] == text) return static_cast<ToolArchitecture>(i);
  return std::nullopt;
}

std::string_view rawValue(ToolArchiveKind kind) { return kArchiveKindNames[static_cast<std::size_t>(kind)]; }

std::optional<ToolArchiveKind> toolArchiveKindFromRawValue(std::string_view text) {
  for (std::size_t i = 0; i < kArchiveKindNames.size(); ++i)
    if (kArchiveKindNames[i] == text) return static_cast<ToolArchiveKind>(i);
  return std::nullopt;
}

std::optional<std::string> ExternalToolDescriptor::homebrewCommand() const {
  if (!homebrewFormula) return std::nullopt;
  return "brew install " + *homebrewFormula;
}

std::optional<std::string> ExternalToolDescriptor::aptCommand() const {
  if (!debianPackage) return std::nullopt;
  return "sudo apt install " + *debianPackage;
}

std::optional<std::string> ExternalToolDescriptor::runtimeCommand() const {
  if (runtimePackages.empty()) return std::nullopt;
  // Each package brings its own leading space, so {"a", "b"} gives "sudo apt install a b".
  std::string command = "sudo apt install";
  for (const std::string& package : runtimePackages) command += " " + package;
  return command;
}

std::optional<ToolDownload> ExternalToolDescriptor::download(ToolArchitecture architecture) const {
  // An entry for exactly this architecture wins over a universal one wherever
  // it stands in the list.
  for (const ToolDownload& entry : downloads)
    if (entry.architecture == architecture) return entry;
  // Reached only after the whole list lacks an exact match, hence a second pass.
  for (const ToolDownload& entry : downloads)
    if (entry.architecture == ToolArchitecture::universal) return entry;
  return std::nullopt;
}

bool ExternalToolDescriptor::isDownloadable() const { return download(currentToolArchitecture()).has_value(); }

}  // namespace palvex
