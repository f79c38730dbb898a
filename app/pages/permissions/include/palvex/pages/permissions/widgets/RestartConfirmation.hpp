#pragma once

// Asks whether Files may be restarted (it closes every Files window) in a
// window-modal message box opened with open(); `restart` runs only when the
// user agrees. Main thread.

#include <functional>

class QWidget;

namespace palvex {

void confirmRestartOfFiles(QWidget* parent, std::function<void()> restart);

}  // namespace palvex
