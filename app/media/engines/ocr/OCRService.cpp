#include <dlfcn.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Engines.hpp"
#include "image/Vips.hpp"
#include "palvex/media/ImageServiceError.hpp"
#include "palvex/support/Cancellation.hpp"

namespace palvex::OCRService::engine {

namespace {

// Where the recognition models are: TESSDATA_PREFIX names the folder itself,
// as it does for the tesseract program; otherwise Debian's folder.
std::filesystem::path modelFolder() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) return prefix;
  return "/usr/share/tesseract-ocr/5/tessdata";
}

// Flattens transparency onto white and hands back three bytes a pixel.
std::vector<unsigned char> opaqueRGB(const Picture& picture) {
  const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
  std::vector<unsigned char> rgb(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* pixel = &picture.pixels[i * 4];
    const unsigned alpha = pixel[3];
    for (int c = 0; c < 3; ++c)
      rgb[i * 3 + c] = static_cast<unsigned char>((pixel[c] * alpha + 255 * (255 - alpha)) / 255);
  }
  return rgb;
}

// Tesseract spreads the work on each line over an OpenMP team of a size it
// fixes itself. On a busy machine those threads wait for each other far
// longer than they work (a page takes seconds instead of a fraction of one),
// and parallel requests already use the processors; so a recognition runs
// on its caller's thread alone: with no level of parallel regions allowed to
// be active, each one runs on the thread that meets it. The setting belongs
// to the calling thread. Tesseract built without OpenMP has no such switch,
// and none is needed.
class OnThisThreadOnly {
 public:
  OnThisThreadOnly() {
    if (set_ && get_) {
      saved_ = get_();
      set_(0);
    }
  }
  ~OnThisThreadOnly() {
    if (set_ && get_) set_(saved_);
  }
  OnThisThreadOnly(const OnThisThreadOnly&) = delete;
  OnThisThreadOnly& operator=(const OnThisThreadOnly&) = delete;

 private:
  using SetLevels = void (*)(int);
  using GetLevels = int (*)();
  static inline const auto set_ = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  static inline const auto get_ = reinterpret_cast<GetLevels>(dlsym(RTLD_DEFAULT, "omp_get_max_active_levels"));
  int saved_ = 0;
};

// Set by the first recognition: before it, there is nothing to let go.
std::atomic<bool> recognizerUsed{false};

}  // namespace

namespace {

// The installed models for the tags, joined as the recognizer takes them
// ("eng+chi_sim").
std::string modelList(const std::filesystem::path& folder, const std::vector<std::string>& languages) {
  std::vector<std::string> models;
  for (const std::string& tag : languages) {
    const auto model = modelName(tag);
    if (!model || std::find(models.begin(), models.end(), *model) != models.end()) continue;
    std::error_code missing;
    if (std::filesystem::is_regular_file(folder / (*model + ".traineddata"), missing)) models.push_back(*model);
  }
  if (models.empty()) {
    std::string tags;
    for (const std::string& tag : languages) tags += (tags.empty() ? "" : ", ") + tag;
    throw OCRServiceError::noLanguages(tags);
  }
  std::string list;
  for (const std::string& model : models) list += (list.empty() ? "" : "+") + model;
  return list;
}

// Recognizes `height` rows of `width` pixels of one (grey) or three (RGB)
// bytes each, with no padding between rows, with the models of `models`.
Result recognizePixels(const unsigned char* pixels, int width, int height, int channels,
                       const std::filesystem::path& folder, const std::string& models, std::stop_token stop) {
  checkCancellation(stop);
  recognizerUsed.store(true);
  tesseract::TessBaseAPI api;
  if (api.Init(folder.c_str(), models.c_str(), tesseract::OEM_DEFAULT) != 0) throw OCRServiceError::failed();
  // Its progress and diagnostics are not ours to print.
  api.SetVariable("debug_file", "/dev/null");
  // Whole pages and photos: find the blocks and lines first, as the
  // tesseract program does.
  api.SetPageSegMode(tesseract::PSM_AUTO);
  api.SetImage(pixels, width, height, channels, width * channels);
  // Pictures carry no trustworthy resolution; this is the recognizer's own
  // fallback, set so that it does not warn about it.
  api.SetSourceResolution(70);
  {
    const OnThisThreadOnly oneThread;
    if (api.Recognize(nullptr) != 0) throw OCRServiceError::failed();
  }

  Result result;
  std::unique_ptr<tesseract::ResultIterator> line(api.GetIterator());
  if (line && !line->Empty(tesseract::RIL_TEXTLINE)) {
    do {
      std::unique_ptr<char[]> text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
      if (!text) continue;
      std::string lineText(text.get());
      while (!lineText.empty() && lineText.back() == '\n') lineText.pop_back();
      if (result.lineCount > 0) result.text += '\n';
      result.text += lineText;
      ++result.lineCount;
    } while (line->Next(tesseract::RIL_TEXTLINE));
  }
  api.End();
  return result;
}

// The picture as the recognizer reads it: transparency flattened onto
// white, one byte a pixel when the file holds grey (a scanned or printed
// page, mostly), three otherwise. Handed three equal bytes, the recognizer
// would separate the page from its text once per byte, for the same result.
vips::Image recognizerPixels(vips::Image picture) {
  if (!picture) return {};
  if (picture->Bands >= 3) {
    picture = vips::toSRGB8(std::move(picture));
    if (!picture) return {};
  } else if (picture->BandFmt != VIPS_FORMAT_UCHAR) {
    // Deeper grey, or bands without a known meaning, as 8-bit grey.
    picture = vips::toGrey8(std::move(picture));
    if (!picture) return {};
  }
  return vips::flattenOnWhite(std::move(picture));
}

}  // namespace

Result recognize(const FileURL& image, const std::vector<std::string>& languages, std::stop_token stop) {
  checkCancellation(stop);
  vips::start();
  const auto type = vips::sniff(image.path());
  if (!type) throw ImageServiceError::unreadable(image);
  // Read upright: a photo taken sideways is stored sideways with a tag, and
  // the recognizer reads only upright lines.
  double scale = 1;
  vips::Image pixels = recognizerPixels(vips::uprightWithin(image.path(), *type, Picture::maxPixels, scale));
  std::size_t size = 0;
  const std::unique_ptr<void, decltype(&g_free)> memory(
      pixels ? vips_image_write_to_memory(pixels.get(), &size) : nullptr, &g_free);
  if (!memory || (pixels->Bands != 1 && pixels->Bands != 3)) {
    vips::takeError();
    throw ImageServiceError::unreadable(image);
  }
  const std::filesystem::path folder = modelFolder();
  const std::string models = modelList(folder, languages);
  const int width = pixels.width(), height = pixels.height(), channels = pixels->Bands;
  pixels = {};
  return recognizePixels(static_cast<const unsigned char*>(memory.get()), width, height, channels, folder, models,
                         stop);
}

Result recognize(const Picture& picture, const std::vector<std::string>& languages, std::stop_token stop) {
  checkCancellation(stop);
  const std::filesystem::path folder = modelFolder();
  const std::string models = modelList(folder, languages);
  const std::size_t expected =
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * picture.bytesPerPixel();
  if (picture.width <= 0 || picture.height <= 0 || picture.pixels.size() != expected) throw OCRServiceError::failed();
  std::vector<unsigned char> flattened;
  if (picture.hasAlpha) flattened = opaqueRGB(picture);
  const unsigned char* pixels = picture.hasAlpha ? flattened.data() : picture.pixels.data();
  return recognizePixels(pixels, picture.width, picture.height, 3, folder, models, stop);
}

void releaseCaches() {
  // The word lists of every model loaded so far stay cached in the process
  // after their recognizer is gone; only those no running recognizer uses
  // are deleted.
  if (recognizerUsed.load()) tesseract::TessBaseAPI::ClearPersistentCache();
}

}  // namespace palvex::OCRService::engine
