/*
 * Builds the list that ties each media action ID to a MediaExecutor and the kind of work it does.
 * A single action and its batch twin share one kind, so here they differ only in their ID. The
 * list is made afresh on every call and handed to the caller, with no state kept in between.
 */
#include "palvex/executors/media/MediaExecutors.hpp"

#include "palvex/executors/media/MediaExecutor.hpp"

namespace palvex {

std::vector<std::shared_ptr<const ActionExecutor>> mediaExecutors() {
  using Kind = MediaExecutor::Kind;
  std::vector<std::shared_ptr<const ActionExecutor>> executors;
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("video.convert"), Kind::videoConvert));
  // The batch ID gets its own executor but the same kind as video.convert, so a change to what
  // videoConvert does reaches both actions.
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("video.batchConvert"), Kind::videoConvert));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("video.compress"), Kind::videoCompress));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("video.batchCompress"), Kind::videoCompress));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("video.extractAudio"), Kind::extractAudio));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("video.toGIF"), Kind::gif));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("video.cover"), Kind::videoCover));
  // Kind::info also serves audio.info below, so the work behind it has to suit video and sound
  // files alike.
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("video.info"), Kind::info));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("video.frames"), Kind::frames));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("video.batchFrames"), Kind::frames));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("video.batchExtractAudio"), Kind::extractAudio));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("video.merge"), Kind::mergeVideo));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("audio.batchConvert"), Kind::audioConvert));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("audio.merge"), Kind::mergeAudio));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("audio.convert"), Kind::audioConvert));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("audio.cover"), Kind::audioCover));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("audio.info"), Kind::info));
  return executors;
}

}  // namespace palvex
