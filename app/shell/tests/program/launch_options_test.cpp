/*
 * Checks how command-line arguments become launch options, and how those become the ordered list
 * of things a second start hands to the running program. Parsing sorts arguments into flags,
 * request URLs and ignored ones, and handOffsFor works from that result alone.
 */
#include "palvex/shell/LaunchOptions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace palvex {
namespace {

// One identifier is in upper case and the other in lower case: both must be accepted and the URLs
// kept letter for letter.
const std::string kRequest = "palvex://request?id=8F2C56D1-2B0A-4E7C-9B1D-3C5E7A9F1B2D";
const std::string kOtherRequest = "palvex://request?id=0d4b3c2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a";

TEST(LaunchOptions, ArgumentsSetTheModeAndWhatASecondStartHandsOver) {
  struct Case {
    std::vector<std::string> arguments;
    bool background;
    std::vector<HandOff> handOffs;
  };
  const std::vector<Case> cases = {
      // From the application grid or a terminal: the window comes up.
      {{}, false, {HandOff::activate()}},
      // Autostart and the bus's service file.
      {{"--background"}, true, {}},
      // The extension's wake-up through the scheme handler.
      {{kRequest}, true, {HandOff::open({kRequest})}},
      {{kRequest, kOtherRequest}, true, {HandOff::open({kRequest, kOtherRequest})}},
      {{"--background", kRequest}, true, {HandOff::open({kRequest})}},
      // The desktop entry's actions.
      {{"--show"}, false, {HandOff::action(LaunchCommand::show)}},
      {{"--background", "--preferences"}, false, {HandOff::action(LaunchCommand::preferences)}},
      {{"--quit"}, false, {HandOff::action(LaunchCommand::quit)}},
      {{kRequest, "--quit"}, true, {HandOff::open({kRequest}), HandOff::action(LaunchCommand::quit)}},
      // Not request URLs, unknown options: ignored, so a plain start.
      {{"palvex://request?id=not-a-uuid"}, false, {HandOff::activate()}},
      {{"palvex://other?id=8F2C56D1-2B0A-4E7C-9B1D-3C5E7A9F1B2D"}, false, {HandOff::activate()}},
      {{"https://example.com/"}, false, {HandOff::activate()}},
      {{"--bogus", "-background", "--Background"}, false, {HandOff::activate()}},
  };
  // A command beats --background: with --preferences added, the start is not a background one. A
  // request URL counts as a background start even beside --quit, and its open is handed over
  // before the quit, so the request is not lost to the program ending. Arguments that are all
  // ignored leave a plain activation.
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& argument : c.arguments) joined += argument + " ";
    SCOPED_TRACE(joined);
    const auto options = parseLaunchArguments(c.arguments);
    EXPECT_EQ(options.startsInBackground(), c.background);
    EXPECT_EQ(handOffsFor(options), c.handOffs);
  }
}

TEST(LaunchOptions, KeepsRequestURLsAsGivenAndReportsTheRest) {
  const std::vector<std::string> arguments = {"file:///tmp/a", kOtherRequest, "--bogus", kRequest};
  const auto options = parseLaunchArguments(arguments);
  // Both lists keep the order of the arguments, so kOtherRequest stays first and the second
  // identifier below belongs to kRequest.
  EXPECT_EQ(options.requestURLs, (std::vector<std::string>{kOtherRequest, kRequest}));
  EXPECT_EQ(options.ignored, (std::vector<std::string>{"file:///tmp/a", "--bogus"}));
  // Has to hold before the second element is read.
  ASSERT_EQ(options.requestIDs().size(), 2u);
  EXPECT_EQ(options.requestIDs()[1].string(), "8F2C56D1-2B0A-4E7C-9B1D-3C5E7A9F1B2D");
}

TEST(LaunchOptions, CommandsRoundTripTheirRawValues) {
  for (auto command : {LaunchCommand::show, LaunchCommand::preferences, LaunchCommand::quit}) {
    SCOPED_TRACE(std::string(rawValue(command)));
    EXPECT_EQ(launchCommandFromRawValue(rawValue(command)), command);
  }
  // Parsing is exact: a capital letter or an empty text gives no command.
  EXPECT_EQ(launchCommandFromRawValue("Show"), std::nullopt);
  EXPECT_EQ(launchCommandFromRawValue(""), std::nullopt);
}

}  // namespace
}  // namespace palvex
