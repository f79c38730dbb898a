#include "PictureContainers.hpp"

#include <array>
#include <cstdint>
#include <functional>

namespace palvex::containers {

namespace {

unsigned byteAt(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
  return std::uint32_t{byteAt(bytes, at)} << 24 | byteAt(bytes, at + 1) << 16 | byteAt(bytes, at + 2) << 8 |
         byteAt(bytes, at + 3);
}

std::uint32_t littleEndian32(std::string_view bytes, std::size_t at) {
  return byteAt(bytes, at) | byteAt(bytes, at + 1) << 8 | byteAt(bytes, at + 2) << 16 |
         std::uint32_t{byteAt(bytes, at + 3)} << 24;
}

void appendBigEndian32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

void appendLittleEndian32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

// A little-endian TIFF structure with one directory of one entry: the
// orientation (tag 0x0112, SHORT).
std::string orientationOnlyExif(int orientation) {
  std::string tiff("II*\0\x08\0\0\0", 8);
  tiff += std::string("\x01\0", 2);                    // one entry
  tiff += std::string("\x12\x01\x03\0\x01\0\0\0", 8);  // orientation, SHORT, count 1
  tiff += static_cast<char>(orientation);
  tiff += std::string("\0\0\0", 3);    // value padded to four bytes
  tiff += std::string("\0\0\0\0", 4);  // no next directory
  return tiff;
}

bool hasOrientation(int orientation) { return orientation >= 2 && orientation <= 8; }

// --- JPEG

// A piece of a JPEG after its start marker, as the walk meets it.
struct JPEGPiece {
  unsigned marker = 0;       // kEntropyData for a run of entropy-coded data
  bool segment = false;      // a marker with a length and a payload
  std::string_view bytes;    // the whole piece, marker included
  std::string_view payload;  // a segment's payload
};
constexpr unsigned kEntropyData = 0x100;

// Walks the pieces after the start marker up to and with the end marker,
// handing each to `visit`; the entropy-coded data after a scan header runs to
// the next marker that is neither a stuffed 0xFF nor a restart marker. False
// when the bytes are no complete JPEG: no start marker, a segment that runs
// past the bytes, or bytes that end before the end marker.
bool walkJPEG(std::string_view bytes, const std::function<void(const JPEGPiece&)>& visit) {
  if (bytes.size() < 4 || byteAt(bytes, 0) != 0xFF || byteAt(bytes, 1) != 0xD8) return false;
  std::size_t at = 2;
  while (true) {
    if (at + 2 > bytes.size() || byteAt(bytes, at) != 0xFF) return false;
    // Fill bytes before a marker.
    while (at + 1 < bytes.size() && byteAt(bytes, at + 1) == 0xFF) ++at;
    if (at + 2 > bytes.size()) return false;
    const unsigned marker = byteAt(bytes, at + 1);
    if (marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      visit({marker, false, bytes.substr(at, 2), {}});
      if (marker == 0xD9) return true;
      at += 2;
      continue;
    }
    if (at + 4 > bytes.size()) return false;
    const std::size_t length = std::size_t{byteAt(bytes, at + 2)} << 8 | byteAt(bytes, at + 3);
    if (length < 2 || at + 2 + length > bytes.size()) return false;
    visit({marker, true, bytes.substr(at, 2 + length), bytes.substr(at + 4, length - 2)});
    at += 2 + length;
    if (marker != 0xDA) continue;
    const std::size_t start = at;
    while (true) {
      at = bytes.find('\xFF', at);
      if (at == std::string_view::npos || at + 1 >= bytes.size()) return false;
      const unsigned next = byteAt(bytes, at + 1);
      if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7) && next != 0xFF) break;
      ++at;
    }
    visit({kEntropyData, false, bytes.substr(start, at - start), {}});
  }
}

using SegmentFilter = std::function<bool(unsigned marker, std::string_view payload)>;

// The JPEG with the segments `keep` accepts (every other piece is kept) and
// `afterHeader` after the JFIF header, or after the start marker when there
// is none; nothing after the end marker is kept.
std::optional<std::string> rewriteJPEG(std::string_view bytes, const SegmentFilter& keep,
                                       const std::string& afterHeader) {
  std::string out(bytes.substr(0, 2));
  bool headerDone = afterHeader.empty();
  const bool whole = walkJPEG(bytes, [&](const JPEGPiece& piece) {
    if (!headerDone && piece.marker != 0xE0) {
      out += afterHeader;
      headerDone = true;
    }
    if (!piece.segment || keep(piece.marker, piece.payload)) out.append(piece.bytes);
    if (piece.marker == 0xE0 && !headerDone) {
      out += afterHeader;
      headerDone = true;
    }
  });
  if (!whole) return std::nullopt;
  return out;
}

bool startsWith(std::string_view payload, std::string_view prefix) {
  return payload.substr(0, prefix.size()) == prefix;
}

// --- PNG

constexpr std::string_view kPNGSignature("\x89PNG\r\n\x1a\n", 8);

std::uint32_t crc32(std::string_view data) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char byte : data) c = table[(c ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

bool keepsPNGChunk(std::string_view name) {
  // A critical chunk (upper-case first letter) is never left out.
  if (name[0] >= 'A' && name[0] <= 'Z') return true;
  for (const std::string_view looks :
       {"tRNS", "gAMA", "cHRM", "sRGB", "iCCP", "sBIT", "cICP", "mDCv", "cLLi", "pHYs", "acTL", "fcTL", "fdAT"}) {
    if (name == looks) return true;
  }
  return false;
}

// --- WebP

using ChunkFilter = std::function<bool(std::string_view name)>;

std::optional<std::string> rewriteWebP(std::string_view bytes, const ChunkFilter& keep, const std::string& appended) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WEBP") return std::nullopt;
  std::string out(bytes.substr(0, 12));
  std::size_t extendedHeader = std::string::npos;
  bool exif = false, xmp = false;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::size_t length = littleEndian32(bytes, at + 4);
    if (at + 8 + length > bytes.size()) return std::nullopt;
    const std::size_t end = std::min(at + 8 + length + (length & 1), bytes.size());
    const std::string_view name = bytes.substr(at, 4);
    if (keep(name)) {
      if (name == "VP8X") extendedHeader = out.size();
      exif = exif || name == "EXIF";
      xmp = xmp || name == "XMP ";
      out.append(bytes.substr(at, end - at));
    }
    at = end;
  }
  if (!appended.empty() && extendedHeader != std::string::npos) {
    out += appended;
    exif = true;
  }
  // The extended header announces EXIF (0x08) and XMP (0x04) with flags.
  if (extendedHeader != std::string::npos && extendedHeader + 8 < out.size()) {
    char& flags = out[extendedHeader + 8];
    flags = static_cast<char>((flags & ~0x0C) | (exif ? 0x08 : 0) | (xmp ? 0x04 : 0));
  }
  const auto size = static_cast<std::uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>(size >> (8 * i));
  return out;
}

}  // namespace

bool isCompleteJPEG(std::string_view bytes) {
  return walkJPEG(bytes, [](const JPEGPiece&) {});
}

std::optional<std::string> jpegWithoutMetadata(std::string_view bytes, int orientation) {
  std::string exif;
  if (hasOrientation(orientation)) {
    const std::string tiff = orientationOnlyExif(orientation);
    const std::size_t length = 2 + 6 + tiff.size();
    exif = std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) +
           std::string("Exif\0\0", 6) + tiff;
  }
  return rewriteJPEG(
      bytes,
      [](unsigned marker, std::string_view payload) {
        if (marker == 0xFE) return false;  // comment
        if (marker < 0xE0 || marker > 0xEF) return true;
        if (marker == 0xE0) return startsWith(payload, std::string_view("JFIF\0", 5));
        if (marker == 0xE2) return startsWith(payload, std::string_view("ICC_PROFILE\0", 12));
        if (marker == 0xEE) return startsWith(payload, "Adobe");
        return false;
      },
      exif);
}

std::optional<std::string> pngWithoutMetadata(std::string_view bytes, int orientation) {
  if (bytes.substr(0, kPNGSignature.size()) != kPNGSignature) return std::nullopt;
  std::string out(kPNGSignature);
  bool exifWritten = !hasOrientation(orientation);
  std::size_t at = kPNGSignature.size();
  while (at + 12 <= bytes.size()) {
    const std::size_t length = bigEndian32(bytes, at);
    if (length > bytes.size() - at - 12) return std::nullopt;
    const std::string_view name = bytes.substr(at + 4, 4);
    if (name == "IDAT" && !exifWritten) {
      const std::string chunk = "eXIf" + orientationOnlyExif(orientation);
      appendBigEndian32(out, static_cast<std::uint32_t>(chunk.size() - 4));
      out += chunk;
      appendBigEndian32(out, crc32(chunk));
      exifWritten = true;
    }
    if (keepsPNGChunk(name)) out.append(bytes.substr(at, 12 + length));
    at += 12 + length;
    if (name == "IEND") return out;
  }
  return std::nullopt;
}

std::optional<std::string> webpWithoutMetadata(std::string_view bytes, int orientation) {
  std::string exif;
  if (hasOrientation(orientation)) {
    const std::string tiff = orientationOnlyExif(orientation);
    exif = "EXIF";
    appendLittleEndian32(exif, static_cast<std::uint32_t>(tiff.size()));
    exif += tiff;  // an even length: no padding byte
  }
  return rewriteWebP(
      bytes, [](std::string_view name) { return name != "EXIF" && name != "XMP "; }, exif);
}

}  // namespace palvex::containers
