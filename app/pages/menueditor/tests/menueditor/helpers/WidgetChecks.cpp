/*
 * Walks the widgets below a root and records a non-fatal failure for each missing name or Tab
 * stop, so one run reports them all.
 */
#include "helpers/WidgetChecks.hpp"

#include <gtest/gtest.h>

#include <string>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>

namespace palvex::testing {

void expectNamedAndTabbable(const QWidget& root) {
  for (QWidget* widget : root.findChildren<QWidget*>()) {
    const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                         qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractItemView*>(widget);
    // Visibility is judged relative to the root, so a root that was not shown itself still gets
    // its controls checked.
    if (!control || !widget->isVisibleTo(&root) || !widget->isEnabled()) continue;
    // The pop-up list a combo box makes for itself.
    if (widget->parentWidget() && widget->parentWidget()->inherits("QComboBoxPrivateContainer")) continue;
    SCOPED_TRACE(widget->metaObject()->className() + std::string(" ") + widget->objectName().toStdString());
    EXPECT_FALSE(widget->accessibleName().isEmpty());
    EXPECT_FALSE(widget->objectName().isEmpty());
    // This tests a bit, so StrongFocus passes as well as TabFocus.
    EXPECT_TRUE(widget->focusPolicy() & Qt::TabFocus);
  }
}

}  // namespace palvex::testing
