#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/saliency.hpp>

#include "Engines.hpp"
#include "image/Vips.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/media/AtomicOutput.hpp"
#include "palvex/media/ImageServiceError.hpp"
#include "palvex/media/Picture.hpp"

namespace palvex::SubjectService::engine {

namespace fs = std::filesystem;

namespace {

// The side of the copy on which the subject is found; the mask is scaled up
// to the full picture afterwards.
constexpr int kAnalysisSide = 1024;
// A salient region smaller than this share of the picture is no subject.
constexpr double kSmallestSubject = 0.01;
// Salient regions over this share of the picture are no subject either.
constexpr double kLargestSubject = 0.95;
// A saliency map whose values span less than this is flat.
constexpr double kFlatSaliency = 0.25;

struct Source {
  vips::SourceType type;
  int width = 0;  // upright
  int height = 0;
  int orientation = 1;
};

Source open(const FileURL& file) {
  vips::start();
  const auto type = vips::sniff(file.path());
  if (!type) throw ImageServiceError::unreadable(file);
  Source source{*type};
  if (*type == vips::SourceType::bmp) {
    double scale = 1;
    const vips::Image whole = vips::uprightWithin(file.path(), *type, Picture::maxPixels, scale);
    if (!whole) throw ImageServiceError::unreadable(file);
    source.width = static_cast<int>(std::lround(whole.width() / scale));
    source.height = static_cast<int>(std::lround(whole.height() / scale));
    return source;
  }
  const vips::Image header = vips::load(file.path(), *type, vips::Access::sequential);
  if (!header) {
    vips::takeError();
    throw ImageServiceError::unreadable(file);
  }
  source.orientation = vips::orientation(header.get());
  source.width = header.width();
  source.height = header.height();
  if (vips::swapsSides(source.orientation)) std::swap(source.width, source.height);
  return source;
}

// The upright picture at full size, still lazy.
vips::Image fullPicture(const FileURL& file, const Source& source) {
  vips::Image picture =
      vips::load(file.path(), source.type,
                 vips::reordersRows(source.orientation) ? vips::Access::random : vips::Access::sequential);
  picture = vips::upright(std::move(picture), source.orientation);
  if (!picture) {
    vips::takeError();
    throw ImageServiceError::unreadable(file);
  }
  return picture;
}

// The upright picture shrunk so that its longer side is at most `side`, as
// 8-bit RGB in an OpenCV matrix (transparency laid on white).
cv::Mat analysisCopy(const FileURL& file, const Source& source, int side) {
  const double factor = std::min(1.0, static_cast<double>(side) / std::max(source.width, source.height));
  const int width = std::max(1, static_cast<int>(std::lround(source.width * factor)));
  const int height = std::max(1, static_cast<int>(std::lround(source.height * factor)));
  vips::Image copy =
      factor < 1.0 ? vips::thumbnail(file.path(), source.type, width, height) : fullPicture(file, source);
  copy = vips::flattenOnWhite(vips::toSRGB8(std::move(copy)));
  std::size_t size = 0;
  void* memory = copy ? vips_image_write_to_memory(copy.get(), &size) : nullptr;
  if (!memory) {
    vips::takeError();
    throw ImageServiceError::unreadable(file);
  }
  cv::Mat rgb(copy.height(), copy.width(), CV_8UC3, memory);
  cv::Mat owned = rgb.clone();
  g_free(memory);
  return owned;
}

// Finds the subjects on the small copy. The spectral-residual saliency map,
// split by Otsu's threshold, says where something stands out; it often marks
// mostly the outlines of what stands out, often in several pieces. Each
// piece of at least 1% of the picture gets a box with a margin around it,
// boxes that touch merge into one, and GrabCut takes what lies in the boxes
// as probable subject and everything outside as background, then follows
// the subjects' own edges. 255 marks the subject.
cv::Mat subjectMask(const cv::Mat& picture, const FileURL& file) {
  cv::Mat saliency;
  try {
    const auto detector = cv::makePtr<cv::saliency::StaticSaliencySpectralResidual>();
    if (!detector->computeSaliency(picture, saliency)) throw SubjectServiceError::maskFailed(file);
  } catch (const cv::Exception&) {
    throw SubjectServiceError::maskFailed(file);
  }
  cv::patchNaNs(saliency, 0);
  // The map is scaled to its own maximum; on a plain picture it is flat,
  // and Otsu would split noise.
  double lowest = 0, highest = 0;
  cv::minMaxLoc(saliency, &lowest, &highest);
  if (highest - lowest < kFlatSaliency) throw SubjectServiceError::noSubject(file);
  cv::Mat levels;
  saliency.convertTo(levels, CV_8U, 255.0 / highest);
  cv::Mat salient;
  cv::threshold(levels, salient, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  // The residual marks what is rare in the picture. When the subjects fill
  // much of it, the ground around them is the rare part and comes out
  // salient; the ground is what reaches the edges, so a salient class
  // covering most of the edges is the ground, and the other class the
  // subjects.
  const int edgePixels = 2 * (picture.cols + picture.rows);
  const int salientEdge = cv::countNonZero(salient.row(0)) + cv::countNonZero(salient.row(salient.rows - 1)) +
                          cv::countNonZero(salient.col(0)) + cv::countNonZero(salient.col(salient.cols - 1));
  if (salientEdge * 2 > edgePixels) cv::bitwise_not(salient, salient);
  std::vector<std::vector<cv::Point>> pieces;
  cv::findContours(salient, pieces, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);

  const double area = static_cast<double>(picture.total());
  const cv::Rect whole(0, 0, picture.cols, picture.rows);
  const int margin = std::max(picture.cols, picture.rows) / 10;
  cv::Mat boxes = cv::Mat::zeros(picture.size(), CV_8U);
  for (const auto& piece : pieces) {
    std::vector<cv::Point> hull;
    cv::convexHull(piece, hull);
    if (cv::contourArea(hull) < kSmallestSubject * area) continue;
    const cv::Rect bounds = cv::boundingRect(piece);
    const cv::Rect box(bounds.x - margin, bounds.y - margin, bounds.width + 2 * margin, bounds.height + 2 * margin);
    cv::rectangle(boxes, box & whole, cv::Scalar(255), cv::FILLED);
  }
  std::vector<std::vector<cv::Point>> groups;
  cv::findContours(boxes.clone(), groups, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  for (const auto& group : groups) cv::rectangle(boxes, cv::boundingRect(group), cv::Scalar(255), cv::FILLED);
  // Nothing, or everything: no subject stands out from a background.
  const int boxArea = cv::countNonZero(boxes);
  if (boxArea == 0 || boxArea > kLargestSubject * area) throw SubjectServiceError::noSubject(file);

  cv::Mat seeds(picture.size(), CV_8U, cv::Scalar(cv::GC_BGD));
  seeds.setTo(cv::Scalar(cv::GC_PR_FGD), boxes);
  cv::Mat background, foreground;
  try {
    cv::grabCut(picture, seeds, cv::Rect(), background, foreground, 5, cv::GC_INIT_WITH_MASK);
  } catch (const cv::Exception&) {
    throw SubjectServiceError::maskFailed(file);
  }
  cv::Mat mask = (seeds == cv::GC_FGD) | (seeds == cv::GC_PR_FGD);
  if (cv::countNonZero(mask) == 0) throw SubjectServiceError::noSubject(file);
  return mask;
}

// The picture with the mask, scaled to its full size, as its alpha.
vips::Image withMask(vips::Image picture, const cv::Mat& mask) {
  VipsImage* small =
      vips_image_new_from_memory_copy(mask.data, mask.total(), mask.cols, mask.rows, 1, VIPS_FORMAT_UCHAR);
  if (!small) return {};
  vips::Image alpha(small);
  VipsImage* out = nullptr;
  if (alpha.width() != picture.width() || alpha.height() != picture.height()) {
    const double across = static_cast<double>(picture.width()) / alpha.width();
    const double down = static_cast<double>(picture.height()) / alpha.height();
    if (vips_resize(alpha.get(), &out, across, "vscale", down, "kernel", VIPS_KERNEL_LINEAR, nullptr) != 0) return {};
    alpha = vips::Image(out);
    // Rounding may leave the scaled mask a pixel off the picture's size.
    if (vips_embed(alpha.get(), &out, 0, 0, picture.width(), picture.height(), "extend", VIPS_EXTEND_COPY, nullptr)) {
      return {};
    }
    alpha = vips::Image(out);
    if (vips_cast_uchar(alpha.get(), &out, nullptr) != 0) return {};
    alpha = vips::Image(out);
  }
  const bool interpretedAsColour = vips_image_guess_interpretation(picture.get()) == VIPS_INTERPRETATION_sRGB;
  picture = vips::toSRGB8(std::move(picture));
  if (!picture) return {};
  if (picture->Bands == 4) {
    // A picture that was transparent already stays so where it was.
    VipsImage *colour = nullptr, *ownAlpha = nullptr, *product = nullptr, *scaled = nullptr;
    if (vips_extract_band(picture.get(), &colour, 0, "n", 3, nullptr) != 0) return {};
    vips::Image colourBands(colour);
    if (vips_extract_band(picture.get(), &ownAlpha, 3, nullptr) != 0) return {};
    vips::Image own(ownAlpha);
    if (vips_multiply(own.get(), alpha.get(), &product, nullptr) != 0) return {};
    vips::Image multiplied(product);
    if (vips_linear1(multiplied.get(), &scaled, 1.0 / 255.0, 0.0, "uchar", TRUE, nullptr) != 0) return {};
    alpha = vips::Image(scaled);
    picture = std::move(colourBands);
  }
  if (vips_bandjoin2(picture.get(), alpha.get(), &out, nullptr) != 0) return {};
  vips::Image result(out);
  VipsImage* copy = nullptr;
  if (vips_copy(result.get(), &copy, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0) return {};
  result = vips::Image(copy);
  gchar** names = vips_image_get_fields(result.get());
  for (gchar** name = names; *name; ++name) {
    const std::string_view field(*name);
    // Only the pixels and, for pixels that were RGB already, their profile.
    if (field.starts_with("exif-") || field == VIPS_META_XMP_NAME || field == VIPS_META_IPTC_NAME ||
        field == VIPS_META_ORIENTATION || (field == VIPS_META_ICC_NAME && !interpretedAsColour)) {
      vips_image_remove(result.get(), *name);
    }
  }
  g_strfreev(names);
  return result;
}

std::string symbologyName(ZXing::BarcodeFormat format) {
  using ZXing::BarcodeFormat;
  switch (format) {
    case BarcodeFormat::QRCode:
      return "QR";
    case BarcodeFormat::MicroQRCode:
      return "MicroQR";
    case BarcodeFormat::Aztec:
      return "Aztec";
    case BarcodeFormat::PDF417:
      return "PDF417";
    case BarcodeFormat::DataMatrix:
      return "DataMatrix";
    case BarcodeFormat::MaxiCode:
      return "MaxiCode";
    case BarcodeFormat::Code128:
      return "Code128";
    case BarcodeFormat::Code39:
      return "Code39";
    case BarcodeFormat::Code93:
      return "Code93";
    case BarcodeFormat::Codabar:
      return "Codabar";
    case BarcodeFormat::EAN8:
      return "EAN8";
    case BarcodeFormat::EAN13:
      return "EAN13";
    case BarcodeFormat::UPCA:
      return "UPCA";
    case BarcodeFormat::UPCE:
      return "UPCE";
    case BarcodeFormat::ITF:
      return "ITF";
    case BarcodeFormat::DataBar:
      return "GS1DataBar";
    case BarcodeFormat::DataBarExpanded:
      return "GS1DataBarExpanded";
    default:
      return ZXing::ToString(format);
  }
}

}  // namespace

void removeBackground(const FileURL& source, const FileURL& destination) {
  if (AtomicOutput::isSameFile(source.path(), destination.path())) {
    throw ImageServiceError::writeFailed(destination, L10n::string("image.error.destinationIsSource"));
  }
  const Source opened = open(source);
  const cv::Mat mask = subjectMask(analysisCopy(source, opened, kAnalysisSide), source);
  vips::Image cutOut = withMask(fullPicture(source, opened), mask);
  if (!cutOut) {
    vips::takeError();
    throw SubjectServiceError::maskFailed(source);
  }
  AtomicOutput::write(destination, [&](const fs::path& scratch) {
    VipsTarget* target = vips_target_new_to_file(scratch.c_str());
    const bool saved = target && vips_pngsave_target(cutOut.get(), target, nullptr) == 0;
    if (target) g_object_unref(target);
    if (saved) return;
    vips::takeError();
    // The full picture is decoded only now; a damaged one fails here.
    if (!vips::decodesCompletely(source.path(), opened.type)) throw ImageServiceError::unreadable(source);
    throw ImageServiceError::encodeFailed(destination);
  });
}

std::vector<Barcode> detectBarcodes(const FileURL& image) {
  vips::start();
  const auto type = vips::sniff(image.path());
  if (!type) throw ImageServiceError::unreadable(image);
  double scale = 1;
  vips::Image grey = vips::toGrey8(vips::uprightWithin(image.path(), *type, Picture::maxPixels, scale));
  std::size_t size = 0;
  void* memory = grey ? vips_image_write_to_memory(grey.get(), &size) : nullptr;
  if (!memory) {
    vips::takeError();
    throw ImageServiceError::unreadable(image);
  }
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::Any);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  const ZXing::ImageView view(static_cast<const std::uint8_t*>(memory), grey.width(), grey.height(),
                              ZXing::ImageFormat::Lum);
  ZXing::Results results = ZXing::ReadBarcodes(view, hints);
  g_free(memory);

  const auto top = [](const ZXing::Result& result) {
    const auto& corners = result.position();
    return std::min({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
  };
  std::stable_sort(results.begin(), results.end(),
                   [&](const ZXing::Result& a, const ZXing::Result& b) { return top(a) < top(b); });
  std::vector<Barcode> codes;
  for (const ZXing::Result& result : results) {
    if (!result.isValid() || result.contentType() == ZXing::ContentType::Binary) continue;
    std::string text = result.text();
    if (text.empty()) continue;
    codes.push_back({std::move(text), symbologyName(result.format())});
  }
  if (codes.empty()) throw SubjectServiceError::noBarcode(image);
  return codes;
}

}  // namespace palvex::SubjectService::engine
