#pragma once

// What an action takes as its inputs, and the one step that holds every
// request to it before the executor runs. The coordinator screens each
// request with its executor's AcceptedInputs: an input of another type fails
// alone with a reason naming it ("“x” is not a regular file: it is a named
// pipe"), and the executor sees only the others. An executor therefore never
// opens a named pipe, a socket or a device it was not built for, where a read
// would wait for a writer that never comes.
//
// The type of an input is read with stat(): a symbolic link counts as what it
// leads to, and no input is ever opened, so screening never blocks. An input
// whose type cannot be read (missing, a dangling link, a folder it may not
// search) is let through: its executor reports it in its own words.

#include <optional>
#include <string>
#include <vector>

#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/pipeline/ActionOutcome.hpp"

namespace palvex {

enum class AcceptedInputs {
  // Files whose content the action reads: anything else is refused.
  regularFiles,
  // Regular files and folders (packing, sizes, copies, opening with an
  // application): named pipes, sockets and devices are refused.
  filesAndFolders,
  // Any item: the action works on names and never opens an item (copying a
  // path, moving to the Trash, making a link).
  anyItem,
};

struct ScreenedRequest {
  // The request with only the admitted inputs, in their order; a files
  // context keeps its kind, its selection mode follows the admitted count.
  ActionRequest admitted;
  // One failure per refused input, in input order.
  std::vector<ActionFailure> refused;

  // True when inputs were refused and none is left to run.
  bool nothingAdmitted() const { return !refused.empty() && admitted.inputURLs().empty(); }
};

// Screens the request's inputs. Never throws for an input; any thread.
ScreenedRequest screenInputs(const ActionRequest& request, AcceptedInputs accepted);

// The reason an input is refused, or none when it is admitted (or its type
// cannot be read). Never opens the input.
std::optional<std::string> refusalOf(const FileURL& input, AcceptedInputs accepted);

// Adds the refused inputs to an executor's outcome: they join its failures,
// and its notice reports the partial result. A success becomes partial with
// the result's counts (a success whose count is not the succeeded inputs', as
// "Already compact: %lld PDFs", keeps its count for its key), a partial one
// counts them as failed, an error stays as
// it is. An executor that shows its result itself (no notice) gets a partial
// notice under `actionNameKey`, the action's name, with the first refusal as
// its second line; without a name, the first refusal as an error notice. A
// partial notice without a second line of its own shows the first refusal.
void addRefusals(ActionOutcome& outcome, const std::vector<ActionFailure>& refused, const std::string& actionNameKey);

}  // namespace palvex
