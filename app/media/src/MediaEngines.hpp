#pragma once

// The table through which the media services call their engines: the work
// that needs libvips, FFmpeg, Tesseract, OpenCV, zxing or cairo, built as the
// module palvex-media-engines (engines/ in this library). The module is
// loaded on the first call that needs it, never at start, and stays loaded;
// its libraries are then as visible to the process as if it had been linked
// with them.
//
// The module shares this process's copy of our own libraries (texts, log,
// container, scratch ledger): every program that links palvex_media exports
// its symbols for the module to bind to.
//
// Each field is the engine of the public function it is named for, and
// takes what that function takes (all arguments given).

#include <cstddef>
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

namespace palvex {

struct MediaEngines {
  // sizeof(MediaEngines) and the program version the module was built with:
  // a module from another build is refused, never called through a table of
  // another shape.
  std::size_t size = 0;
  const char* version = nullptr;

  decltype(&MediaService::info) mediaInfo = nullptr;
  decltype(&MediaService::requireVideo) requireVideo = nullptr;
  decltype(&MediaService::convert) convertVideo = nullptr;
  decltype(&MediaService::compress) compressVideo = nullptr;
  decltype(&MediaService::extractAudio) extractAudio = nullptr;
  decltype(&MediaService::exportSpeechWAV) exportSpeechWAV = nullptr;
  decltype(&MediaService::extractFrames) extractFrames = nullptr;
  decltype(&MediaService::writeJPEG) writeVideoFrameJPEG = nullptr;
  decltype(&MediaService::makeGIF) makeGIF = nullptr;
  decltype(&MediaService::exportFrameSequence) exportFrameSequence = nullptr;
  decltype(&MediaService::posterFrame) posterFrame = nullptr;
  decltype(&MediaService::frameAt) frameAt = nullptr;
  decltype(&MediaService::artwork) artwork = nullptr;
  decltype(&MediaService::merge) mergeMedia = nullptr;

  decltype(&ImageService::inputTypes) imageInputTypes = nullptr;
  decltype(&ImageService::info) imageInfo = nullptr;
  decltype(&ImageService::process) processImage = nullptr;
  decltype(&ImageService::removeMetadata) removeImageMetadata = nullptr;
  decltype(&ImageService::compress) compressImage = nullptr;
  decltype(&ImageService::uprightImage) uprightImage = nullptr;
  decltype(&ImageService::crop) cropImage = nullptr;
  decltype(&ImageService::write) writeImage = nullptr;
  decltype(&ImageService::draw) drawImage = nullptr;
  decltype(&ImageService::jpegPreview) jpegPreview = nullptr;
  decltype(&ImageService::encodeJPEG) encodeJPEG = nullptr;
  decltype(&palvex::isEncodable) imageFormatIsEncodable = nullptr;

  OCRService::Result (*recognizeFile)(const FileURL&, const std::vector<std::string>&, std::stop_token) = nullptr;
  OCRService::Result (*recognizePicture)(const Picture&, const std::vector<std::string>&, std::stop_token) = nullptr;
  decltype(&OCRService::releaseCaches) releaseRecognizerCaches = nullptr;

  decltype(&SubjectService::removeBackground) removeBackground = nullptr;
  decltype(&SubjectService::detectBarcodes) detectBarcodes = nullptr;

  decltype(&PDFService::makePDF) makePDF = nullptr;
};

// The name of the module's one exported function, which returns its table:
// extern "C" const MediaEngines* palvex_media_engines().
inline constexpr const char* mediaEnginesEntryPoint = "palvex_media_engines";

// The engines, loading the module on the first call from the first of: the
// module beside the running program (in <libdir>/palvex/ of its prefix), the
// one in the build tree, the installed one. Any thread; a second caller waits
// for the first's load. Throws std::runtime_error, naming the module and the
// loader's reason, when none loads or its table does not match; the next call
// tries again.
const MediaEngines& mediaEngines();

// The engines when a call has loaded them, nullptr before. Loads nothing.
const MediaEngines* loadedMediaEngines();

}  // namespace palvex
