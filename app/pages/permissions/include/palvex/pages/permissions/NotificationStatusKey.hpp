#pragma once

// The text key of the notification state the permissions page shows.

#include <optional>
#include <string>

#include "palvex/feedback/SystemNotifications.hpp"

namespace palvex {

// "permissions.notifications.checking" before the first read; ".allowed" for
// authorised, provisional or ephemeral; ".denied"; ".notAsked" otherwise.
std::string notificationStatusKey(const std::optional<NotificationAuthorization>& status);

}  // namespace palvex
