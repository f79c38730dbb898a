#pragma once

// What window tests share. Linking this library gives every test program one
// QApplication on the offscreen platform (unless QT_QPA_PLATFORM says
// otherwise), made on the main thread before the first test, in the light
// palette, with test-mode texts off.

#include <chrono>
#include <functional>
#include <string>

#include <QList>
#include <QString>
#include <QWidget>

namespace palvex::testing {

// Runs the event loop (Qt's and GLib's default context, which Qt's loop
// drives) until `done` holds; false when it still does not after `limit`. The
// limit only bounds a broken test: no test waits for time to pass.
bool processEventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(20));
// Runs every event that is already queued, and those they queue, a few
// rounds deep.
void processPendingEvents();

// Saves `widget` as <name>-light.png and <name>-dark.png in the build
// folder's screenshots/, drawn in each palette; the light palette is back in
// place afterwards. Returns the two paths.
QList<QString> saveScreenshots(QWidget& widget, const std::string& name);

QList<QWidget*> allTopLevelWidgets();
void reportMissingChild(const QWidget* root, const QString& key);

// The visible top-level widgets of type T whose objectName is `name` (any
// name when empty), newest last.
template <typename T = QWidget>
QList<T*> visibleTopLevels(const QString& name = {}) {
  QList<T*> found;
  for (QWidget* widget : allTopLevelWidgets()) {
    if (!widget->isVisible()) continue;
    if (!name.isEmpty() && widget->objectName() != name) continue;
    if (auto* typed = qobject_cast<T*>(widget)) found.push_back(typed);
  }
  return found;
}

// The child of `root` of type T whose objectName is `key`; fails the current
// test (and returns null) when there is none.
template <typename T>
T* child(const QWidget* root, const QString& key) {
  T* found = root ? root->findChild<T*>(key) : nullptr;
  if (!found) reportMissingChild(root, key);
  return found;
}
}  // namespace palvex::testing
