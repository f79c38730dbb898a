/*
 * Pairs each case with its sentence and byte count; the constructor is private, so outside code
 * builds new errors through these functions.
 */
#include "palvex/ai/content/PayloadLimiterError.hpp"

namespace palvex {

PayloadLimiterError PayloadLimiterError::cannotFit(std::int64_t bytes) {
  return {Case::cannotFit, bytes,
          "The preview could not be reduced below the size limit (" + std::to_string(bytes) + " bytes)."};
}

PayloadLimiterError PayloadLimiterError::unreadableImage() {
  return {Case::unreadableImage, 0, "The image could not be read for preview."};
}

}  // namespace palvex
