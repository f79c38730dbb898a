/*
 * Holds a fixed table of external tools and answers lookups in it. build() first makes an entry
 * per tool with its names and package sources, then adds pinned downloads, runtime packages and
 * model files to some of them by position. all() keeps the finished table for the life of the
 * program, and the other lookups read it from there. Grouping by capability comes from tools(),
 * not from the table, so capability() and capabilities() join the two by id.
 */
#include "palvex/services/tools/ExternalToolCatalog.hpp"

#include <algorithm>

namespace palvex::ExternalToolCatalog {

namespace {

using T = ExternalToolID;

// The leading text arguments share one type, so a swapped name, website or license still compiles.
// Downloads, runtime packages and payloads are not set here; build() adds them afterwards.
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
  // Stands for a missing Homebrew formula or Debian package, and in the downloads for a missing
  // second digest.
  const auto none = std::nullopt;
  // The order matters: at() below uses the numeric value of an id as an index into this list. A
  // new tool has to be inserted at the position its enumerator has in ExternalToolID.
  std::vector<ExternalToolDescriptor> list = {
      make(T::ffmpeg, "FFmpeg", "https://ffmpeg.org", "LGPL / GPL", "ffmpeg", "ffmpeg", {"-version"}),
      make(T::pngquant, "pngquant", "https://pngquant.org", "GPL v3 / commercial", "pngquant", "pngquant",
           {"--version"}),
      // Named for the program: Debian's "cjpeg" is libjpeg-turbo's (MozJPEG
      // publishes no Linux build); Homebrew's formula gives MozJPEG's.
      make(T::mozjpeg, "cjpeg", "https://github.com/mozilla/mozjpeg", "BSD", "mozjpeg", "libjpeg-turbo-progs",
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
  // Linux x86_64 release archives. None of these projects publishes a
  // checksum file, so each digest is a pin that several independent public
  // sources agree on; an install checks it before anything is unpacked, so a
  // wrong pin fails safely and never runs unchecked code.
  const auto x64 = ToolArchitecture::x86_64;
  // Returns a reference, so the assignments below change the list itself. There is no range or id
  // check: gifski is the ninth entry, so its enumerator must have the value 8, or its download
  // would land on another tool.
  const auto at = [&](T id) -> ExternalToolDescriptor& { return list[static_cast<std::size_t>(id)]; };
  // Debian names of the Vulkan loader, the Mesa drivers and the OpenMP runtime, shared by the four
  // ncnn-vulkan tools below.
  const std::vector<std::string> vulkan = {"libvulkan1", "mesa-vulkan-drivers", "libgomp1"};

  // The fields run: architecture, version, URL, SHA-256, archive kind, path of the program inside
  // the archive, further paths to take from it, and an optional second digest. The digest belongs
  // to this exact archive, so a new version needs a new digest along with its URL.
  at(T::gifski).downloads = {{x64,
                              "1.34.0",
                              "https://github.com/ImageOptim/gifski/releases/download/1.34.0/gifski-1.34.0.tar.xz",
                              "b9b6591aa163123d737353d9c8581efdf3234d28eeaa45329b31da905cd5a996",
                              ToolArchiveKind::tarXz,
                              "linux/gifski",
                              {},
                              none}};
  // This archive has a top folder named after the release, so the version appears in the version
  // field, twice in the URL and again in the program path. All of them have to change together.
  at(T::oxipng).downloads = {
      {x64,
       "10.2.1",
       "https://github.com/oxipng/oxipng/releases/download/v10.2.1/oxipng-10.2.1-x86_64-unknown-linux-musl.tar.gz",
       "1813750ef592c5350ca79c88f98b2c0876d05c826dc7156245256d4255c1ad17",
       ToolArchiveKind::tarGz,
       "oxipng-10.2.1-x86_64-unknown-linux-musl/oxipng",
       {},
       none}};
  // The program is stored without its execute bit; the install sets it.
  at(T::realesrgan).runtimePackages = vulkan;
  at(T::realesrgan).downloads = {
      {x64,
       "20220424",
       "https://github.com/xinntao/Real-ESRGAN/releases/download/v0.2.5.0/realesrgan-ncnn-vulkan-20220424-ubuntu.zip",
       "e5aa6eb131234b87c0c51f82b89390f5e3e642b7b70f2b9bbe95b6a285a40c96",
       ToolArchiveKind::zip,
       "realesrgan-ncnn-vulkan",
       {"models"},
       none}};
  // The trailing slash is needed because paths are made by plain joining: cugan + "models-se"
  // gives "realcugan-ncnn-vulkan-20220728-ubuntu/models-se".
  const std::string cugan = "realcugan-ncnn-vulkan-20220728-ubuntu/";
  at(T::realcugan).runtimePackages = vulkan;
  at(T::realcugan).downloads = {{x64,
                                 "20220728",
                                 "https://github.com/nihui/realcugan-ncnn-vulkan/releases/download/20220728/"
                                 "realcugan-ncnn-vulkan-20220728-ubuntu.zip",
                                 "d745174bd04c0232c89d935b74799311008fda06bea4195f61be5f0f3cc087cb",
                                 ToolArchiveKind::zip,
                                 cugan + "realcugan-ncnn-vulkan",
                                 {cugan + "models-se", cugan + "models-pro", cugan + "models-nose"},
                                 none}};
  // The folder name ends in "-linux" here, where the neighbouring tools have "-ubuntu"; it has to
  // match the archive exactly.
  const std::string waifu = "waifu2x-ncnn-vulkan-20250915-linux/";
  at(T::waifu2x).runtimePackages = vulkan;
  at(T::waifu2x).downloads = {
      {x64,
       "20250915",
       "https://github.com/nihui/waifu2x-ncnn-vulkan/releases/download/20250915/waifu2x-ncnn-vulkan-20250915-linux.zip",
       "848e0fba55657d34da90b775b8139e9806dc754798b029f95e106ba8850a731f",
       ToolArchiveKind::zip,
       waifu + "waifu2x-ncnn-vulkan",
       {waifu + "models-cunet", waifu + "models-upconv_7_anime_style_art_rgb", waifu + "models-upconv_7_photo"},
       none}};
  // One source pins this archive's SHA-256; a second, independent one gives
  // its SHA-512, and the install checks both.
  const std::string srmd = "srmd-ncnn-vulkan-20220728-ubuntu/";
  at(T::srmd).runtimePackages = vulkan;
  // The last field is the SHA-512. Its adjacent literals are joined by the compiler into one
  // string, so no separator may slip in between them.
  at(T::srmd).downloads = {
      {x64,
       "20220728",
       "https://github.com/nihui/srmd-ncnn-vulkan/releases/download/20220728/srmd-ncnn-vulkan-20220728-ubuntu.zip",
       "0020a65e2b4e183ce469c11734656035203cc6597bf42a1277abf0fbef610a6c",
       ToolArchiveKind::zip,
       srmd + "srmd-ncnn-vulkan",
       {srmd + "models-srmd"},
       "629f9f8fb7526bd60f5db8c782861b9a1d717f01aa82e027cbf1820c73200c8d41148e957fc108423f06a5783108da9d88e525dc37eae32"
       "2"
       "f850f8353c206c4d"}};
  // whisper-cli finds its shared libraries beside itself ($ORIGIN), and
  // picks one of the CPU back-end libraries there at run time.
  const std::string whisperFolder = "whisper-bin-ubuntu-x64/";
  // A list of its own rather than the shared one: the OpenMP runtime without the Vulkan packages.
  at(T::whisper).runtimePackages = {"libgomp1"};
  // The release tag b5454 appears in the version and the URL but not in the archive's file or
  // folder name, so whisperFolder does not depend on it. As a glob, "lib*.so*" covers plain names
  // such as libx.so and versioned ones such as libx.so.1.
  at(T::whisper).downloads = {{x64,
                               "b5454",
                               "https://github.com/ggml-org/whisper.cpp/releases/download/b5454/"
                               "whisper-bin-ubuntu-x64.tar.gz",
                               "a72becf15d7917f990f6313867a52638b82b7f9ef237fb0c980dac56a135781c",
                               ToolArchiveKind::tarGz,
                               whisperFolder + "whisper-cli",
                               {whisperFolder + "lib*.so*"},
                               none}};
  // The speech models, from one fixed revision of the repository that
  // publishes them. The base model is the one transcription uses by default;
  // the others are extras the user can pick.
  const auto model = [](const std::string& name) -> std::optional<std::string> {
    // The address names a commit instead of a branch, so later uploads cannot change the bytes
    // behind the digests and sizes below. Moving to another revision means checking those again.
    return "https://huggingface.co/ggerganov/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/" + name;
  };
  // Each payload gives its file name, short label, URL, SHA-256, size in bytes and kind. The file
  // name is written twice, once as the field and once for model(), and both must agree. The sizes
  // are exact: 147951465 bytes is about 148 MB.
  at(T::whisper).payloads = {
      ToolPayload{"ggml-base.bin", "base", model("ggml-base.bin"),
                  "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe", 147951465,
                  ToolPayloadKind::required},
      ToolPayload{"ggml-base.en.bin", "base.en", model("ggml-base.en.bin"),
                  "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002", 147964211,
                  ToolPayloadKind::extra},
      ToolPayload{"ggml-small.bin", "small", model("ggml-small.bin"),
                  "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b", 487601967,
                  ToolPayloadKind::extra},
  };
  return list;
}

}  // namespace

// The table is built on the first call, and the language makes that initialization run once even
// when threads race for it. The reference stays valid until the program's static objects are
// destroyed.
const std::vector<ExternalToolDescriptor>& all() {
  static const std::vector<ExternalToolDescriptor> descriptors = build();
  return descriptors;
}

// Searches by id rather than by position and returns a copy. An id without an entry gets the first
// one, FFmpeg, so a caller cannot tell a miss from the result unless it compares the id.
ExternalToolDescriptor descriptor(ExternalToolID id) {
  const auto& list = all();
  auto it = std::find_if(list.begin(), list.end(), [&](const ExternalToolDescriptor& d) { return d.id == id; });
  return it != list.end() ? *it : list.front();
}

// The first match in the order of allToolCapabilities wins, so a tool listed under two
// capabilities reports the earlier one. A tool listed under none counts as image.
ToolCapability capability(ExternalToolID id) {
  for (ToolCapability capability : allToolCapabilities) {
    const auto& members = tools(capability);
    if (std::find(members.begin(), members.end(), id) != members.end()) return capability;
  }
  return ToolCapability::image;
}

// Keeps the order of allToolCapabilities and, within each, the order of tools(). A capability
// without tools still gets an entry with an empty list, and a tool listed under several is copied
// into each.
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
