#pragma once

// One request to a large-language-model service: instructions, the user's
// message, images to look at, and how long and how varied the reply may be.
// A plain value: build it on any thread and hand it to a provider.

#include <cstdint>
#include <string>
#include <vector>

#include "palvex/support/Base64.hpp"

namespace palvex {

struct AIRequest {
  // An image sent beside the text. Providers send `data` Base64-encoded.
  struct Attachment {
    std::string mimeType;  // "image/jpeg"
    Bytes data;            // the image file's raw bytes

    bool operator==(const Attachment&) const = default;
  };

  std::string systemPrompt;
  std::string userText;
  std::vector<Attachment> attachments;
  std::int64_t maxTokens = 0;
  double temperature = 0;

  bool operator==(const AIRequest&) const = default;
};

}  // namespace palvex
