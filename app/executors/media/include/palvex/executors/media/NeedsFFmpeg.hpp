#pragma once

// A file asked for an audio format that only the ffmpeg program writes while
// no complete ffmpeg is installed. what() is the user's sentence, naming the
// format in capitals ("MP3", "FLAC").

#include <stdexcept>
#include <string>

namespace palvex {

class NeedsFFmpeg : public std::runtime_error {
 public:
  explicit NeedsFFmpeg(std::string format);
  const std::string& format() const { return format_; }

 private:
  std::string format_;
};

}  // namespace palvex
