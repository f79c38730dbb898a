#pragma once

// The outer compression of a compressed archive (a ".tar.gz", ".tar.xz", ...),
// undone here rather than by libarchive, so that the check the compressor
// wrote is verified: gzip's CRC-32 and length after every member, bzip2's
// block and stream CRCs, xz's block checks, index and footer, zstd's frame
// checksum where the frame has one. libarchive stops reading at the tar's
// end marker and never reaches those checks, so a stream damaged on the way
// would unpack as if whole. After a whole gzip member only another member
// or zero padding may follow; anything else is damage. Internal to the
// archive service.
//
// One stream per extraction, used on one thread. libarchive reads the
// decompressed bytes through read(); once it is done, the extraction reads
// on to the end of the stream and asks problem() whether it was whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace palvex::archive {

// What the first bytes of a file say it is compressed with.
enum class Compression { none, gzip, bzip2, xz, zstd };

// The compression of the file at `path`, from its first bytes; none when it
// cannot be read or is none of the four.
Compression compressionOf(const std::string& path);

class CheckedStream {
 public:
  enum class Problem {
    none,
    damaged,    // the data does not decode, or fails its check
    truncated,  // the file ends inside the stream
  };

  // Opens the file at `path`, compressed with `compression` (not none).
  // Throws std::system_error when it cannot be opened, std::bad_alloc.
  CheckedStream(const std::string& path, Compression compression);
  ~CheckedStream();
  CheckedStream(const CheckedStream&) = delete;
  CheckedStream& operator=(const CheckedStream&) = delete;

  // The next decompressed bytes, valid until the next call; empty at the end
  // of the stream, and from the first problem on (problem() says which).
  // Throws std::system_error when the file cannot be read.
  std::span<const char> read();

  Problem problem() const;
  // Decompressed bytes handed out so far.
  std::uint64_t produced() const;

 private:
  struct Decoder;
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace palvex::archive
