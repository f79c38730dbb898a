/*
 * Turns the context's output policy into a concrete mode, prompting through the panels only when
 * the policy is ask.
 */
#include "palvex/pipeline/OutputModeGate.hpp"

#include "palvex/pipeline/ExecutionError.hpp"

namespace palvex::OutputModeGate {

OutputMode resolve(const ExecutionContext& context, std::int64_t count, OutputModeKind kind, std::stop_token stop) {
  switch (context.outputPolicy) {
    case OutputPolicy::keepBoth:
      return OutputMode::keepBoth;
    case OutputPolicy::overwrite:
      return OutputMode::overwrite;
    case OutputPolicy::ask:
      break;
  }
  // Without panels nothing can answer, so ask then ends as a cancellation, the same as a prompt
  // that returns no choice.
  const std::optional<OutputModeChoice> choice =
      context.panels ? context.panels->promptOutputMode(count, kind, std::move(stop)) : std::nullopt;
  if (!choice) throw ExecutionError::cancelled();
  if (choice->remember && context.rememberOutputMode) context.rememberOutputMode(choice->mode);
  return choice->mode;
}

}  // namespace palvex::OutputModeGate
