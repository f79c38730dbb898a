#pragma once

// What the program was started with, and what a second start hands to the
// instance that runs already. The command line is:
//   palvex [--background] [--show | --preferences | --quit] [URL...]
// "--background" (the autostart entry and the bus's service file pass it)
// starts without the window, and so does a start with a request URL (the
// file-manager extension's wake-up). "--show", "--preferences" and "--quit"
// are the desktop entry's actions, which stand in for the tray menu where
// the desktop shows no tray. Any other argument is a URL: only request URLs
// ("palvex://request?id=<UUID>", see IPCContracts::requestID) are kept, the
// rest are ignored, as are unknown options.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/support/UUID.hpp"

namespace palvex {

// The desktop entry's actions; a running instance receives each by its raw
// value through ActivateAction.
enum class LaunchCommand { show, preferences, quit };

// "show", "preferences", "quit".
std::string_view rawValue(LaunchCommand command);
// Exact match of a raw value; none for any other text.
std::optional<LaunchCommand> launchCommandFromRawValue(std::string_view text);

struct LaunchOptions {
  bool background = false;                 // "--background" was given
  std::optional<LaunchCommand> command;    // the last command option given
  std::vector<std::string> requestURLs;    // the request URLs, as given, in order
  std::vector<std::string> ignored;        // every other argument

  // Starts without showing the window: "--background" or a request URL, and
  // no "--show" or "--preferences".
  bool startsInBackground() const;
  // The identifiers the request URLs name, in order.
  std::vector<UUID> requestIDs() const;

  bool operator==(const LaunchOptions&) const = default;
};

// Reads the arguments that follow the program's name.
LaunchOptions parseLaunchArguments(std::span<const std::string> arguments);

// One call a second start makes on the running instance.
struct HandOff {
  enum class Kind {
    open,            // Open(urls): the request URLs
    activate,        // Activate: bring the window up
    activateAction,  // ActivateAction(rawValue(command))
  };
  Kind kind = Kind::activate;
  std::vector<std::string> urls;
  std::optional<LaunchCommand> command;

  static HandOff open(std::vector<std::string> urls) { return {Kind::open, std::move(urls), std::nullopt}; }
  static HandOff activate() { return {Kind::activate, {}, std::nullopt}; }
  static HandOff action(LaunchCommand command) { return {Kind::activateAction, {}, command}; }

  bool operator==(const HandOff&) const = default;
};

// The calls a second start makes, in order: Open with the request URLs when
// there are any, then ActivateAction with the command when there is one. A
// start with neither activates, unless it is a start in the background
// (autostart while the program runs), which makes no call at all.
std::vector<HandOff> handOffsFor(const LaunchOptions& options);

}  // namespace palvex
