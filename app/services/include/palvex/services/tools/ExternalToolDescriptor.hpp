#pragma once

// What we know about one outside command-line tool: its name and homepage,
// how to ask it for its version, how a package manager installs it, and the
// release archives and extra files we can fetch for it ourselves. Plain
// immutable values; the built-in set is in ExternalToolCatalog.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/core/catalogue/ExternalTool.hpp"

namespace palvex {

// The processor an archive's executable runs on. `universal` marks an archive
// that runs on every architecture we build for.
enum class ToolArchitecture { arm64, x86_64, universal };

// The architecture this program was compiled for (never universal).
ToolArchitecture currentToolArchitecture();
std::string_view rawValue(ToolArchitecture architecture);
// Exact, case-sensitive; no value for any other text ("aarch64" included).
std::optional<ToolArchitecture> toolArchitectureFromRawValue(std::string_view text);

// Archive formats. The raw values are names, not file extensions ("tarGz").
enum class ToolArchiveKind { tarGz, tarBz2, tarXz, zip };

std::string_view rawValue(ToolArchiveKind kind);
std::optional<ToolArchiveKind> toolArchiveKindFromRawValue(std::string_view text);

// One release archive we can install a tool from.
struct ToolDownload {
  ToolArchitecture architecture = ToolArchitecture::universal;
  std::string version;  // names the install's version folder
  std::string url;      // https address of the archive
  std::string sha256;   // the archive's digest, 64 lower-case hex digits
  ToolArchiveKind kind = ToolArchiveKind::tarGz;
  std::string executablePath;             // "/"-separated, relative to the unpacked root
  std::vector<std::string> payloadPaths;  // further files or folders installed beside it

  bool operator==(const ToolDownload&) const = default;
};

// A file a tool needs that is fetched on its own (a speech model). Name,
// version and size are always known, so a missing file can be noticed and
// shown; the address and digest are present only once someone has fetched
// the file and verified its digest, and without them it cannot be installed.
struct ToolPayload {
  std::string name;  // the file name in the tool's payload folder; its identity
  std::string version;
  std::optional<std::string> url;     // https address
  std::optional<std::string> sha256;  // 64 lower-case hex digits
  std::int64_t size = 0;              // bytes

  bool operator==(const ToolPayload&) const = default;
};

struct ExternalToolDescriptor {
  ExternalToolID id = ExternalToolID::ffmpeg;
  std::string name;     // display name
  std::string website;  // the project's https homepage
  std::string license;
  std::optional<std::string> homebrewFormula;
  // The Debian package that ships the tool's executable under the same name;
  // none when Debian has no such package.
  std::optional<std::string> debianPackage;
  // Arguments that make the tool print its version; empty: never probed.
  std::vector<std::string> versionArguments;
  std::vector<ToolDownload> downloads;  // at most one per architecture
  std::vector<ToolPayload> payloads;

  std::string_view executableName() const { return palvex::executableName(id); }
  // "brew install <formula>"; none without a formula.
  std::optional<std::string> homebrewCommand() const;
  // "sudo apt install <package>"; none without a Debian package.
  std::optional<std::string> aptCommand() const;
  // The first entry for exactly this architecture, else the first universal
  // entry, else none.
  std::optional<ToolDownload> download(ToolArchitecture architecture) const;
  // download(currentToolArchitecture()) gives an entry.
  bool isDownloadable() const;

  bool operator==(const ExternalToolDescriptor&) const = default;
};

}  // namespace palvex
