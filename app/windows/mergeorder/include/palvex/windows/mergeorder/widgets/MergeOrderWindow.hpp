#pragma once

// The merge-order panel of the media merge actions: the files in a list, in
// the order they will be joined, each row showing its position, the file's
// icon and its name (shortened in the middle). Rows are put in order by
// dragging them or by moving the selected row up and down. Start and Return
// answer every file in the order shown; Cancel, Escape and the close box
// answer none (see LivePanels::Options). `title` is shown as given. Main
// thread.

#include <memory>
#include <string>
#include <vector>

#include "palvex/feedback/PendingPrompt.hpp"
#include "palvex/support/FileURL.hpp"

class QDialog;

namespace palvex {

QDialog* openMergeOrderPrompt(const std::shared_ptr<PendingPrompt<std::vector<FileURL>>>& prompt,
                              const std::vector<FileURL>& urls, const std::string& title);

}  // namespace palvex
