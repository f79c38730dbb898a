#include "palvex/executors/media/MediaExecutors.hpp"

#include "palvex/executors/media/MediaExecutor.hpp"

namespace palvex {

std::vector<std::shared_ptr<const ActionExecutor>> mediaExecutors() {
  using Kind = MediaExecutor::Kind;
  std::vector<std::shared_ptr<const ActionExecutor>> executors;
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("video.convert"), Kind::videoConvert));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("video.batchConvert"), Kind::videoConvert));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("video.compress"), Kind::videoCompress));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("video.batchCompress"), Kind::videoCompress));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("video.extractAudio"), Kind::extractAudio));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("video.batchExtractAudio"), Kind::extractAudio));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("audio.batchConvert"), Kind::audioConvert));
  executors.push_back(std::make_shared<MediaExecutor>(ActionID("audio.convert"), Kind::audioConvert));
  return executors;
}

}  // namespace palvex
