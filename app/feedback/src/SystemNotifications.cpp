/*
 * Posts a desktop notification and tells the caller by a bool whether it went out, so that a toast
 * can take its place. post() goes through ensureAuthorized() and authorization() before it hands
 * the text to desktop_, and exceptions on the way end here.
 */
#include "palvex/feedback/SystemNotifications.hpp"

#include <exception>
#include <string>

#include "palvex/support/Log.hpp"

namespace palvex {

NotificationAuthorization SystemNotifications::authorization() const {
  // The cheap local switch first: a switched-off application never touches
  // the bus.
  if (!DesktopNotifications::enabledForApplication()) return NotificationAuthorization::denied;
  return desktop_.serverAnswers() ? NotificationAuthorization::authorized : NotificationAuthorization::denied;
}

bool SystemNotifications::ensureAuthorized() const {
  try {
    const auto status = authorization();
    if (status == NotificationAuthorization::authorized || status == NotificationAuthorization::provisional) {
      return true;
    }
    Log::action().warning("Notifications not authorized (status " + std::to_string(static_cast<int>(status)) +
                          "); falling back to the toast");
  } catch (...) {
    // Only memory can run out here; the caller shows its toast.
  }
  return false;
}

// True means only that notify() returned without throwing. An ordinary refusal is already logged
// by ensureAuthorized(), so that path adds no second message.
bool SystemNotifications::post(const std::string& title, const std::string& body) {
  try {
    if (!ensureAuthorized()) return false;
    desktop_.notify(title, body);
    return true;
  } catch (const std::exception& error) {
    Log::action().error("Notification not delivered", error);
  } catch (...) {
    Log::action().error("Notification not delivered");
  }
  return false;
}

}  // namespace palvex
