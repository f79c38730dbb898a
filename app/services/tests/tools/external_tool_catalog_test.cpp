#include <gtest/gtest.h>

#include <algorithm>

#include "palvex/services/tools/ExternalToolCatalog.hpp"

namespace palvex {
namespace {

using T = ExternalToolID;
namespace Catalog = ExternalToolCatalog;

TEST(ExternalToolCatalog, HoldsEveryToolOnceInIdentifierOrder) {
  struct Row {
    T id;
    const char* name;
    const char* license;
    std::optional<std::string> formula;
    std::optional<std::string> debianPackage;
    std::vector<std::string> versionArguments;
    ToolCapability capability;
  };
  const auto none = std::nullopt;
  const std::vector<Row> rows = {
      {T::ffmpeg, "FFmpeg", "LGPL / GPL", "ffmpeg", "ffmpeg", {"-version"}, ToolCapability::video},
      {T::pngquant, "pngquant", "GPL v3 / commercial", "pngquant", "pngquant", {"--version"}, ToolCapability::image},
      {T::mozjpeg, "MozJPEG", "BSD", "mozjpeg", "libjpeg-turbo-progs", {"-version"}, ToolCapability::image},
      {T::realesrgan, "Real-ESRGAN", "BSD-3-Clause", none, none, {}, ToolCapability::upscale},
      {T::sevenZip, "7-Zip", "LGPL", "sevenzip", "7zip", {"-h"}, ToolCapability::archive},
      {T::webp, "WebP (cwebp)", "BSD", "webp", "webp", {"-version"}, ToolCapability::image},
      {T::oxipng, "Oxipng", "MIT", "oxipng", none, {"--version"}, ToolCapability::image},
      {T::jpegoptim, "jpegoptim", "GPL v3", "jpegoptim", "jpegoptim", {"--version"}, ToolCapability::image},
      {T::gifski, "gifski", "AGPL v3", "gifski", none, {"--version"}, ToolCapability::video},
      {T::gifsicle, "Gifsicle", "GPL v2", "gifsicle", "gifsicle", {"--version"}, ToolCapability::video},
      {T::ghostscript, "Ghostscript", "AGPL v3", "ghostscript", "ghostscript", {"--version"}, ToolCapability::pdf},
      {T::qpdf, "qpdf", "Apache 2.0", "qpdf", "qpdf", {"--version"}, ToolCapability::pdf},
      {T::pandoc, "pandoc", "GPL v2+", "pandoc", "pandoc", {"--version"}, ToolCapability::document},
      {T::whisper, "whisper.cpp", "MIT", "whisper-cpp", none, {}, ToolCapability::speech},
      {T::realcugan, "Real-CUGAN", "MIT", none, none, {}, ToolCapability::upscale},
      {T::waifu2x, "waifu2x", "MIT", none, none, {}, ToolCapability::upscale},
      {T::srmd, "SRMD", "MIT", none, none, {}, ToolCapability::upscale},
  };
  const auto& all = Catalog::all();
  ASSERT_EQ(all.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const ExternalToolDescriptor& d = all[i];
    SCOPED_TRACE(std::string(rawValue(row.id)));
    EXPECT_EQ(d.id, allExternalTools[i]);
    EXPECT_EQ(d.id, row.id);
    EXPECT_EQ(d.name, row.name);
    EXPECT_EQ(d.license, row.license);
    EXPECT_EQ(d.homebrewFormula, row.formula);
    EXPECT_EQ(d.homebrewCommand(), row.formula ? std::optional("brew install " + *row.formula) : std::nullopt);
    EXPECT_EQ(d.debianPackage, row.debianPackage);
    EXPECT_EQ(d.aptCommand(),
              row.debianPackage ? std::optional("sudo apt install " + *row.debianPackage) : std::nullopt);
    EXPECT_EQ(d.versionArguments, row.versionArguments);
    EXPECT_EQ(Catalog::capability(row.id), row.capability);
    EXPECT_TRUE(d.website.starts_with("https://")) << d.website;
    EXPECT_EQ(Catalog::descriptor(row.id), d);
  }
  EXPECT_EQ(Catalog::descriptor(T::sevenZip).executableName(), "7zz");
  EXPECT_EQ(Catalog::descriptor(T::ghostscript).executableName(), "gs");
  EXPECT_EQ(Catalog::descriptor(T::whisper).executableName(), "whisper-cli");
}

// Nothing has been fetched and hashed for Linux, so there is nothing to
// install from and no address or digest anywhere, placeholder or otherwise.
TEST(ExternalToolCatalog, OffersNoUnverifiedDownloads) {
  for (const ExternalToolDescriptor& d : Catalog::all()) {
    SCOPED_TRACE(std::string(rawValue(d.id)));
    EXPECT_TRUE(d.downloads.empty());
    for (ToolArchitecture architecture :
         {ToolArchitecture::arm64, ToolArchitecture::x86_64, ToolArchitecture::universal})
      EXPECT_FALSE(d.download(architecture));
    EXPECT_FALSE(d.isDownloadable());
    for (const ToolPayload& payload : d.payloads) {
      EXPECT_FALSE(payload.url);
      EXPECT_FALSE(payload.sha256);
    }
    if (d.id != T::whisper) {
      EXPECT_TRUE(d.payloads.empty());
    }
  }
  // The speech model stays known, so a missing copy is noticed and its size shown.
  const auto payloads = Catalog::descriptor(T::whisper).payloads;
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0].name, "ggml-base.bin");
  EXPECT_EQ(payloads[0].version, "base");
  EXPECT_EQ(payloads[0].size, 147951465);
}

TEST(ExternalToolDescriptor, DownloadPrefersTheExactArchitectureThenUniversal) {
  const auto entry = [](ToolArchitecture architecture, std::string version) {
    return ToolDownload{architecture,
                        std::move(version),
                        "https://example.org/a",
                        std::string(64, 'a'),
                        ToolArchiveKind::zip,
                        "bin/tool",
                        {}};
  };
  ExternalToolDescriptor d;
  d.downloads = {entry(ToolArchitecture::universal, "u"), entry(ToolArchitecture::arm64, "a"),
                 entry(ToolArchitecture::x86_64, "x")};
  EXPECT_EQ(d.download(ToolArchitecture::x86_64)->version, "x");  // exact wins though listed after universal
  EXPECT_EQ(d.download(ToolArchitecture::arm64)->version, "a");
  EXPECT_EQ(d.download(ToolArchitecture::universal)->version, "u");
  EXPECT_TRUE(d.isDownloadable());

  d.downloads = {entry(ToolArchitecture::arm64, "a")};
  EXPECT_FALSE(d.download(ToolArchitecture::x86_64));
  EXPECT_FALSE(d.download(ToolArchitecture::universal));
  EXPECT_EQ(d.isDownloadable(), currentToolArchitecture() == ToolArchitecture::arm64);
}

TEST(ExternalToolCatalog, GroupsToolsIntoCapabilities) {
  const auto groups = Catalog::capabilities();
  ASSERT_EQ(groups.size(), allToolCapabilities.size());
  std::vector<std::size_t> counts;
  std::vector<T> seen;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(groups[i].capability, allToolCapabilities[i]);
    counts.push_back(groups[i].descriptors.size());
    for (const auto& d : groups[i].descriptors) {
      seen.push_back(d.id);
      EXPECT_EQ(Catalog::capability(d.id), groups[i].capability);
    }
  }
  EXPECT_EQ(counts, (std::vector<std::size_t>{3, 5, 1, 2, 1, 4, 1}));
  std::sort(seen.begin(), seen.end());
  EXPECT_TRUE(std::equal(seen.begin(), seen.end(), allExternalTools.begin(), allExternalTools.end()));

  EXPECT_EQ(tools(ToolCapability::image), (std::vector<T>{T::pngquant, T::oxipng, T::webp, T::mozjpeg, T::jpegoptim}));
  EXPECT_EQ(slots(ToolCapability::video), (std::vector<ToolSlot>{ToolSlot::videoEncoder, ToolSlot::gifEncoder}));
  EXPECT_EQ(slots(ToolCapability::pdf), (std::vector<ToolSlot>{ToolSlot::pdfCompressor}));
  for (ToolCapability c :
       {ToolCapability::archive, ToolCapability::document, ToolCapability::upscale, ToolCapability::speech})
    EXPECT_TRUE(slots(c).empty()) << rawValue(c);
  EXPECT_EQ(titleKey(ToolCapability::speech), "tools.capability.speech");
  EXPECT_EQ(gainKeys(ToolCapability::pdf),
            (std::vector<std::string>{"tools.gain.pdf.compress", "tools.gain.pdf.merge"}));
  EXPECT_EQ(gainKeys(ToolCapability::document).size(), 4u);
}

TEST(ExternalToolCatalog, RawValuesMatchExactly) {
  EXPECT_EQ(toolArchitectureFromRawValue("x86_64"), ToolArchitecture::x86_64);
  EXPECT_FALSE(toolArchitectureFromRawValue("aarch64"));
  EXPECT_EQ(toolArchiveKindFromRawValue("tarBz2"), ToolArchiveKind::tarBz2);
  EXPECT_FALSE(toolArchiveKindFromRawValue("tar.gz"));
  EXPECT_EQ(toolCapabilityFromRawValue("upscale"), ToolCapability::upscale);
  EXPECT_FALSE(toolCapabilityFromRawValue("Upscale"));
  EXPECT_NE(currentToolArchitecture(), ToolArchitecture::universal);
}

TEST(ExternalToolCatalog, HandsOutCopies) {
  ExternalToolDescriptor copy = Catalog::descriptor(T::qpdf);
  copy.name = "changed";
  EXPECT_EQ(Catalog::descriptor(T::qpdf).name, "qpdf");
}

}  // namespace
}  // namespace palvex
