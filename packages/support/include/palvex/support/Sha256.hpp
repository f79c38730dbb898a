#pragma once

// SHA-256 over data that arrives in pieces (a download, a large file), so the
// whole never has to be held in memory. Backed by OpenSSL's EVP interface.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace palvex {

class FileBlockBuffer;

// An incremental SHA-256 hasher: feed it with update(), read the result with
// hexDigest() (64 lower-case hexadecimal digits). hexDigest() ends the
// computation; update() after it throws std::logic_error.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::byte> bytes);
  void update(std::string_view bytes);
  std::string hexDigest();

  // How much sha256File reads at a time.
  static constexpr std::size_t fileBlockSize = 1 << 20;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The SHA-256 of the file at `path`, read once from start to end in blocks of
// Sha256::fileBlockSize. Checks `stop` before each block (CancellationError).
// `onProgress`, when set, receives the fraction read so far after each block
// of a regular file with a non-zero size. Throws std::system_error when the
// file cannot be opened or read (EISDIR for a folder).
std::string sha256File(const std::string& path, std::stop_token stop = {},
                       const std::function<void(double)>& onProgress = {});

// The SHA-512 of the file (128 lower-case hexadecimal digits), read the same
// way; for the few archives whose SHA-256 alone is not pinned well enough.
std::string sha512File(const std::string& path, std::stop_token stop = {});

// The digests a file can be checked with; MD5 and SHA-1 only for showing the
// user a file's checksum, never to trust a download.
enum class DigestAlgorithm { md5, sha1, sha256, sha512 };

// The digest of the file at `path` in lower-case hexadecimal, read as
// sha256File reads (the same blocks, cancellation, progress and errors).
std::string fileDigest(const std::string& path, DigestAlgorithm algorithm, std::stop_token stop = {},
                       const std::function<void(double)>& onProgress = {});

// The same, read into `buffer` (whose block size is used): for a loop over
// many files, which keeps one buffer for all of them.
std::string fileDigest(const std::string& path, DigestAlgorithm algorithm, FileBlockBuffer& buffer,
                       std::stop_token stop = {}, const std::function<void(double)>& onProgress = {});

}  // namespace palvex
