#pragma once

// System notifications as an executor posts them. The application's
// implementation speaks to the desktop's notification server.

#include <string>

namespace palvex {

class NotificationPosting {
 public:
  virtual ~NotificationPosting() = default;
  // Posts one notification; blocks the calling request thread until the
  // system took it or refused it. True when it was handed to the system.
  virtual bool post(const std::string& title, const std::string& body) = 0;
};

}  // namespace palvex
