/*
 * Hands each piece of work, moved rather than copied, to postToMainContext.
 */
#include "palvex/feedback/PendingPrompt.hpp"

#include "palvex/platform/MainContext.hpp"

namespace palvex {

PostToMain defaultPostToMain() {
  return [](std::function<void()> work) { postToMainContext(std::move(work)); };
}

}  // namespace palvex
