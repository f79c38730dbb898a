/*
 * Keeps the extension status polling only while a window is visible, by filtering the window's
 * show and hide events.
 */
#include "palvex/pages/permissions/widgets/ExtensionPolling.hpp"

#include <QEvent>
#include <QWidget>

#include "palvex/pages/permissions/FilesExtensionStatus.hpp"

namespace palvex {

ExtensionPolling::ExtensionPolling(QWidget* window, FilesExtensionStatus& extension)
    : QObject(window), extension_(extension) {
  window->installEventFilter(this);
  // A window that is already visible sends no Show event now, so polling has to start here.
  if (window->isVisible()) {
    extension_.refresh();
    extension_.startPolling(interval);
  }
}

// The window may be destroyed without a Hide event reaching this filter; the status must outlive
// it for this call.
ExtensionPolling::~ExtensionPolling() { extension_.stopPolling(); }

bool ExtensionPolling::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    extension_.refresh();
    extension_.startPolling(interval);
  } else if (event->type() == QEvent::Hide) {
    extension_.stopPolling();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace palvex
