#include "CheckedStream.hpp"

#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

namespace palvex::archive {

namespace {

// Read and decode in blocks of this size: large enough that libarchive asks
// for a block rarely, small enough to stay in the processor's cache.
constexpr std::size_t kInputBlock = 128 * 1024;
constexpr std::size_t kOutputBlock = 128 * 1024;

constexpr unsigned char kGzipMagic[] = {0x1f, 0x8b};
constexpr unsigned char kBzip2Magic[] = {'B', 'Z', 'h'};
constexpr unsigned char kXzMagic[] = {0xfd, '7', 'z', 'X', 'Z', 0x00};
constexpr unsigned char kZstdMagic[] = {0x28, 0xb5, 0x2f, 0xfd};

template <std::size_t N>
bool startsWith(const unsigned char* bytes, std::size_t size, const unsigned char (&magic)[N]) {
  return size >= N && std::memcmp(bytes, magic, N) == 0;
}

[[noreturn]] void throwSystemError(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// One decoder per compression. decode() turns what it can of `in` into `out`,
// advancing both.
class Codec {
 public:
  enum class Result {
    progress,   // call again (with more input when all was taken)
    memberEnd,  // a gzip member or bzip2 stream ended whole; another may follow
    end,        // the whole stream ended whole
    damaged,
  };
  virtual ~Codec() = default;
  virtual Result decode(const unsigned char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft,
                        bool inputEnded) = 0;
  // Starts the next gzip member or bzip2 stream.
  virtual void restart() {}
  // Whether the bytes at the start of `in` begin another member.
  virtual bool beginsMember(const unsigned char* /*in*/, std::size_t /*size*/) const { return false; }
  // Whether what follows the last member may hold zero bytes alone; when
  // not, anything at all may follow it.
  virtual bool onlyZerosAfterMembers() const { return false; }
  // Whether, at the end of the input, the stream stands complete.
  virtual bool completeAtEnd() const { return false; }
};

class GzipCodec final : public Codec {
 public:
  GzipCodec() {
    // 16 + 15: a gzip wrapper only, whose CRC-32 and length zlib checks.
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~GzipCodec() override { inflateEnd(&stream_); }

  Result decode(const unsigned char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft, bool) override {
    stream_.next_in = const_cast<Bytef*>(in);
    stream_.avail_in = static_cast<uInt>(std::min<std::size_t>(inLeft, UINT_MAX));
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(outLeft, UINT_MAX));
    const uInt inBefore = stream_.avail_in;
    const uInt outBefore = stream_.avail_out;
    const int status = inflate(&stream_, Z_NO_FLUSH);
    in += inBefore - stream_.avail_in;
    inLeft -= inBefore - stream_.avail_in;
    out += outBefore - stream_.avail_out;
    outLeft -= outBefore - stream_.avail_out;
    switch (status) {
      case Z_OK:
      case Z_BUF_ERROR:  // no progress without more input: the caller gives it or sees the end
        return Result::progress;
      case Z_STREAM_END:
        return Result::memberEnd;
      case Z_MEM_ERROR:
        throw std::bad_alloc();
      default:  // Z_DATA_ERROR (a bad code, a CRC-32 or length that does not match), Z_NEED_DICT
        return Result::damaged;
    }
  }
  void restart() override {
    if (inflateReset(&stream_) != Z_OK) throw std::bad_alloc();
  }
  bool beginsMember(const unsigned char* in, std::size_t size) const override {
    return startsWith(in, size, kGzipMagic);
  }
  // What follows a member is another member or the zeros a tape block or a
  // tool pads with. Anything else is a member whose header was damaged (its
  // magic bytes, for one): taking it for padding would unpack the members
  // before it as if they were the whole archive.
  bool onlyZerosAfterMembers() const override { return true; }

 private:
  z_stream stream_{};
};

class Bzip2Codec final : public Codec {
 public:
  Bzip2Codec() {
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) throw std::bad_alloc();
  }
  ~Bzip2Codec() override { BZ2_bzDecompressEnd(&stream_); }

  Result decode(const unsigned char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft, bool) override {
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    stream_.avail_in = static_cast<unsigned>(std::min<std::size_t>(inLeft, UINT_MAX));
    stream_.next_out = out;
    stream_.avail_out = static_cast<unsigned>(std::min<std::size_t>(outLeft, UINT_MAX));
    const unsigned inBefore = stream_.avail_in;
    const unsigned outBefore = stream_.avail_out;
    const int status = BZ2_bzDecompress(&stream_);
    in += inBefore - stream_.avail_in;
    inLeft -= inBefore - stream_.avail_in;
    out += outBefore - stream_.avail_out;
    outLeft -= outBefore - stream_.avail_out;
    switch (status) {
      case BZ_OK:
        return Result::progress;
      case BZ_STREAM_END:
        return Result::memberEnd;
      case BZ_MEM_ERROR:
        throw std::bad_alloc();
      default:  // BZ_DATA_ERROR (a block or stream CRC), BZ_DATA_ERROR_MAGIC
        return Result::damaged;
    }
  }
  void restart() override {
    BZ2_bzDecompressEnd(&stream_);
    stream_ = {};
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) throw std::bad_alloc();
  }
  // Parallel compressors write one bzip2 stream after another.
  bool beginsMember(const unsigned char* in, std::size_t size) const override {
    return startsWith(in, size, kBzip2Magic);
  }

 private:
  bz_stream stream_{};
};

class XzCodec final : public Codec {
 public:
  XzCodec() {
    // Concatenated streams and their padding, as the xz program reads them.
    if (lzma_stream_decoder(&stream_, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) throw std::bad_alloc();
  }
  ~XzCodec() override { lzma_end(&stream_); }

  Result decode(const unsigned char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft,
                bool inputEnded) override {
    stream_.next_in = in;
    stream_.avail_in = inLeft;
    stream_.next_out = reinterpret_cast<uint8_t*>(out);
    stream_.avail_out = outLeft;
    const lzma_ret status = lzma_code(&stream_, inputEnded ? LZMA_FINISH : LZMA_RUN);
    in += inLeft - stream_.avail_in;
    out += outLeft - stream_.avail_out;
    inLeft = stream_.avail_in;
    outLeft = stream_.avail_out;
    switch (status) {
      case LZMA_OK:
      case LZMA_BUF_ERROR:  // no progress: more input, or at its end a cut-off stream
        return Result::progress;
      case LZMA_STREAM_END:
        return Result::end;
      case LZMA_MEM_ERROR:
        throw std::bad_alloc();
      default:  // LZMA_DATA_ERROR (a check, the index), LZMA_FORMAT_ERROR, LZMA_OPTIONS_ERROR
        return Result::damaged;
    }
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

class ZstdCodec final : public Codec {
 public:
  ZstdCodec() : stream_(ZSTD_createDStream()) {
    if (!stream_) throw std::bad_alloc();
  }
  ~ZstdCodec() override { ZSTD_freeDStream(stream_); }

  Result decode(const unsigned char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft, bool) override {
    ZSTD_inBuffer input{in, inLeft, 0};
    ZSTD_outBuffer output{out, outLeft, 0};
    const std::size_t hint = ZSTD_decompressStream(stream_, &output, &input);
    in += input.pos;
    inLeft -= input.pos;
    out += output.pos;
    outLeft -= output.pos;
    if (ZSTD_isError(hint)) {
      if (ZSTD_getErrorCode(hint) == ZSTD_error_memory_allocation) throw std::bad_alloc();
      return Result::damaged;  // a frame checksum that does not match, corrupt data, an unknown frame
    }
    // 0: a frame ended whole; the stream reads the next one by itself. A
    // call that had nothing to do says nothing about the frame.
    if (input.pos > 0 || output.pos > 0) frameOpen_ = hint != 0;
    return Result::progress;
  }
  bool completeAtEnd() const override { return !frameOpen_; }

 private:
  ZSTD_DStream* stream_;
  bool frameOpen_ = true;
};

std::unique_ptr<Codec> makeCodec(Compression compression) {
  switch (compression) {
    case Compression::gzip:
      return std::make_unique<GzipCodec>();
    case Compression::bzip2:
      return std::make_unique<Bzip2Codec>();
    case Compression::xz:
      return std::make_unique<XzCodec>();
    case Compression::zstd:
      return std::make_unique<ZstdCodec>();
    case Compression::none:
      break;
  }
  throw std::invalid_argument("no compression to undo");
}

}  // namespace

Compression compressionOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Compression::none;
  unsigned char head[8] = {};
  ssize_t count = 0;
  do {
    count = ::read(fd, head, sizeof head);
  } while (count < 0 && errno == EINTR);
  ::close(fd);
  const auto size = static_cast<std::size_t>(std::max<ssize_t>(count, 0));
  if (startsWith(head, size, kGzipMagic)) return Compression::gzip;
  if (startsWith(head, size, kBzip2Magic)) return Compression::bzip2;
  if (startsWith(head, size, kXzMagic)) return Compression::xz;
  if (startsWith(head, size, kZstdMagic)) return Compression::zstd;
  return Compression::none;
}

struct CheckedStream::Decoder {
  int fd = -1;
  std::unique_ptr<Codec> codec;
  std::vector<unsigned char> input = std::vector<unsigned char>(kInputBlock);
  std::vector<char> output = std::vector<char>(kOutputBlock);
  const unsigned char* next = nullptr;  // the input not yet decoded
  std::size_t left = 0;
  bool inputEnded = false;
  bool ended = false;
  Problem problem = Problem::none;
  std::uint64_t produced = 0;

  ~Decoder() {
    if (fd >= 0) ::close(fd);
  }

  // Makes at least `want` bytes of input ready, fewer only at the end of
  // the file; what is left of the last block moves to the front.
  void ensure(std::size_t want) {
    if (left >= want || inputEnded) return;
    if (left > 0) std::memmove(input.data(), next, left);
    next = input.data();
    while (left < want && !inputEnded) {
      ssize_t count = 0;
      do {
        count = ::read(fd, input.data() + left, input.size() - left);
      } while (count < 0 && errno == EINTR);
      if (count < 0) throwSystemError("read");
      left += static_cast<std::size_t>(count);
      inputEnded = count == 0;
    }
  }

  // Reads the rest of the file; whether it holds zero bytes alone.
  bool onlyZerosLeft() {
    for (;;) {
      ensure(1);
      if (left == 0) return true;
      if (std::any_of(next, next + left, [](unsigned char byte) { return byte != 0; })) return false;
      next += left;
      left = 0;
    }
  }

  // Fills the output block with what the stream gives next; empty at its
  // end or at a problem.
  std::span<const char> decode() {
    if (ended || problem != Problem::none) return {};
    char* out = output.data();
    std::size_t outLeft = output.size();
    while (outLeft > 0) {
      ensure(1);
      const std::size_t inBefore = left;
      const std::size_t outBefore = outLeft;
      const Codec::Result result = codec->decode(next, left, out, outLeft, inputEnded);
      if (result == Codec::Result::damaged) {
        problem = Problem::damaged;
        break;
      }
      if (result == Codec::Result::end) {
        ended = true;
        break;
      }
      if (result == Codec::Result::memberEnd) {
        // Three bytes tell a bzip2 stream, two a gzip member; they may
        // straddle two blocks of the file.
        ensure(3);
        if (codec->beginsMember(next, left)) {
          codec->restart();
          continue;
        }
        if (codec->onlyZerosAfterMembers() && !onlyZerosLeft()) {
          problem = Problem::damaged;
        } else {
          ended = true;
        }
        break;
      }
      if (left == inBefore && outLeft == outBefore && left > 0) {
        // Input that a decoder neither takes nor turns into output.
        problem = Problem::damaged;
        break;
      }
      if (left == inBefore && outLeft == outBefore && inputEnded) {
        // Nothing more comes: whole only where the codec says so.
        if (codec->completeAtEnd()) {
          ended = true;
        } else {
          problem = Problem::truncated;
        }
        break;
      }
    }
    const std::size_t size = output.size() - outLeft;
    produced += size;
    return {output.data(), size};
  }
};

CheckedStream::CheckedStream(const std::string& path, Compression compression) : decoder_(std::make_unique<Decoder>()) {
  decoder_->codec = makeCodec(compression);
  decoder_->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (decoder_->fd < 0) throwSystemError("open");
  ::posix_fadvise(decoder_->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

CheckedStream::~CheckedStream() = default;

std::span<const char> CheckedStream::read() {
  // A block that ends in a problem still hands out what came before it; the
  // next call returns nothing.
  return decoder_->decode();
}

CheckedStream::Problem CheckedStream::problem() const { return decoder_->problem; }

std::uint64_t CheckedStream::produced() const { return decoder_->produced; }

}  // namespace palvex::archive
