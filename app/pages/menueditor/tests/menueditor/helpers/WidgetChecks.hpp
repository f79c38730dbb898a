#pragma once

#include <QWidget>

namespace palvex::testing {

// Every visible, enabled control a user acts on below `root` (buttons, combo
// boxes, text fields, lists) has an object name and an accessible name and
// takes the focus from Tab.
void expectNamedAndTabbable(const QWidget& root);

}  // namespace palvex::testing
