#include "palvex/executors/images/ImageToolConverter.hpp"

#include <set>
#include <string>

#include "PictureToolRun.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/ImageService.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/ScratchFolder.hpp"

namespace palvex::ImageToolConverter {

namespace {

// Whether cwebp can read the file as it is: a kind it reads, not turned by
// its tag. A file we cannot read is left to cwebp, which then says why.
bool cwebpReadsItself(const FileURL& source) {
  std::string extension = source.pathExtension();
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  static const std::set<std::string> readable = {"png", "jpg", "jpeg", "tif", "tiff", "webp"};
  if (!readable.contains(extension)) return false;
  try {
    return ImageService::info(source).orientation == 1;
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace

void toWebP(const FileURL& source, const FileURL& destination, const InstalledTools& tools, std::stop_token stop) {
  const auto record = tools[ExternalToolID::webp];
  if (!record) throw ExecutionError::toolFailed("cwebp", L10n::string("image.needsWebP"));
  std::optional<ScratchFolder> folder;
  FileURL input = source;
  if (!cwebpReadsItself(source)) {
    folder.emplace("picture");
    input = FileURL::path((folder->path() / "upright.png").string());
    ImageService::process(source, input, ImageFormat::png, std::nullopt, std::nullopt, std::nullopt, false);
  }
  PictureToolRun::produceChecked(
      *record, "cwebp", destination, ImageFormat::webp, {},
      [&](const FileURL& output) {
        return std::vector<std::string>{"-quiet", "-q", "80", "-metadata", "icc", input.path(), "-o", output.path()};
      },
      {}, stop);
}

}  // namespace palvex::ImageToolConverter
