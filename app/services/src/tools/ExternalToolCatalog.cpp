#include "palvex/services/tools/ExternalToolCatalog.hpp"

#include <algorithm>

namespace palvex::ExternalToolCatalog {

namespace {

using T = ExternalToolID;

ExternalToolDescriptor make(T id, std::string name, std::string website, std::string license,
                            std::optional<std::string> formula, std::optional<std::string> debianPackage,
                            std::vector<std::string> versionArguments) {
  ExternalToolDescriptor d;
  d.id = id;
  d.name = std::move(name);
  d.website = std::move(website);
  d.license = std::move(license);
  d.homebrewFormula = std::move(formula);
  d.debianPackage = std::move(debianPackage);
  d.versionArguments = std::move(versionArguments);
  return d;
}

std::vector<ExternalToolDescriptor> build() {
  const auto none = std::nullopt;
  std::vector<ExternalToolDescriptor> list = {
      make(T::ffmpeg, "FFmpeg", "https://ffmpeg.org", "LGPL / GPL", "ffmpeg", "ffmpeg", {"-version"}),
      make(T::pngquant, "pngquant", "https://pngquant.org", "GPL v3 / commercial", "pngquant", "pngquant",
           {"--version"}),
      // Debian's libjpeg-turbo tools ship the same "cjpeg" command.
      make(T::mozjpeg, "MozJPEG", "https://github.com/mozilla/mozjpeg", "BSD", "mozjpeg", "libjpeg-turbo-progs",
           {"-version"}),
      make(T::realesrgan, "Real-ESRGAN", "https://github.com/xinntao/Real-ESRGAN", "BSD-3-Clause", none, none, {}),
      make(T::sevenZip, "7-Zip", "https://www.7-zip.org", "LGPL", "sevenzip", "7zip", {"-h"}),
      make(T::webp, "WebP (cwebp)", "https://developers.google.com/speed/webp", "BSD", "webp", "webp", {"-version"}),
      make(T::oxipng, "Oxipng", "https://github.com/oxipng/oxipng", "MIT", "oxipng", none, {"--version"}),
      make(T::jpegoptim, "jpegoptim", "https://github.com/tjko/jpegoptim", "GPL v3", "jpegoptim", "jpegoptim",
           {"--version"}),
      make(T::gifski, "gifski", "https://gif.ski", "AGPL v3", "gifski", none, {"--version"}),
      make(T::gifsicle, "Gifsicle", "https://www.lcdf.org/gifsicle/", "GPL v2", "gifsicle", "gifsicle", {"--version"}),
      make(T::ghostscript, "Ghostscript", "https://www.ghostscript.com", "AGPL v3", "ghostscript", "ghostscript",
           {"--version"}),
      make(T::qpdf, "qpdf", "https://qpdf.sourceforge.io", "Apache 2.0", "qpdf", "qpdf", {"--version"}),
      make(T::pandoc, "pandoc", "https://pandoc.org", "GPL v2+", "pandoc", "pandoc", {"--version"}),
      make(T::whisper, "whisper.cpp", "https://github.com/ggml-org/whisper.cpp", "MIT", "whisper-cpp", none, {}),
      make(T::realcugan, "Real-CUGAN", "https://github.com/nihui/realcugan-ncnn-vulkan", "MIT", none, none, {}),
      make(T::waifu2x, "waifu2x", "https://github.com/nihui/waifu2x-ncnn-vulkan", "MIT", none, none, {}),
      make(T::srmd, "SRMD", "https://github.com/nihui/srmd-ncnn-vulkan", "MIT", none, none, {}),
  };
  // No download entries: none of the published archives has been fetched and
  // hashed for Linux. The model keeps its name, version and size so a missing
  // file is still noticed; without a verified address it cannot be fetched.
  list[static_cast<std::size_t>(T::whisper)].payloads = {
      ToolPayload{.name = "ggml-base.bin", .version = "base", .url = none, .sha256 = none, .size = 147951465},
  };
  return list;
}

}  // namespace

const std::vector<ExternalToolDescriptor>& all() {
  static const std::vector<ExternalToolDescriptor> descriptors = build();
  return descriptors;
}

ExternalToolDescriptor descriptor(ExternalToolID id) {
  const auto& list = all();
  auto it = std::find_if(list.begin(), list.end(), [&](const ExternalToolDescriptor& d) { return d.id == id; });
  return it != list.end() ? *it : list.front();
}

ToolCapability capability(ExternalToolID id) {
  for (ToolCapability capability : allToolCapabilities) {
    const auto& members = tools(capability);
    if (std::find(members.begin(), members.end(), id) != members.end()) return capability;
  }
  return ToolCapability::image;
}

std::vector<CapabilityTools> capabilities() {
  std::vector<CapabilityTools> result;
  for (ToolCapability capability : allToolCapabilities) {
    CapabilityTools entry{capability, {}};
    for (ExternalToolID id : tools(capability)) entry.descriptors.push_back(descriptor(id));
    result.push_back(std::move(entry));
  }
  return result;
}

}  // namespace palvex::ExternalToolCatalog
