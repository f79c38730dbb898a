/*
 * Turns an attachment into a data URL holding its bytes as Base64.
 */
#include "palvex/services/ai/AIEncoding.hpp"

namespace palvex::AIEncoding {

std::string dataURL(const AIRequest::Attachment& attachment) {
  const std::string encoded = base64Encode(attachment.data);
  std::string url;
  // 13 is "data:" (5) plus ";base64," (8).
  url.reserve(attachment.mimeType.size() + encoded.size() + 13);
  url += "data:";
  url += attachment.mimeType;
  url += ";base64,";
  url += encoded;
  return url;
}

}  // namespace palvex::AIEncoding
