/*
 * Supplies the messages for actions that fail, are refused, are cancelled or end in part, along
 * with the prompt shown when a smart rename has no AI service. The pairs are fixed at compile time
 * and reach the rest of the program through one accessor, which allAreas() calls. Values such as a
 * file name or a reason are filled in later, so the texts carry specifiers where those values go.
 */
#include "Texts.hpp"

#include <array>

namespace palvex::l10n {

namespace {

// The specifiers after a key match those in its text in number, kind and order, so a changed text
// must keep them in step with its key. The plural group in "feedback.count %lld" picks a word by
// the number: 1 reads "1 item" and 3 reads "3 items". For "feedback.partial %lld %lld" the
// successes come first, so 4 and 1 read "4 succeeded, 1 failed". The interruption texts promise
// that the action was not run again, which ties them to how a restart treats unfinished work.
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Errors of the executors
    {"error.unsupportedAction %@", "The action “%@” is not available."},
    {"error.notADirectory %@", "“%@” is not a folder."},
    {"error.destinationExists %@", "“%@” already exists."},
    {"error.createFailed %@ %@", "Could not create “%@”: %@"},
    {"error.applicationNotFound %@", "The application “%@” is not installed."},
    {"error.openFailed %@", "“%@” could not open the items."},
    {"error.noTerminal %@", "“%@” runs in a terminal window, and no terminal application is installed."},
    // The value is the explanation written for the user ("Enter a name.").
    {"error.invalidName %@", "%@"},
    {"error.customActionFailed %@ %@", "The script action “%@” failed: %@"},
    {"error.customActionNoMatchingItems %@", "None of the selected items suits the script action “%@”."},
    {"error.customActionDisabled %@", "The script action “%@” is turned off."},
    {"error.renameFailed %@", "Renaming failed: %@"},
    {"error.pdf %@ %@", "Could not process the PDF “%@”: %@"},
    {"error.archive %@ %@", "Could not process the archive “%@”: %@"},
    {"error.media %@ %@", "Could not process the media file “%@”: %@"},
    {"error.image %@ %@", "Could not process the image “%@”: %@"},
    {"error.toolFailed %@ %@", "%@ failed: %@"},
    {"error.noInput", "None of the selected items can be used for this action."},
    {"error.locationUnavailable", "The location is not available."},
    {"error.cancelled", "Cancelled."},
    {"error.interrupted", "Palvex was stopped before this action finished. It was not run again."},
    {"error.unexpected", "The action stopped on an unexpected error."},
    {"error.mixedLocations", "The selected items must be in the same folder."},
    // An input the action cannot take, refused before the action runs
    {"input.refused.folder %@", "“%@” is not a regular file: it is a folder."},
    {"input.refused.pipe %@", "“%@” is not a regular file: it is a named pipe."},
    {"input.refused.socket %@", "“%@” is not a regular file: it is a socket."},
    {"input.refused.device %@", "“%@” is not a regular file: it is a device."},
    {"rename.smart.unavailable", "Smart rename needs an AI service. Set one up in Settings."},
    // Asked before a smart rename while no AI service is set up
    {"ai.notConfigured.title", "No AI service is set up"},
    {"ai.notConfigured.message",
     "Smart rename suggests names with an AI service. Choose a service and enter its key in Settings, then try again."},
    {"ai.notConfigured.configure", "Open Settings"},
    // Notices of finished requests
    {"feedback.requestUnreadable", "The request could not be read: it is too large. Nothing was done."},
    {"feedback.cancelled", "Cancelled."},
    {"feedback.interrupted %@", "“%@” was interrupted when Palvex stopped. It was not run again."},
    {"feedback.interruptedPartly %@ %@",
     "“%@” was interrupted when Palvex stopped. It was not run again; some items may already be in “%@”."},
    {"feedback.count %lld", "%lld %{one:item|other:items}"},
    {"feedback.partial %lld %lld", "%lld succeeded, %lld failed"},
});

}  // namespace

// The array converts to a span without a cast, and its length goes along, so a new pair above
// reaches the callers with no count to update here.
std::span<const L10nEntry> pipelineTexts() { return kTexts; }

}  // namespace palvex::l10n
