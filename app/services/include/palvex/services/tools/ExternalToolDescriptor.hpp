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
  std::string executablePath;  // "/"-separated, relative to the unpacked root
  // Further files or folders installed beside it, each under its last path
  // component. A last component with "*" or "?" stands for every item of
  // that folder whose name matches it (at least one must), so that shared
  // libraries with versioned names can be taken whatever their number.
  std::vector<std::string> payloadPaths;
  // A second digest of the archive (128 lower-case hex digits), for an
  // archive whose SHA-256 has a single source; both must match.
  std::optional<std::string> sha512;

  bool operator==(const ToolDownload&) const = default;
};

// What a payload is to its tool. A required payload is kept in the tool's
// payload folder and the tool counts as incomplete without it; an extra is a
// model the user may choose instead, kept in the tool's models folder where
// the model list finds it, and never counted as missing.
enum class ToolPayloadKind { required, extra };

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
  ToolPayloadKind kind = ToolPayloadKind::required;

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
  // Debian packages a downloaded copy needs at run time (the Vulkan loader
  // and a driver, the OpenMP library), in the order the install line names
  // them; empty when it needs nothing beyond the base system.
  std::vector<std::string> runtimePackages;
  std::vector<ToolDownload> downloads;  // at most one per architecture
  std::vector<ToolPayload> payloads;

  std::string_view executableName() const { return palvex::executableName(id); }
  // "brew install <formula>"; none without a formula.
  std::optional<std::string> homebrewCommand() const;
  // "sudo apt install <package>"; none without a Debian package.
  std::optional<std::string> aptCommand() const;
  // "sudo apt install <package> ..." for the run-time packages; none
  // without any.
  std::optional<std::string> runtimeCommand() const;
  // The first entry for exactly this architecture, else the first universal
  // entry, else none.
  std::optional<ToolDownload> download(ToolArchitecture architecture) const;
  // download(currentToolArchitecture()) gives an entry.
  bool isDownloadable() const;

  bool operator==(const ExternalToolDescriptor&) const = default;
};

}  // namespace palvex
