/*
 * Maps the notification authorization to a text key; an empty value means that no answer has been
 * read yet.
 */
#include "palvex/pages/permissions/NotificationStatusKey.hpp"

namespace palvex {

std::string notificationStatusKey(const std::optional<NotificationAuthorization>& status) {
  if (!status) return "permissions.notifications.checking";
  switch (*status) {
    case NotificationAuthorization::authorized:
    case NotificationAuthorization::provisional:
    case NotificationAuthorization::ephemeral:
      return "permissions.notifications.allowed";
    case NotificationAuthorization::denied:
      return "permissions.notifications.denied";
    // Leaves the switch for the shared return below, which also covers a value outside the
    // enumeration.
    case NotificationAuthorization::notDetermined:
      break;
  }
  return "permissions.notifications.notAsked";
}

}  // namespace palvex
