// The module's one entry point: the table the services call it through.

#include "../src/MediaEngines.hpp"
#include "Engines.hpp"

// C linkage keeps the symbol's name unmangled and default visibility exports it, so that it can be
// looked up by this plain name once the module is loaded. The pointer stays the module's own:
// callers must not free it, nor use it after the module is unloaded.
extern "C" __attribute__((visibility("default"))) const palvex::MediaEngines* palvex_media_engines() {
  using namespace palvex;
  // Filled on the first call and constant from then on; the language makes this initialisation run
  // once even when several threads call at the same time.
  static const MediaEngines table = [] {
    MediaEngines engines;
    // Size and version travel with the table, so a caller can compare them with its own build
    // before it uses the entries.
    engines.size = sizeof(MediaEngines);
    engines.version = PALVEX_VERSION;

    // Only addresses are stored, no engine runs here. A new engine needs its entry here besides
    // its declaration in Engines.hpp.
    engines.mediaInfo = &MediaService::engine::info;
    engines.requireVideo = &MediaService::engine::requireVideo;
    engines.convertVideo = &MediaService::engine::convert;
    engines.compressVideo = &MediaService::engine::compress;
    engines.extractAudio = &MediaService::engine::extractAudio;
    engines.exportSpeechWAV = &MediaService::engine::exportSpeechWAV;
    engines.extractFrames = &MediaService::engine::extractFrames;
    engines.writeVideoFrameJPEG = &MediaService::engine::writeJPEG;
    engines.makeGIF = &MediaService::engine::makeGIF;
    engines.exportFrameSequence = &MediaService::engine::exportFrameSequence;
    engines.posterFrame = &MediaService::engine::posterFrame;
    engines.frameAt = &MediaService::engine::frameAt;
    engines.artwork = &MediaService::engine::artwork;
    engines.mergeMedia = &MediaService::engine::merge;

    engines.imageInputTypes = &ImageService::engine::inputTypes;
    engines.imageInfo = &ImageService::engine::info;
    engines.processImage = &ImageService::engine::process;
    engines.removeImageMetadata = &ImageService::engine::removeMetadata;
    engines.compressImage = &ImageService::engine::compress;
    engines.uprightImage = &ImageService::engine::uprightImage;
    engines.cropImage = &ImageService::engine::crop;
    engines.writeImage = &ImageService::engine::write;
    engines.drawImage = &ImageService::engine::draw;
    engines.jpegPreview = &ImageService::engine::jpegPreview;
    engines.encodeJPEG = &ImageService::engine::encodeJPEG;
    engines.imageFormatIsEncodable = &ImageService::engine::isEncodable;

    // Two overloads share this name; the type of each field picks the one for a file or for a
    // picture.
    engines.recognizeFile = &OCRService::engine::recognize;
    engines.recognizePicture = &OCRService::engine::recognize;
    engines.releaseRecognizerCaches = &OCRService::engine::releaseCaches;

    engines.removeBackground = &SubjectService::engine::removeBackground;
    engines.detectBarcodes = &SubjectService::engine::detectBarcodes;

    engines.makePDF = &PDFService::engine::makePDF;
    return engines;
  }();
  return &table;
}
