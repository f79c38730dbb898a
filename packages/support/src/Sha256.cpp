/*
 * Computes digests with OpenSSL and returns them as lowercase hex. Bytes can be pushed piece by
 * piece into a SHA-256 hasher that yields its result once, or a file can be digested under a
 * chosen algorithm. The file functions work alike: they hand a callback to the block reader, feed
 * each block to the digest context in order, and finish it after the last one. A failing OpenSSL
 * call surfaces as std::system_error.
 */
#include "palvex/support/Sha256.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "palvex/support/FileSystem.hpp"

namespace palvex {

namespace {

[[noreturn]] void throwDigestFailure() { throw std::system_error(std::make_error_code(std::errc::io_error), "digest"); }

std::string hex(const unsigned char* value, unsigned int length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  // The high four bits come first: 0x3C gives '3', then 'c'. Each byte takes two characters, so
  // leading zeros are kept.
  for (unsigned int i = 0; i < length; ++i) {
    text += kDigits[value[i] >> 4];
    text += kDigits[value[i] & 0x0f];
  }
  return text;
}

const EVP_MD* digestType(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::md5:
      return EVP_md5();
    case DigestAlgorithm::sha1:
      return EVP_sha1();
    case DigestAlgorithm::sha256:
      return EVP_sha256();
    case DigestAlgorithm::sha512:
      return EVP_sha512();
  }
  return EVP_sha256();
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  bool finished = false;
  // EVP_MD_CTX_free accepts null, so a failed allocation needs no special case.
  ~State() { EVP_MD_CTX_free(context); }
};

// state_ is already built when a step here fails, so the throw still frees the context.
Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) throwDigestFailure();
}

Sha256::~Sha256() = default;
// Moving leaves the source with a null state_; update and hexDigest test for that before they
// touch the context.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::byte> bytes) {
  if (!state_ || state_->finished) throw std::logic_error("Sha256::update after hexDigest");
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) throwDigestFailure();
}

void Sha256::update(std::string_view bytes) { update(std::as_bytes(std::span(bytes.data(), bytes.size()))); }

std::string Sha256::hexDigest() {
  if (!state_ || state_->finished) throw std::logic_error("Sha256::hexDigest called twice");
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context, value, &length) != 1) throwDigestFailure();
  // The context is not set up again after EVP_DigestFinal_ex, so later calls to update or
  // hexDigest throw std::logic_error.
  state_->finished = true;
  return hex(value, length);
}

std::string sha256File(const std::string& path, std::stop_token stop, const std::function<void(double)>& onProgress) {
  Sha256 hasher;
  readFileInBlocks(
      path, Sha256::fileBlockSize, std::move(stop), [&](std::span<const std::byte> block) { hasher.update(block); },
      onProgress);
  return hasher.hexDigest();
}

std::string sha512File(const std::string& path, std::stop_token stop) {
  return fileDigest(path, DigestAlgorithm::sha512, std::move(stop));
}

std::string fileDigest(const std::string& path, DigestAlgorithm algorithm, std::stop_token stop,
                       const std::function<void(double)>& onProgress) {
  // Allocated for this call alone; a caller with many files can reuse one buffer through the
  // overload below.
  FileBlockBuffer buffer(Sha256::fileBlockSize);
  return fileDigest(path, algorithm, buffer, std::move(stop), onProgress);
}

std::string fileDigest(const std::string& path, DigestAlgorithm algorithm, FileBlockBuffer& buffer,
                       std::stop_token stop, const std::function<void(double)>& onProgress) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), digestType(algorithm), nullptr) != 1) throwDigestFailure();
  readFileInBlocks(
      path, buffer, std::move(stop),
      [&](std::span<const std::byte> block) {
        if (EVP_DigestUpdate(context.get(), block.data(), block.size()) != 1) throwDigestFailure();
      },
      onProgress);
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), value, &length) != 1) throwDigestFailure();
  return hex(value, length);
}

}  // namespace palvex
