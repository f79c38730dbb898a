/*
 * Turns the program's arguments into options, and the options into the calls to hand to another
 * instance. Each argument is sorted into one of four kinds, and what fits none is kept as ignored.
 * A later command replaces an earlier one, while request URLs add up in their order.
 */
#include "palvex/shell/LaunchOptions.hpp"

#include "palvex/core/channel/RequestChannel.hpp"

namespace palvex {

std::string_view rawValue(LaunchCommand command) {
  switch (command) {
    case LaunchCommand::show:
      return "show";
    case LaunchCommand::preferences:
      return "preferences";
    case LaunchCommand::quit:
      return "quit";
  }
  return "show";
}

std::optional<LaunchCommand> launchCommandFromRawValue(std::string_view text) {
  for (auto command : {LaunchCommand::show, LaunchCommand::preferences, LaunchCommand::quit}) {
    if (rawValue(command) == text) return command;
  }
  return std::nullopt;
}

bool LaunchOptions::startsInBackground() const {
  // These two ask for a window, so they win over --background and over request URLs.
  if (command == LaunchCommand::show || command == LaunchCommand::preferences) return false;
  return background || !requestURLs.empty();
}

std::vector<UUID> LaunchOptions::requestIDs() const {
  std::vector<UUID> ids;
  for (const auto& url : requestURLs) {
    if (auto id = IPCContracts::requestID(url)) ids.push_back(*id);
  }
  return ids;
}

LaunchOptions parseLaunchArguments(std::span<const std::string> arguments) {
  LaunchOptions options;
  for (const auto& argument : arguments) {
    if (argument == "--background") {
      options.background = true;
    } else if (argument.starts_with("--") && launchCommandFromRawValue(std::string_view(argument).substr(2))) {
      // For "--quit", substr(2) leaves "quit", which is looked up among the raw values.
      options.command = launchCommandFromRawValue(std::string_view(argument).substr(2));
    } else if (IPCContracts::requestID(argument)) {
      options.requestURLs.push_back(argument);
    } else {
      options.ignored.push_back(argument);
    }
  }
  return options;
}

std::vector<HandOff> handOffsFor(const LaunchOptions& options) {
  std::vector<HandOff> calls;
  if (!options.requestURLs.empty()) calls.push_back(HandOff::open(options.requestURLs));
  if (options.command) calls.push_back(HandOff::action(*options.command));
  // No arguments give one activate call; --background alone gives an empty list.
  if (calls.empty() && !options.background) calls.push_back(HandOff::activate());
  return calls;
}

}  // namespace palvex
