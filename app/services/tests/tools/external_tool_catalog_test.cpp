/*
 * Pins the external tool catalog to literal tables, so a change to a tool's data has to be
 * repeated here. The catalog tests read the full list or look up one descriptor, then compare
 * fields, derived install commands, downloads, speech models and capability groups with the
 * expected values. One test builds a descriptor by hand to check how a download is chosen for an
 * architecture. The rest cover raw value parsing and the advice given when no download exists. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "palvex/services/tools/ExternalToolCatalog.hpp"
#include "palvex/services/tools/ExternalToolError.hpp"

namespace palvex {
namespace {

using T = ExternalToolID;
namespace Catalog = ExternalToolCatalog;

// Compares by position, so a new tool needs a row at the same index as its catalog entry. The same
// index is also checked against `allExternalTools`, which keeps the two lists in step.
TEST(ExternalToolCatalog, HoldsEveryToolOnceInIdentifierOrder) {
  // An empty `formula` or `debianPackage` means that the package manager has no package for the
  // tool, and the matching install command must then be absent too.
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
      {T::mozjpeg, "cjpeg", "BSD", "mozjpeg", "libjpeg-turbo-progs", {"-version"}, ToolCapability::image},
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
  // Fatal on purpose: the loop indexes `all` by row number and would run past its end if the
  // catalog were shorter.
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
    // The command is derived from the formula and not from the display name: the tool named
    // "cjpeg" gives "brew install mozjpeg". Without a formula there is no command, rather than one
    // with an empty package.
    EXPECT_EQ(d.homebrewCommand(), row.formula ? std::optional("brew install " + *row.formula) : std::nullopt);
    EXPECT_EQ(d.debianPackage, row.debianPackage);
    // Follows the same rule with the Debian package, which can differ from the formula: 7-Zip is
    // "sevenzip" in Homebrew but "7zip" here.
    EXPECT_EQ(d.aptCommand(),
              row.debianPackage ? std::optional("sudo apt install " + *row.debianPackage) : std::nullopt);
    EXPECT_EQ(d.versionArguments, row.versionArguments);
    EXPECT_EQ(Catalog::capability(row.id), row.capability);
    EXPECT_TRUE(d.website.starts_with("https://")) << d.website;
    // Looking a tool up by identifier must give the same descriptor as the full list, in every
    // field that its equality compares.
    EXPECT_EQ(Catalog::descriptor(row.id), d);
  }
  // The program to run can differ from both the display name and the package name, so these three
  // are spelled out.
  EXPECT_EQ(Catalog::descriptor(T::sevenZip).executableName(), "7zz");
  EXPECT_EQ(Catalog::descriptor(T::ghostscript).executableName(), "gs");
  EXPECT_EQ(Catalog::descriptor(T::whisper).executableName(), "whisper-cli");
}

// The tools Debian does not package have one x86_64 archive each, pinned by
// its SHA-256 (srmd's also by a SHA-512); the packaged ones have none.
TEST(ExternalToolCatalog, OffersPinnedLinuxArchivesForTheToolsDebianLacks) {
  struct Row {
    T id;
    const char* version;
    const char* url;
    const char* sha256;
    ToolArchiveKind kind;
    const char* executablePath;
    std::vector<std::string> payloadPaths;
    std::vector<std::string> runtimePackages;
  };
  // Shared by the four upscalers. The order matters, as the lists are compared element by element
  // and the install command checked at the end names the packages in this order.
  const std::vector<std::string> vulkan = {"libvulkan1", "mesa-vulkan-drivers", "libgomp1"};
  const std::vector<Row> rows = {
      {T::gifski,
       "1.34.0",
       "https://github.com/ImageOptim/gifski/releases/download/1.34.0/gifski-1.34.0.tar.xz",
       "b9b6591aa163123d737353d9c8581efdf3234d28eeaa45329b31da905cd5a996",
       ToolArchiveKind::tarXz,
       "linux/gifski",
       {},
       {}},
      {T::oxipng,
       "10.2.1",
       "https://github.com/oxipng/oxipng/releases/download/v10.2.1/oxipng-10.2.1-x86_64-unknown-linux-musl.tar.gz",
       "1813750ef592c5350ca79c88f98b2c0876d05c826dc7156245256d4255c1ad17",
       ToolArchiveKind::tarGz,
       "oxipng-10.2.1-x86_64-unknown-linux-musl/oxipng",
       {},
       {}},
      {T::realesrgan,
       "20220424",
       "https://github.com/xinntao/Real-ESRGAN/releases/download/v0.2.5.0/realesrgan-ncnn-vulkan-20220424-ubuntu.zip",
       "e5aa6eb131234b87c0c51f82b89390f5e3e642b7b70f2b9bbe95b6a285a40c96",
       ToolArchiveKind::zip,
       "realesrgan-ncnn-vulkan",
       {"models"},
       vulkan},
      {T::realcugan,
       "20220728",
       "https://github.com/nihui/realcugan-ncnn-vulkan/releases/download/20220728/"
       "realcugan-ncnn-vulkan-20220728-ubuntu.zip",
       "d745174bd04c0232c89d935b74799311008fda06bea4195f61be5f0f3cc087cb",
       ToolArchiveKind::zip,
       "realcugan-ncnn-vulkan-20220728-ubuntu/realcugan-ncnn-vulkan",
       {"realcugan-ncnn-vulkan-20220728-ubuntu/models-se", "realcugan-ncnn-vulkan-20220728-ubuntu/models-pro",
        "realcugan-ncnn-vulkan-20220728-ubuntu/models-nose"},
       vulkan},
      {T::waifu2x,
       "20250915",
       "https://github.com/nihui/waifu2x-ncnn-vulkan/releases/download/20250915/waifu2x-ncnn-vulkan-20250915-linux.zip",
       "848e0fba55657d34da90b775b8139e9806dc754798b029f95e106ba8850a731f",
       ToolArchiveKind::zip,
       "waifu2x-ncnn-vulkan-20250915-linux/waifu2x-ncnn-vulkan",
       {"waifu2x-ncnn-vulkan-20250915-linux/models-cunet",
        "waifu2x-ncnn-vulkan-20250915-linux/models-upconv_7_anime_style_art_rgb",
        "waifu2x-ncnn-vulkan-20250915-linux/models-upconv_7_photo"},
       vulkan},
      {T::srmd,
       "20220728",
       "https://github.com/nihui/srmd-ncnn-vulkan/releases/download/20220728/srmd-ncnn-vulkan-20220728-ubuntu.zip",
       "0020a65e2b4e183ce469c11734656035203cc6597bf42a1277abf0fbef610a6c",
       ToolArchiveKind::zip,
       "srmd-ncnn-vulkan-20220728-ubuntu/srmd-ncnn-vulkan",
       {"srmd-ncnn-vulkan-20220728-ubuntu/models-srmd"},
       vulkan},
      {T::whisper,
       "b5454",
       "https://github.com/ggml-org/whisper.cpp/releases/download/b5454/whisper-bin-ubuntu-x64.tar.gz",
       "a72becf15d7917f990f6313867a52638b82b7f9ef237fb0c980dac56a135781c",
       ToolArchiveKind::tarGz,
       "whisper-bin-ubuntu-x64/whisper-cli",
       {"whisper-bin-ubuntu-x64/lib*.so*"},
       {"libgomp1"}},
  };
  // Walks the whole catalog and not just the rows, so a tool that gains a download without a row
  // here fails the test.
  for (const ExternalToolDescriptor& d : Catalog::all()) {
    SCOPED_TRACE(std::string(rawValue(d.id)));
    // Looks the row up by identifier because this table is not in catalog order: gifski comes
    // before oxipng here but after it in the catalog.
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.id == d.id; });
    // A tool without a row must offer nothing to download and ask for no runtime packages.
    if (row == rows.end()) {
      EXPECT_TRUE(d.downloads.empty());
      EXPECT_FALSE(d.isDownloadable());
      EXPECT_TRUE(d.runtimePackages.empty());
      continue;
    }
    // Debian packages none of these, so the download is their way in.
    EXPECT_FALSE(d.debianPackage);
    // Fatal, because the next line takes the first element. A failure here ends the whole test, so
    // later tools are not checked in that run.
    ASSERT_EQ(d.downloads.size(), 1u);
    const ToolDownload& download = d.downloads[0];
    EXPECT_EQ(download.architecture, ToolArchitecture::x86_64);
    EXPECT_EQ(download.version, row->version);
    EXPECT_EQ(download.url, row->url);
    EXPECT_EQ(download.sha256, row->sha256);
    EXPECT_EQ(download.kind, row->kind);
    EXPECT_EQ(download.executablePath, row->executablePath);
    // The path inside the archive must end in the name the descriptor gives for the program:
    // "linux/gifski" ends in "gifski". If only one of the two is changed, this fails.
    EXPECT_EQ(FileURL().appending(download.executablePath).lastPathComponent(), d.executableName());
    EXPECT_EQ(download.payloadPaths, row->payloadPaths);
    // Only the presence of the second hash is checked here; its value is compared after the loop.
    EXPECT_EQ(download.sha512.has_value(), d.id == T::srmd);
    EXPECT_EQ(d.runtimePackages, row->runtimePackages);
    EXPECT_EQ(d.download(ToolArchitecture::x86_64), download);
    // The single x86_64 archive must not be offered for another architecture.
    EXPECT_FALSE(d.download(ToolArchitecture::arm64));
    // The answer depends on the machine running the test, so the expectation is computed from it
    // and not fixed to true.
    EXPECT_EQ(d.isDownloadable(), currentToolArchitecture() == ToolArchitecture::x86_64);
  }
  EXPECT_EQ(Catalog::descriptor(T::srmd).downloads[0].sha512,
            "629f9f8fb7526bd60f5db8c782861b9a1d717f01aa82e027cbf1820c73200c8d41148e957fc108423f06a5783108da9d88e525dc"
            "37eae322f850f8353c206c4d");
  // The packages are joined with spaces behind one install command. A tool without runtime
  // packages, such as ffmpeg, has no command at all.
  EXPECT_EQ(Catalog::descriptor(T::waifu2x).runtimeCommand(),
            "sudo apt install libvulkan1 mesa-vulkan-drivers libgomp1");
  EXPECT_FALSE(Catalog::descriptor(T::ffmpeg).runtimeCommand());
}

// whisper's base model is required; two more are extras. All three come
// from one fixed revision of the repository that publishes them.
TEST(ExternalToolCatalog, ListsTheSpeechModels) {
  // Ends in a slash, so each address below is this prefix followed directly by the file name.
  const std::string revision =
      "https://huggingface.co/ggerganov/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/";
  const std::vector<ToolPayload> expected = {
      {"ggml-base.bin", "base", revision + "ggml-base.bin",
       "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe", 147951465, ToolPayloadKind::required},
      {"ggml-base.en.bin", "base.en", revision + "ggml-base.en.bin",
       "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002", 147964211, ToolPayloadKind::extra},
      {"ggml-small.bin", "small", revision + "ggml-small.bin",
       "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b", 487601967, ToolPayloadKind::extra},
  };
  // Compares whole payloads in order, so moving the required model behind an extra one fails as
  // surely as a wrong hash.
  EXPECT_EQ(Catalog::descriptor(T::whisper).payloads, expected);
  // Speech models belong to whisper alone; a payload on another tool is an error, and the message
  // names that tool.
  for (const ExternalToolDescriptor& d : Catalog::all()) {
    if (d.id != T::whisper) {
      EXPECT_TRUE(d.payloads.empty()) << rawValue(d.id);
    }
  }
}

TEST(ExternalToolDescriptor, DownloadPrefersTheExactArchitectureThenUniversal) {
  // The entries differ only in architecture and version, so the one-letter version shows which
  // entry was picked.
  const auto entry = [](ToolArchitecture architecture, std::string version) {
    return ToolDownload{architecture,
                        std::move(version),
                        "https://example.org/a",
                        std::string(64, 'a'),
                        ToolArchiveKind::zip,
                        "bin/tool",
                        {},
                        std::nullopt};
  };
  ExternalToolDescriptor d;
  // The universal entry is listed first on purpose: a lookup that took the first usable entry
  // would return "u" for each architecture.
  d.downloads = {entry(ToolArchitecture::universal, "u"), entry(ToolArchitecture::arm64, "a"),
                 entry(ToolArchitecture::x86_64, "x")};
  EXPECT_EQ(d.download(ToolArchitecture::x86_64)->version, "x");  // exact wins though listed after universal
  EXPECT_EQ(d.download(ToolArchitecture::arm64)->version, "a");
  EXPECT_EQ(d.download(ToolArchitecture::universal)->version, "u");
  // With this list the expected answer is the same on every machine, unlike with the single entry
  // below.
  EXPECT_TRUE(d.isDownloadable());

  d.downloads = {entry(ToolArchitecture::arm64, "a")};
  // An entry for one architecture serves neither a different one nor a request for universal.
  EXPECT_FALSE(d.download(ToolArchitecture::x86_64));
  EXPECT_FALSE(d.download(ToolArchitecture::universal));
  // Downloadable means downloadable on this computer, so an arm64 entry counts only when the test
  // runs on arm64.
  EXPECT_EQ(d.isDownloadable(), currentToolArchitecture() == ToolArchitecture::arm64);
}

// Checks that the groups split the catalog completely: each tool sits in one group, and that group
// agrees with the tool's own capability.
TEST(ExternalToolCatalog, GroupsToolsIntoCapabilities) {
  const auto groups = Catalog::capabilities();
  // Fatal, because the loop reads `allToolCapabilities` at each group's index.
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
  // The counts follow the order of `allToolCapabilities` and add up to 17, the number of tools in
  // the catalog table above. A new tool changes one of them.
  EXPECT_EQ(counts, (std::vector<std::size_t>{3, 5, 1, 2, 1, 4, 1}));
  // Tools were collected group by group, so they are sorted back into identifier order first. The
  // comparison takes both ends of both ranges, so a missing or repeated tool fails through the
  // length as well.
  std::sort(seen.begin(), seen.end());
  EXPECT_TRUE(std::equal(seen.begin(), seen.end(), allExternalTools.begin(), allExternalTools.end()));

  // The order within a capability is its own and is part of the check: oxipng and webp come before
  // mozjpeg here, while the catalog lists mozjpeg before both.
  EXPECT_EQ(tools(ToolCapability::image), (std::vector<T>{T::pngquant, T::oxipng, T::webp, T::mozjpeg, T::jpegoptim}));
  EXPECT_EQ(slots(ToolCapability::video), (std::vector<ToolSlot>{ToolSlot::videoEncoder, ToolSlot::gifEncoder}));
  EXPECT_EQ(slots(ToolCapability::pdf), (std::vector<ToolSlot>{ToolSlot::pdfCompressor}));
  // These capabilities have tools but no slot, so callers must accept an empty list.
  for (ToolCapability c :
       {ToolCapability::archive, ToolCapability::document, ToolCapability::upscale, ToolCapability::speech})
    EXPECT_TRUE(slots(c).empty()) << rawValue(c);
  EXPECT_EQ(titleKey(ToolCapability::speech), "tools.capability.speech");
  EXPECT_EQ(gainKeys(ToolCapability::pdf),
            (std::vector<std::string>{"tools.gain.pdf.compress", "tools.gain.pdf.merge"}));
  // Only the number of keys is pinned here, so renaming one of them does not fail this line.
  EXPECT_EQ(gainKeys(ToolCapability::document).size(), 4u);
}

// Parsing accepts the exact spelling only. Other names for the same thing ("aarch64"), file
// extensions ("tar.gz") and different case ("Upscale") give no value instead of a near match.
TEST(ExternalToolCatalog, RawValuesMatchExactly) {
  EXPECT_EQ(toolArchitectureFromRawValue("x86_64"), ToolArchitecture::x86_64);
  EXPECT_FALSE(toolArchitectureFromRawValue("aarch64"));
  EXPECT_EQ(toolArchiveKindFromRawValue("tarBz2"), ToolArchiveKind::tarBz2);
  EXPECT_FALSE(toolArchiveKindFromRawValue("tar.gz"));
  EXPECT_EQ(toolCapabilityFromRawValue("upscale"), ToolCapability::upscale);
  EXPECT_FALSE(toolCapabilityFromRawValue("Upscale"));
  // Universal describes a download, not a computer, so the current architecture must never be
  // reported as such.
  EXPECT_NE(currentToolArchitecture(), ToolArchitecture::universal);
}

TEST(ExternalToolCatalog, HandsOutCopies) {
  // Held by value, so the edit below touches only this object, and a fresh lookup must still give
  // the original name.
  ExternalToolDescriptor copy = Catalog::descriptor(T::qpdf);
  copy.name = "changed";
  EXPECT_EQ(Catalog::descriptor(T::qpdf).name, "qpdf");
}

// The wording has two forms, chosen by whether the tool has a Debian package. With one, the advice
// gives the apt command and then the option of picking an installed copy; without one, only the
// second remains.
TEST(ExternalToolCatalog, WithoutADownloadTheAdviceNamesTheDebianPackage) {
  struct Row {
    T id;
    const char* text;
  };
  // Each element names `Row` because the type of a braced list in a range-based for has to be
  // deduced from its elements.
  for (const Row& row : {
           Row{T::jpegoptim,
               "No verified download is available for jpegoptim on this computer. Install it with “sudo apt install "
               "jpegoptim”, or pick a copy of it that is already installed."},
           Row{T::sevenZip,
               "No verified download is available for 7-Zip on this computer. Install it with “sudo apt install "
               "7zip”, or pick a copy of it that is already installed."},
           // No Debian package: only the copy the user already has.
           Row{T::realcugan,
               "No verified download is available for Real-CUGAN on this computer. Pick a copy of it that is "
               "already installed."},
       }) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ExternalToolError::noDownload(row.id).description(), row.text);
  }
  // Runs over all tools, since many have a Homebrew formula in the catalog that must not leak into
  // this text. whisper is the telling case: it has a formula but no Debian package.
  for (const T id : allExternalTools) {
    EXPECT_EQ(ExternalToolError::noDownload(id).description().find("Homebrew"), std::string::npos);
  }
}

}  // namespace
}  // namespace palvex
