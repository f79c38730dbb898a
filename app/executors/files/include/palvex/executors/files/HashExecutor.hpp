#pragma once

// Checksums of the selected files ("file.hash"): MD5, SHA-1 or SHA-256, named
// by the request's option. Each file is read in 1 MiB blocks, so memory stays
// bounded whatever its size. The digests go to the clipboard at once and are
// then shown in the result panel together with the files that could not be
// read; the panel is the only report (no notice). Two requests at a time.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class FileBlockBuffer;

class HashExecutor final : public ActionExecutor {
 public:
  enum class Algorithm { md5, sha1, sha256 };

  // The option texts "md5", "sha1", "sha256".
  static std::string_view rawValue(Algorithm algorithm);
  // Exactly one of the option texts (case-sensitive), else none.
  static std::optional<Algorithm> algorithm(std::string_view rawValue);
  // "MD5", "SHA-1", "SHA-256".
  static std::string_view title(Algorithm algorithm);

  // The size of the blocks a file is read in.
  static constexpr std::size_t blockSize = 1 << 20;

  explicit HashExecutor(ActionID actionID) : actionID_(std::move(actionID)) {}

  ActionID actionID() const override { return actionID_; }
  int maxConcurrency() const override { return 2; }

  // No input throws ExecutionError::noInput(); an option other than the three
  // texts (or no option) throws unsupportedAction with this executor's
  // identifier before any file is read. Each input in order: a stop throws
  // CancellationError (also between blocks of a file); a file that cannot be
  // read becomes a failure with the system's reason. The lines are the digest
  // alone for one input, else "<name>: <digest>"; they are written to the
  // clipboard (when any succeeded) and presented with one "<name>: <reason>"
  // line per failure under the title "hash.result.title %@". Reports the
  // fraction read of the current file and the inputs done.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

  // The lower-case hexadecimal digest of the file at `path` (links followed),
  // read in blocks of blockSize. `onProgress`, when given, receives the
  // fraction read so far (0 to 1) after each block. Throws std::system_error
  // when the file cannot be opened or read (a folder fails with EISDIR), and
  // CancellationError when `stop` is requested between two blocks. The file
  // is closed on every path.
  static std::string digest(const std::string& path, Algorithm algorithm, std::stop_token stop = {},
                            const std::function<void(double)>& onProgress = {});
  // The same, read into `buffer` (a buffer of blockSize that a loop over
  // many files keeps for all of them).
  static std::string digest(const std::string& path, Algorithm algorithm, FileBlockBuffer& buffer,
                            std::stop_token stop = {}, const std::function<void(double)>& onProgress = {});

 private:
  ActionID actionID_;
};

}  // namespace palvex
