#pragma once

// Notifications the desktop shows for us, as executors post them (the
// application's NotificationPosting). Linux asks no permission: posting is
// authorised while a notification server answers on the session bus and
// GNOME's switch for the application (where there is one) is on; otherwise it
// is denied and the caller shows a toast instead. The service keeps no state:
// every call asks the desktop afresh.
//
// Every call blocks on the session bus, for at most a few of the client's
// time-outs: call it from a request thread, never from the main thread.
// Nothing throws; failures end in false and a record in the action log.

#include "palvex/pipeline/NotificationPosting.hpp"
#include "palvex/platform/DesktopNotifications.hpp"

namespace palvex {

// Whether notifications may be posted, with the raw values the log names.
// Linux only ever gives authorized or denied; the other cases keep the
// values stable.
enum class NotificationAuthorization : int {
  notDetermined = 0,
  denied = 1,
  authorized = 2,
  provisional = 3,
  ephemeral = 4,
};

class SystemNotifications : public NotificationPosting {
 public:
  SystemNotifications() : SystemNotifications(DesktopNotifications::Options{}) {}
  explicit SystemNotifications(DesktopNotifications::Options options) : desktop_(options) {}

  // Authorized while a server answers and GNOME's switch is on; denied
  // otherwise.
  NotificationAuthorization authorization() const;

  // True when notifications may be posted. Otherwise logs the warning
  // "Notifications not authorized (status N); falling back to the toast",
  // N being the status's raw value, and returns false. There is no prompt to
  // show on Linux.
  bool ensureAuthorized() const;

  // Posts one notification with the title as its summary and the body shown
  // as plain text. False, without logging more, when not authorised; false
  // and the error "Notification not delivered" when the server refuses it or
  // does not answer in time; true once the server took it. Empty texts are
  // posted as they are.
  bool post(const std::string& title, const std::string& body) override;

 private:
  DesktopNotifications desktop_;
};

}  // namespace palvex
