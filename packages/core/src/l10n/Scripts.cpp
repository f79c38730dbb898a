#include "Texts.hpp"

#include <array>

namespace palvex::l10n {

namespace {

constexpr auto kTexts = std::to_array<L10nEntry>({
    // Notices of a finished script action
    {"feedback.customActionDone", "Script finished"},
    {"feedback.customActionCopied", "Script output copied"},
    {"feedback.customActionNoOutput", "The script printed nothing"},
    // System notifications of a script action
    {"customAction.notification.done", "The script finished."},
    {"customAction.notification.failed %@", "“%@” failed"},
    // Why a script action could not run
    {"customAction.error.selectionTooLarge",
     "The selection is too large to hand to the script. Select fewer items and try again."},
    {"customAction.error.pathNotUTF8 %@",
     "The path “%@” cannot be handed to a script: its name is not valid UTF-8."},
});

}  // namespace

std::span<const L10nEntry> scriptTexts() { return kTexts; }

}  // namespace palvex::l10n
