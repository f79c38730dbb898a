#include "palvex/support/Sha256.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "palvex/support/Cancellation.hpp"

namespace palvex {

namespace {

[[noreturn]] void throwDigestFailure() { throw std::system_error(std::make_error_code(std::errc::io_error), "digest"); }

class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);  // a failing close loses nothing: the file was only read
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  bool finished = false;
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) throwDigestFailure();
}

Sha256::~Sha256() = default;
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
  state_->finished = true;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    text += kDigits[value[i] >> 4];
    text += kDigits[value[i] & 0x0f];
  }
  return text;
}

std::string sha256File(const std::string& path, std::stop_token stop, const std::function<void(double)>& onProgress) {
  const OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) throw std::system_error(errno, std::generic_category(), "open");
  struct stat info;
  if (::fstat(file.get(), &info) != 0) throw std::system_error(errno, std::generic_category(), "stat");
  if (S_ISDIR(info.st_mode)) throw std::system_error(EISDIR, std::generic_category(), "read");
  const auto expected = S_ISREG(info.st_mode) ? static_cast<double>(info.st_size) : 0.0;
  // The whole file is read once from start to end.
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  Sha256 hasher;
  std::vector<std::byte> block(Sha256::fileBlockSize);
  double done = 0;
  for (;;) {
    checkCancellation(stop);
    // Fill the block as far as the file allows, so that every block but the
    // last is whole even where reads come back short (pipes, FUSE).
    std::size_t filled = 0;
    while (filled < block.size()) {
      const ssize_t count = ::read(file.get(), block.data() + filled, block.size() - filled);
      if (count < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "read");
      }
      if (count == 0) break;
      filled += static_cast<std::size_t>(count);
    }
    if (filled == 0) break;
    hasher.update(std::span<const std::byte>(block.data(), filled));
    done += static_cast<double>(filled);
    if (onProgress && expected > 0) onProgress(std::min(1.0, done / expected));
    if (filled < block.size()) break;
  }
  return hasher.hexDigest();
}

}  // namespace palvex
