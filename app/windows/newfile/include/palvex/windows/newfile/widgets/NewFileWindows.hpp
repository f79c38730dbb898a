#pragma once

// The new-file action's two prompts, as floating panels on the live host
// panels (see LivePanels::Options):
// - the name prompt: one field, checked on every keystroke (the first problem,
//   or the hint, shows under it); Create and Return confirm only a usable
//   name, which comes back trimmed;
// - the template picker: the offered templates in the caller's order, the
//   first one chosen; Create and Return answer the chosen template's id. A
//   double click only chooses a row.
// Cancel, Escape and the close box answer none. Main thread.

#include <memory>
#include <string>
#include <vector>

#include "palvex/core/menu/TemplateChoice.hpp"
#include "palvex/feedback/PendingPrompt.hpp"
#include "palvex/support/FileURL.hpp"

class QDialog;

namespace palvex {

QDialog* openNewFileNamePrompt(const std::shared_ptr<PendingPrompt<std::string>>& prompt, const FileURL& folder);
QDialog* openTemplatePicker(const std::shared_ptr<PendingPrompt<std::string>>& prompt,
                            const std::vector<TemplateChoice>& choices);

}  // namespace palvex
