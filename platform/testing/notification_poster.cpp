// Posts one notification a number of times and exits at once, with no main
// loop: the other side of the tests that receive notifications from another
// process.
//
//   palvex_notification_poster <name> <count>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "palvex/platform/DistributedNotifications.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <name> <count>\n", argv[0]);
    return 2;
  }
  const int count = std::atoi(argv[2]);
  try {
    for (int i = 0; i < count; ++i) palvex::postDistributedNotification(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
