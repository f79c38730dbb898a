// The media services' public functions whose work is done by the engines
// module: each hands its call on through the module's table, loading the
// module first when this is its first call.

#include "MediaEngines.hpp"

namespace palvex {

namespace MediaService {

// The table is one flat struct, so the two info functions have separate fields, mediaInfo here and
// imageInfo below. The token is moved because this by-value parameter is not used again.
MediaInfo info(const FileURL& file, std::stop_token stop) { return mediaEngines().mediaInfo(file, std::move(stop)); }

// Has no result, so a failure can reach the caller only as an exception, as does the
// std::runtime_error from mediaEngines() when the module cannot be loaded.
void requireVideo(const FileURL& file, std::stop_token stop) { mediaEngines().requireVideo(file, std::move(stop)); }

void convert(const FileURL& source, const FileURL& destination, VideoFormat format, const Progress& progress,
             std::stop_token stop) {
  mediaEngines().convertVideo(source, destination, format, progress, std::move(stop));
}

// The field's type is the decltype of this function, so changing the signature here changes the
// table too, and the module has to be rebuilt with it.
std::int64_t compress(const FileURL& source, const FileURL& destination, const Progress& progress,
                      std::stop_token stop) {
  return mediaEngines().compressVideo(source, destination, progress, std::move(stop));
}

void extractAudio(const FileURL& source, const FileURL& destination, AudioFormat format, std::stop_token stop) {
  mediaEngines().extractAudio(source, destination, format, std::move(stop));
}

void exportSpeechWAV(const FileURL& source, const FileURL& destination, std::stop_token stop) {
  mediaEngines().exportSpeechWAV(source, destination, std::move(stop));
}

// Nothing is checked or clamped on this side: everySeconds, limit and maxPixelSize reach the
// engine as given. The last two are both int, so exchanging them would compile unnoticed.
std::vector<FileURL> extractFrames(const FileURL& source, const FileURL& folder, const std::string& baseName,
                                   double everySeconds, int limit, int maxPixelSize, const Progress& progress,
                                   std::stop_token stop) {
  return mediaEngines().extractFrames(source, folder, baseName, everySeconds, limit, maxPixelSize, progress,
                                      std::move(stop));
}

void writeJPEG(const Picture& picture, const FileURL& destination, double quality) {
  mediaEngines().writeVideoFrameJPEG(picture, destination, quality);
}

// frameRate and maxDuration are neighbouring doubles, which the compiler cannot tell apart;
// exportFrameSequence takes them in the same order.
int makeGIF(const FileURL& source, const FileURL& destination, int maxWidth, double frameRate, double maxDuration,
            std::stop_token stop) {
  return mediaEngines().makeGIF(source, destination, maxWidth, frameRate, maxDuration, std::move(stop));
}

std::vector<FileURL> exportFrameSequence(const FileURL& source, const FileURL& folder, int maxWidth, double frameRate,
                                         double maxDuration, std::stop_token stop) {
  return mediaEngines().exportFrameSequence(source, folder, maxWidth, frameRate, maxDuration, std::move(stop));
}

// An empty maxPixelSize is passed on as empty, not replaced by a default, so the engine decides
// what it means.
Picture posterFrame(const FileURL& source, std::optional<int> maxPixelSize, std::stop_token stop) {
  return mediaEngines().posterFrame(source, maxPixelSize, std::move(stop));
}

Picture frameAt(const FileURL& source, double seconds, std::optional<int> maxPixelSize, std::stop_token stop) {
  return mediaEngines().frameAt(source, seconds, maxPixelSize, std::move(stop));
}

Artwork artwork(const FileURL& file, std::stop_token stop) { return mediaEngines().artwork(file, std::move(stop)); }

// The inputs are not counted here: an empty list goes to the engine like any other.
void merge(const std::vector<FileURL>& inputs, const FileURL& destination, bool audioOnly, const Progress& progress,
           std::stop_token stop) {
  mediaEngines().mergeMedia(inputs, destination, audioOnly, progress, std::move(stop));
}

}  // namespace MediaService

namespace ImageService {

// Hands on the engine's reference without copying the vector. Even this plain query loads the
// module if nothing has yet.
const std::vector<std::string>& inputTypes() { return mediaEngines().imageInputTypes(); }

ImageInfo info(const FileURL& source) { return mediaEngines().imageInfo(source); }

// Like the other ImageService calls, this takes no stop token, so a caller has no way to cancel it
// through its arguments.
void process(const FileURL& source, const FileURL& destination, ImageFormat format,
             const std::optional<ResizeRule>& resize, const std::optional<Rotation>& rotation,
             std::optional<double> quality, bool stripMetadata) {
  mediaEngines().processImage(source, destination, format, resize, rotation, quality, stripMetadata);
}

void removeMetadata(const FileURL& source, const FileURL& destination, ImageFormat format) {
  mediaEngines().removeImageMetadata(source, destination, format);
}

void compress(const FileURL& source, const FileURL& destination, ImageFormat format, std::optional<double> quality) {
  mediaEngines().compressImage(source, destination, format, quality);
}

// The limit is 64-bit because a pixel count can outgrow an int: 50000 by 50000 is 2.5 billion.
Picture uprightImage(const FileURL& source, std::int64_t maxPixels) {
  return mediaEngines().uprightImage(source, maxPixels);
}

// quality is a plain double here, so the caller must choose one; process, compress and write also
// accept none.
void crop(const FileURL& source, const FileURL& destination, const Rect& rect, ImageFormat format, double quality) {
  mediaEngines().cropImage(source, destination, rect, format, quality);
}

void write(const Picture& picture, const FileURL& destination, ImageFormat format, std::optional<double> quality) {
  mediaEngines().writeImage(picture, destination, format, quality);
}

Picture draw(const Picture& picture, int width, int height) { return mediaEngines().drawImage(picture, width, height); }

std::vector<std::uint8_t> jpegPreview(const FileURL& source, int maxPixelSize, double quality) {
  return mediaEngines().jpegPreview(source, maxPixelSize, quality);
}

std::vector<std::uint8_t> encodeJPEG(const Picture& picture, double quality) {
  return mediaEngines().encodeJPEG(picture, quality);
}

}  // namespace ImageService

// Sits directly in palvex but uses the same table, so asking about a format can load the module,
// and throws if that fails.
bool isEncodable(ImageFormat format) { return mediaEngines().imageFormatIsEncodable(format); }

namespace OCRService {

// Each recognize overload needs its own field, with the type written out in the table, because
// decltype of an overloaded function's address is ambiguous.
Result recognize(const FileURL& image, const std::vector<std::string>& languages, std::stop_token stop) {
  return mediaEngines().recognizeFile(image, languages, std::move(stop));
}

Result recognize(const Picture& picture, const std::vector<std::string>& languages, std::stop_token stop) {
  return mediaEngines().recognizePicture(picture, languages, std::move(stop));
}

// Uses loadedMediaEngines() where the other calls use mediaEngines(), so releasing caches never
// loads the libraries. The pointer needs no lock: it is published with release order, and the
// module is never closed.
void releaseCaches() {
  // Before the first recognition the module need not be there: nothing to let go.
  if (const MediaEngines* engines = loadedMediaEngines()) engines->releaseRecognizerCaches();
}

}  // namespace OCRService

namespace SubjectService {

void removeBackground(const FileURL& source, const FileURL& destination) {
  mediaEngines().removeBackground(source, destination);
}

std::vector<Barcode> detectBarcodes(const FileURL& image) { return mediaEngines().detectBarcodes(image); }

}  // namespace SubjectService

namespace PDFService {

// The image list is passed by reference, so it must stay unaltered until the call returns.
void makePDF(const std::vector<FileURL>& images, const FileURL& destination, double maxPagePoints,
             std::stop_token stop) {
  mediaEngines().makePDF(images, destination, maxPagePoints, std::move(stop));
}

}  // namespace PDFService

}  // namespace palvex
