#pragma once

// The media services' work that needs the large libraries (libvips, FFmpeg,
// Tesseract, OpenCV, zxing, cairo). It is built as a module of its own,
// palvex-media-engines, which the program loads the first time one of these
// is called (see src/MediaEngines.hpp), so that a program that has not yet
// touched a picture, a video or a scan does not map those libraries at all.
//
// Each function does what the one of the same name in the public header of
// its service says (MediaService.hpp, ImageService.hpp, JPEGPreview.hpp,
// ImageFormat.hpp, OCRService.hpp, SubjectService.hpp, PDFService.hpp); the
// public functions reach these through the module's table. Inside the module
// the engines call each other directly.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/media/ImageFormat.hpp"
#include "palvex/media/ImageService.hpp"
#include "palvex/media/JPEGPreview.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/media/OCRService.hpp"
#include "palvex/media/PDFService.hpp"
#include "palvex/media/SubjectService.hpp"

namespace palvex::MediaService::engine {

MediaInfo info(const FileURL& file, std::stop_token stop);
void requireVideo(const FileURL& file, std::stop_token stop);
void convert(const FileURL& source, const FileURL& destination, VideoFormat format, const Progress& progress,
             std::stop_token stop);
std::int64_t compress(const FileURL& source, const FileURL& destination, const Progress& progress,
                      std::stop_token stop);
void extractAudio(const FileURL& source, const FileURL& destination, AudioFormat format, std::stop_token stop);
void exportSpeechWAV(const FileURL& source, const FileURL& destination, std::stop_token stop);
std::vector<FileURL> extractFrames(const FileURL& source, const FileURL& folder, const std::string& baseName,
                                   double everySeconds, int limit, int maxPixelSize, const Progress& progress,
                                   std::stop_token stop);
void writeJPEG(const Picture& picture, const FileURL& destination, double quality);
int makeGIF(const FileURL& source, const FileURL& destination, int maxWidth, double frameRate, double maxDuration,
            std::stop_token stop);
std::vector<FileURL> exportFrameSequence(const FileURL& source, const FileURL& folder, int maxWidth, double frameRate,
                                         double maxDuration, std::stop_token stop);
Picture posterFrame(const FileURL& source, std::optional<int> maxPixelSize, std::stop_token stop);
Picture frameAt(const FileURL& source, double seconds, std::optional<int> maxPixelSize, std::stop_token stop);
Artwork artwork(const FileURL& file, std::stop_token stop);
void merge(const std::vector<FileURL>& inputs, const FileURL& destination, bool audioOnly, const Progress& progress,
           std::stop_token stop);

}  // namespace palvex::MediaService::engine

namespace palvex::ImageService::engine {

const std::vector<std::string>& inputTypes();
ImageInfo info(const FileURL& source);
void process(const FileURL& source, const FileURL& destination, ImageFormat format,
             const std::optional<ResizeRule>& resize, const std::optional<Rotation>& rotation,
             std::optional<double> quality, bool stripMetadata);
void removeMetadata(const FileURL& source, const FileURL& destination, ImageFormat format);
void compress(const FileURL& source, const FileURL& destination, ImageFormat format, std::optional<double> quality);
Picture uprightImage(const FileURL& source, std::int64_t maxPixels);
void crop(const FileURL& source, const FileURL& destination, const Rect& rect, ImageFormat format, double quality);
void write(const Picture& picture, const FileURL& destination, ImageFormat format, std::optional<double> quality);
Picture draw(const Picture& picture, int width, int height);
std::vector<std::uint8_t> jpegPreview(const FileURL& source, int maxPixelSize, double quality);
std::vector<std::uint8_t> encodeJPEG(const Picture& picture, double quality);
// palvex::isEncodable
bool isEncodable(ImageFormat format);

}  // namespace palvex::ImageService::engine

namespace palvex::OCRService::engine {

Result recognize(const FileURL& image, const std::vector<std::string>& languages, std::stop_token stop);
Result recognize(const Picture& picture, const std::vector<std::string>& languages, std::stop_token stop);
void releaseCaches();

}  // namespace palvex::OCRService::engine

namespace palvex::SubjectService::engine {

void removeBackground(const FileURL& source, const FileURL& destination);
std::vector<Barcode> detectBarcodes(const FileURL& image);

}  // namespace palvex::SubjectService::engine

namespace palvex::PDFService::engine {

void makePDF(const std::vector<FileURL>& images, const FileURL& destination, double maxPagePoints,
             std::stop_token stop);

}  // namespace palvex::PDFService::engine
