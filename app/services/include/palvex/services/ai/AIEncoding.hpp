#pragma once

// How attachments travel inside a request body.

#include <string>

#include "palvex/services/ai/AIRequest.hpp"

namespace palvex::AIEncoding {

// "data:<MIME type>;base64,<standard Base64 of the bytes>", no line breaks.
std::string dataURL(const AIRequest::Attachment& attachment);

}  // namespace palvex::AIEncoding
