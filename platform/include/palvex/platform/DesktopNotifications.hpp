#pragma once

// A client of the desktop's notification server: the session-bus service
// "org.freedesktop.Notifications" that draws notification bubbles, and
// GNOME's per-application switch that silences them.
//
// Every call blocks its thread until the server answers or the client's
// time-out has passed, so a missing or hung server never holds a caller for
// long. Calls may come from any thread but belong on a worker: the main
// thread never waits on the bus. Each notification is new (replaces_id 0), so
// none ever replaces another.

#include <chrono>
#include <cstdint>
#include <string>

namespace palvex {

class DesktopNotifications {
 public:
  // Where the server lives on the session bus.
  static constexpr const char* busName = "org.freedesktop.Notifications";
  static constexpr const char* objectPath = "/org/freedesktop/Notifications";
  static constexpr const char* interfaceName = "org.freedesktop.Notifications";

  // How notifications name us: the application name, and the desktop entry
  // and themed icon of the application.
  static constexpr const char* applicationName = "Palvex";
  static constexpr const char* desktopEntry = "com.tomsel.palvex";
  // The freedesktop sound-theme name asked for with every notification.
  static constexpr const char* soundName = "message-new-instant";

  // GNOME keeps one settings object per application, at a path made of the
  // desktop entry's name with "-" for ".".
  static constexpr const char* gnomeSettingsSchema = "org.gnome.desktop.notifications.application";
  static constexpr const char* gnomeSettingsPath = "/org/gnome/desktop/notifications/application/com-tomsel-palvex/";

  static constexpr std::chrono::milliseconds defaultTimeout{3000};

  struct Options {
    // The longest a single call waits for the server's answer.
    std::chrono::milliseconds timeout = defaultTimeout;
  };

  DesktopNotifications() : DesktopNotifications(Options{}) {}
  explicit DesktopNotifications(Options options) : options_(options) {}

  // True when a server answers GetServerInformation within the time-out.
  // False when there is no session bus, nobody owns (or can be started for)
  // the name, the server returns an error or does not answer in time. Never
  // throws.
  bool serverAnswers() const;

  // Whether GNOME's switch for this application lets notifications through.
  // True when the switch is on, and when the desktop has no such switch (the
  // settings schema is not installed). Reads the user's settings; never
  // throws.
  static bool enabledForApplication();

  // Shows one notification and returns the id the server gave it. The
  // summary is plain text and goes as it stands. The body is plain text too,
  // but servers read markup in bodies, so "&", "<" and ">" are sent as
  // entities and show literally; quotes stay, since they mean nothing outside
  // a tag and some servers show a numeric entity such as "&#39;" as it
  // stands. Bytes that are not UTF-8 (a bus message cannot carry them) are
  // sent as U+FFFD. Throws GLibError (MainContext.hpp) when there is no
  // session bus, the server returns an error or it does not answer within
  // the time-out (G_IO_ERROR_TIMED_OUT).
  std::uint32_t notify(const std::string& summary, const std::string& body) const;

 private:
  Options options_;
};

}  // namespace palvex
