/*
 * Builds the message of a media failure from its kind, the file's name and a free text, and hands
 * it to std::runtime_error. The parts are stored beside it, so handlers can test the kind without
 * parsing the message.
 */
#include "palvex/media/MediaServiceError.hpp"

#include "palvex/core/l10n/L10n.hpp"

namespace palvex {

namespace {

std::string describe(MediaServiceError::Kind kind, const FileURL& file, const std::string& text) {
  using Kind = MediaServiceError::Kind;
  const std::string name = file.lastPathComponent();
  switch (kind) {
    case Kind::unreadable:
      return L10n::format("media.error.unreadable %@", name);
    case Kind::noVideoTrack:
      return L10n::format("media.error.noVideoTrack %@", name);
    case Kind::noAudioTrack:
      return L10n::format("media.error.noAudioTrack %@", name);
    case Kind::unsupportedOutput:
      return L10n::format("media.error.unsupportedOutput %@", text);
    case Kind::exportFailed:
      // The one message with two arguments: file name first, then the text.
      return L10n::format("media.error.exportFailed %@ %@", name, text);
    case Kind::noArtwork:
      return L10n::format("media.error.noArtwork %@", name);
    case Kind::writeFailed:
      return L10n::format("media.error.writeFailed %@", name);
  }
  return {};
}

}  // namespace

// describe() must run before the moves; it does, because a base class is initialized ahead of the
// members.
MediaServiceError::MediaServiceError(Kind kind, FileURL file, std::string text)
    : std::runtime_error(describe(kind, file, text)), kind_(kind), file_(std::move(file)), text_(std::move(text)) {}

}  // namespace palvex
