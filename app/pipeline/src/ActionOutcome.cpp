#include "palvex/pipeline/ActionOutcome.hpp"

#include "palvex/core/l10n/L10n.hpp"

namespace palvex {

namespace {

constexpr std::string_view kSeparator = " · ";

}  // namespace

std::string ActionFeedback::mainLine() const {
  if (const auto* success = asSuccess()) {
    // In test mode the text is the key, so the test for "%lld" reads the key
    // and the two ways of showing the count stay apart there too.
    const std::string text = L10n::string(success->key);
    if (text.find("%lld") != std::string::npos) return L10n::format(success->key, success->count);
    if (success->count < 2) return text;
    return text + std::string(kSeparator) + L10n::format("feedback.count %lld", success->count);
  }
  if (const auto* partial = asPartial()) {
    // A success text that counts ("Merged %lld PDFs") counts what succeeded,
    // unless the notice says what else it counts.
    std::string text = L10n::string(partial->key);
    if (text.find("%lld") != std::string::npos) {
      text = L10n::format(partial->key, partial->keyCount.value_or(partial->succeeded));
    }
    return text + std::string(kSeparator) +
           L10n::format("feedback.partial %lld %lld", partial->succeeded, partial->failed);
  }
  return asError()->message;
}

std::optional<std::string> ActionFeedback::detailLine() const {
  if (const auto* success = asSuccess()) return success->detail;
  if (const auto* partial = asPartial()) return partial->detail;
  return std::nullopt;
}

bool ActionFeedback::isError() const { return asSuccess() == nullptr; }

std::string_view ActionFeedback::symbol() const {
  if (asSuccess()) return "checkmark.circle";
  if (asPartial()) return "exclamationmark.triangle";
  return "xmark.circle";
}

}  // namespace palvex
