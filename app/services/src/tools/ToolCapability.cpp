/*
 * Answers what a tool capability is called, which external tools and slots belong to it, and which
 * text keys describe its gains. The accessors go through info(), which takes the enumerator's
 * number as an index into one static table, so rows and enumerators have to stay in the same
 * order. Going back from text to a capability searches the same raw strings, which keeps both
 * directions in step.
 */
#include "palvex/services/tools/ToolCapability.hpp"

namespace palvex {

namespace {

using T = ExternalToolID;
using S = ToolSlot;

struct CapabilityInfo {
  std::string_view raw;
  std::vector<ExternalToolID> tools;
  std::vector<ToolSlot> slots;
  std::vector<std::string> gainKeys;
};

// Built on the first call and kept until the program ends, so the references and views handed out
// by the accessors stay valid.
const std::array<CapabilityInfo, 7>& table() {
  // The size is fixed: an eighth row would not compile, but a dropped row would leave an empty
  // last entry without an error.
  static const std::array<CapabilityInfo, 7> info = {{
      {"video",
       {T::ffmpeg, T::gifski, T::gifsicle},
       {S::videoEncoder, S::gifEncoder},
       {"tools.gain.video.formats", "tools.gain.video.speed", "tools.gain.video.gif"}},
      {"image",
       {T::pngquant, T::oxipng, T::webp, T::mozjpeg, T::jpegoptim},
       {S::jpegCompressor, S::pngCompressor},
       {"tools.gain.image.compress", "tools.gain.image.webp", "tools.gain.image.lossless"}},
      {"archive",
       {T::sevenZip},
       {},
       {"tools.gain.archive.sevenZip", "tools.gain.archive.encrypt", "tools.gain.archive.extract"}},
      {"pdf", {T::ghostscript, T::qpdf}, {S::pdfCompressor}, {"tools.gain.pdf.compress", "tools.gain.pdf.merge"}},
      {"document",
       {T::pandoc},
       {},
       {"tools.gain.document.word", "tools.gain.document.markdown", "tools.gain.document.epub",
        "tools.gain.document.pdf"}},
      {"upscale",
       {T::realesrgan, T::realcugan, T::waifu2x, T::srmd},
       {},
       {"tools.gain.upscale.photo", "tools.gain.upscale.anime", "tools.gain.upscale.denoise",
        "tools.gain.upscale.custom"}},
      {"speech",
       {T::whisper},
       {},
       {"tools.gain.speech.transcribe", "tools.gain.speech.subtitles", "tools.gain.speech.local"}},
  }};
  return info;
}

// Precondition: the enumerator's value is 0 to 6, as the index is not checked. Value 1 gives the
// "image" row.
const CapabilityInfo& info(ToolCapability capability) { return table()[static_cast<std::size_t>(capability)]; }

}  // namespace

std::string_view rawValue(ToolCapability capability) { return info(capability).raw; }

// The match is exact, so "pdf" is found, while "PDF" and an empty text give nullopt.
std::optional<ToolCapability> toolCapabilityFromRawValue(std::string_view text) {
  for (ToolCapability capability : allToolCapabilities)
    if (rawValue(capability) == text) return capability;
  return std::nullopt;
}

const std::vector<ExternalToolID>& tools(ToolCapability capability) { return info(capability).tools; }

// The raw value is part of the key, as in "tools.capability.pdf", so changing a raw value also
// needs a new translation key.
std::string titleKey(ToolCapability capability) { return "tools.capability." + std::string(rawValue(capability)); }

const std::vector<ToolSlot>& slots(ToolCapability capability) { return info(capability).slots; }

const std::vector<std::string>& gainKeys(ToolCapability capability) { return info(capability).gainKeys; }

}  // namespace palvex
