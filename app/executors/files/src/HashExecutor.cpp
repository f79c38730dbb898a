#include "palvex/executors/files/HashExecutor.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Sha256.hpp"

namespace palvex {

namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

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

const EVP_MD* digestType(HashExecutor::Algorithm algorithm) {
  switch (algorithm) {
    case HashExecutor::Algorithm::md5:
      return EVP_md5();
    case HashExecutor::Algorithm::sha1:
      return EVP_sha1();
    case HashExecutor::Algorithm::sha256:
      return EVP_sha256();
  }
  return EVP_sha256();
}

[[noreturn]] void throwDigestFailure() { throw std::system_error(std::make_error_code(std::errc::io_error), "digest"); }

std::string hex(const unsigned char* bytes, unsigned int count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (unsigned int i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0f];
  }
  return text;
}

// The reason shown for a file that could not be hashed: the system's text
// alone ("Permission denied"), without the operation.
std::string reason(const std::exception& error) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return system->code().message();
  return error.what();
}

}  // namespace

std::string_view HashExecutor::rawValue(Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::md5:
      return "md5";
    case Algorithm::sha1:
      return "sha1";
    case Algorithm::sha256:
      return "sha256";
  }
  return "sha256";
}

std::optional<HashExecutor::Algorithm> HashExecutor::algorithm(std::string_view text) {
  for (Algorithm candidate : {Algorithm::md5, Algorithm::sha1, Algorithm::sha256}) {
    if (rawValue(candidate) == text) return candidate;
  }
  return std::nullopt;
}

std::string_view HashExecutor::title(Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::md5:
      return "MD5";
    case Algorithm::sha1:
      return "SHA-1";
    case Algorithm::sha256:
      return "SHA-256";
  }
  return "SHA-256";
}

std::string HashExecutor::digest(const std::string& path, Algorithm algorithm, std::stop_token stop,
                                 const std::function<void(double)>& onProgress) {
  // SHA-256 is the shared helper, which reads files the same way as the loop
  // below; MD5 and SHA-1 are needed here alone.
  static_assert(Sha256::fileBlockSize == blockSize);
  if (algorithm == Algorithm::sha256) return sha256File(path, std::move(stop), onProgress);

  const OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) throw std::system_error(errno, std::generic_category(), "open");
  struct stat info;
  if (::fstat(file.get(), &info) != 0) throw std::system_error(errno, std::generic_category(), "stat");
  if (S_ISDIR(info.st_mode)) throw std::system_error(EISDIR, std::generic_category(), "read");
  const auto expected = S_ISREG(info.st_mode) ? static_cast<double>(info.st_size) : 0.0;
  // The whole file is read once from start to end.
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), digestType(algorithm), nullptr) != 1) throwDigestFailure();

  std::vector<unsigned char> block(blockSize);
  double done = 0;
  for (;;) {
    checkCancellation(stop);
    // Fill the block as far as the file allows, so that every block but the
    // last is a whole MiB even where reads come back short (pipes, FUSE).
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
    if (EVP_DigestUpdate(context.get(), block.data(), filled) != 1) throwDigestFailure();
    done += static_cast<double>(filled);
    if (onProgress && expected > 0) onProgress(std::min(1.0, done / expected));
    if (filled < block.size()) break;
  }

  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), value, &length) != 1) throwDigestFailure();
  return hex(value, length);
}

ActionOutcome HashExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                    std::stop_token stop) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  const std::string* option = request.parameter ? request.parameter->asOption() : nullptr;
  const std::optional<Algorithm> chosen = option ? algorithm(*option) : std::nullopt;
  if (!chosen) throw ExecutionError::unsupportedAction(actionID_);

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  std::vector<std::string> lines;
  const auto total = static_cast<std::int64_t>(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    checkCancellation(stop);
    const FileURL& input = inputs[i];
    // Whole percents only: a large file would otherwise post a thousand
    // updates to the main thread.
    int reported = -1;
    const auto onProgress = [&](double fraction) {
      const int percent = static_cast<int>(fraction * 100);
      if (percent == reported) return;
      reported = percent;
      context.reportItemProgress(fraction);
    };
    try {
      const std::string value = digest(input.path(), *chosen, stop, onProgress);
      lines.push_back(inputs.size() == 1 ? value : input.lastPathComponent() + ": " + value);
      outcome.result.succeeded.push_back(input);
    } catch (const CancellationError&) {
      throw;
    } catch (const std::exception& error) {
      outcome.result.failures.push_back(ActionFailure{input, reason(error)});
    }
    context.reportProgress(static_cast<std::int64_t>(i) + 1, total);
  }

  std::optional<std::string> copyText;
  if (!lines.empty()) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) text += '\n';
      text += lines[i];
    }
    if (context.pasteboard) context.pasteboard->write(text);
    copyText = std::move(text);
  }
  for (const ActionFailure& failure : outcome.result.failures) {
    lines.push_back((failure.url ? failure.url->lastPathComponent() : std::string("?")) + ": " + failure.reason);
  }
  if (context.panels) {
    context.panels->presentResult(L10n::format("hash.result.title %@", std::string(title(*chosen))), lines, copyText,
                                  std::nullopt, stop);
  }
  return outcome;
}

}  // namespace palvex
