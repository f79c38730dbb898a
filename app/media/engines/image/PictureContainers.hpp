#pragma once

// The containers of JPEG, PNG and WebP files as lists of blocks (JPEG marker
// segments, PNG chunks, RIFF chunks), so that metadata can be taken out or
// put in without decoding a single pixel: every block that is kept is copied
// byte for byte. Pure functions over bytes in memory; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace palvex::containers {

// Whether the bytes are a whole JPEG as a reader meets it: the start marker,
// every segment within the bytes, the entropy-coded data of every scan closed
// by a marker, up to the end marker (what trails it does not count). Decodes
// nothing.
bool isCompleteJPEG(std::string_view bytes);

// A JPEG without the EXIF, XMP, IPTC and maker blocks and comments: of the
// application segments only the JFIF header, the colour profile and Adobe's
// colour-transform note stay; every other segment, all entropy-coded data and
// the end marker are copied as they are, and whatever trails the end marker
// (further pictures of a multi-picture file) is left off. With `orientation`
// other than 1, a minimal EXIF block holding only that tag follows the JFIF
// header (or the start marker), so the picture still shows upright. None when
// the bytes are no complete JPEG.
std::optional<std::string> jpegWithoutMetadata(std::string_view bytes, int orientation);

// A PNG with its critical chunks and those that change how it looks (tRNS,
// gAMA, cHRM, sRGB, iCCP, sBIT, cICP, mDCv, cLLi, pHYs and the animation
// chunks acTL, fcTL, fdAT), in their order; text, time, EXIF and every other
// ancillary chunk are left out. With `orientation` other than 1 an eXIf
// chunk holding only that tag goes before the first IDAT. None when the bytes
// are no complete PNG.
std::optional<std::string> pngWithoutMetadata(std::string_view bytes, int orientation);

// A WebP without its EXIF and XMP chunks (and their flags in the extended
// header); with `orientation` other than 1 and an extended header, an EXIF
// chunk holding only that tag is added at the end. None when the bytes are no
// complete WebP.
std::optional<std::string> webpWithoutMetadata(std::string_view bytes, int orientation);

}  // namespace palvex::containers
