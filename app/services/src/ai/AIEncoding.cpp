#include "palvex/services/ai/AIEncoding.hpp"

namespace palvex::AIEncoding {

std::string dataURL(const AIRequest::Attachment& attachment) {
  return "data:" + attachment.mimeType + ";base64," + base64Encode(attachment.data);
}

}  // namespace palvex::AIEncoding
