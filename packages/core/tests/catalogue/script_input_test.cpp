/*
 * Checks how a selection of files is handed to a script: as arguments, as one JSON text and as
 * environment variables. The environment embeds the JSON text, so whatever makes json() fail makes
 * environment() fail too, while arguments() passes raw bytes. The environment is also measured
 * against ExecLimits, and an oversized selection is refused as a whole. The final case runs a real
 * process to compare those limits with the kernel's.
 */
#include "palvex/core/catalogue/CustomAction.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

extern char** environ;

namespace palvex {
namespace {

using Item = CustomActionInput::Item;

TEST(ScriptInput, EmptyInput) {
  CustomActionInput input(std::vector<Item>{});
  EXPECT_EQ(input.count, 0);
  EXPECT_EQ(input.json(), R"({"count":0,"items":[]})");
  EXPECT_TRUE(input.arguments().empty());
  // All three variables are set even with nothing selected, so a script need not test for their
  // presence. The root directory keeps its slash.
  auto environment = input.environment(FileURL::path("/", true));
  EXPECT_EQ(environment, (std::map<std::string, std::string>{
                             {"PALVEX_COUNT", "0"}, {"PALVEX_ITEMS_JSON", R"({"count":0,"items":[]})"}, {"PALVEX_DIR", "/"}}));
}

TEST(ScriptInput, ArgumentsJsonAndEnvironment) {
  // The second path holds a quote, a backslash and a tab, which need escaping in JSON but must
  // reach the arguments untouched.
  CustomActionInput input({Item("/tmp/My File.txt", false), Item("/tmp/say \"hi\"\\\t.d", true), Item("/tmp/é", false)});
  EXPECT_EQ(input.count, 3);
  EXPECT_EQ(input.arguments(),
            (std::vector<std::string>{"/tmp/My File.txt", "/tmp/say \"hi\"\\\t.d", "/tmp/é"}));
  // Slashes are written as "\/" and é stays as it is. These are raw strings, so each backslash
  // shown is one in the output.
  const std::string expected =
      R"({"count":3,"items":[{"path":"\/tmp\/My File.txt","type":"file"},)"
      R"({"path":"\/tmp\/say \"hi\"\\\t.d","type":"directory"},{"path":"\/tmp\/é","type":"file"}]})";
  EXPECT_EQ(input.json(), expected);
  // The escaped text is still JSON that reads back to the same record.
  EXPECT_EQ(parseJson(input.json()).get<CustomActionInput>(), input);

  auto environment = input.environment(FileURL::path("/home/u/Work Dir", true));
  EXPECT_EQ(environment.size(), 3u);
  EXPECT_EQ(environment.at("PALVEX_COUNT"), "3");
  EXPECT_EQ(environment.at("PALVEX_ITEMS_JSON"), expected);
  // The directory is given as a path without its trailing slash, and in the URL form below "%20"
  // is decoded to a space.
  EXPECT_EQ(environment.at("PALVEX_DIR"), "/home/u/Work Dir");
  EXPECT_EQ(FileURL::parse("file:///home/u/Work%20Dir/").has_value(), true);
  EXPECT_EQ(input.environment(*FileURL::parse("file:///home/u/Work%20Dir/")).at("PALVEX_DIR"), "/home/u/Work Dir");

  // The order of the items is part of the value.
  CustomActionInput reversed({input.items[2], input.items[1], input.items[0]});
  EXPECT_NE(reversed, input);
  EXPECT_NE(reversed.json(), input.json());
}

TEST(ScriptInput, ReadingTheJsonForm) {
  auto input = parseJson(R"({"count": 5, "items": [{"path": "/a", "type": "file"}, {"path": "/b", "type": "link"}]})")
                   .get<CustomActionInput>();
  // The count is kept as read and not recomputed from the two items.
  EXPECT_EQ(input.count, 5);
  // The constructor's flag gives only "file" or "directory", so the "link" item is filled in by
  // hand.
  EXPECT_EQ(input.items, (std::vector<Item>{Item("/a", false), [] {
                            Item link;
                            link.path = "/b";
                            link.type = "link";
                            return link;
                          }()}));
  // Both members are required and null is not taken as absent, stricter than the reading of
  // InstalledTools.
  for (const char* text : {R"({"count": 1, "items": [{"path": "/a"}]})", R"({"items": []})",
                           R"({"count": 1})", R"({"count": "1", "items": []})", R"({"count": 1, "items": null})",
                           R"({"count": 1, "items": [{"path": null, "type": "file"}]})"})
    EXPECT_THROW(parseJson(text).get<CustomActionInput>(), DecodingError) << text;
}

TEST(ScriptInput, PathsThatAreNotUTF8FailWithAReason) {
  const std::string bad = "/tmp/caf\xE9.txt";  // Latin-1 bytes, as an old archive might leave them
  CustomActionInput input({Item("/tmp/ok", false), Item(bad, false)});
  EXPECT_EQ(input.items[0].problem(), std::nullopt);
  ASSERT_TRUE(input.items[1].problem().has_value());
  // The message shows the byte 0xE9 as U+FFFD, so it is valid UTF-8 itself and can be displayed.
  EXPECT_NE(input.items[1].problem()->find("/tmp/caf\uFFFD.txt"), std::string::npos) << *input.items[1].problem();
  EXPECT_EQ(input.arguments()[1], bad);  // arguments are bytes and stay unchanged
  for (const auto& call : std::vector<std::function<void()>>{[&] { (void)input.json(); },
                                                            [&] { (void)input.environment(FileURL::path("/tmp", true)); }}) {
    try {
      call();
      FAIL() << "no error for a path that is not UTF-8";
    } catch (const ScriptInputError& error) {
      EXPECT_EQ(error.reason(), ScriptInputError::Reason::pathNotUTF8);
      EXPECT_EQ(std::string(error.what()), *input.items[1].problem());
    }
  }
}

// The length includes the leading slash. It must be at least 1, because pathLength - 1 would wrap
// around for zero.
CustomActionInput inputOfSize(std::size_t items, std::size_t pathLength) {
  std::vector<Item> list;
  for (std::size_t i = 0; i < items; ++i) list.emplace_back("/" + std::string(pathLength - 1, 'a'), false);
  return CustomActionInput(std::move(list));
}

TEST(ScriptInput, LimitsAreReportedNeverShortened) {
  const FileURL dir = FileURL::path("/d", true);
  auto input = inputOfSize(3, 10);
  const std::size_t json = input.json().size();
  // A variable takes its name, "=", the value and a closing NUL. Here the JSON has 132 bytes and
  // the name with "=" has 18, so the variable needs 151.
  const std::size_t variable = std::string("PALVEX_ITEMS_JSON=").size() + json + 1;

  // The longest variable is exactly at the per-string limit: accepted; one byte less of room: refused.
  ExecLimits roomy{variable, 1 << 20};
  EXPECT_EQ(input.environment(dir, roomy).at("PALVEX_ITEMS_JSON").size(), json);
  ExecLimits tight{variable - 1, 1 << 20};
  try {
    (void)input.environment(dir, tight);
    FAIL() << "no error for an oversized variable";
  } catch (const ScriptInputError& error) {
    EXPECT_EQ(error.reason(), ScriptInputError::Reason::tooLarge);
    EXPECT_NE(std::string(error.what()).find("PALVEX_ITEMS_JSON"), std::string::npos) << error.what();
  }
  // The total counts arguments, variables and their pointers.
  ExecLimits small{1 << 20, variable + 10};
  // This total leaves 10 bytes beside the JSON variable, but "PALVEX_COUNT=3" and its NUL already
  // take 15. No single string is too long, so only the sum can refuse it.
  EXPECT_THROW((void)input.environment(dir, small), ScriptInputError);

  // With the system's own limits: a large selection of long paths is refused as a whole.
  auto big = inputOfSize(2000, 100);
  // Confirms that the selection really exceeds this system's limit, without which the next check
  // would prove nothing.
  EXPECT_GT(big.json().size(), ExecLimits::system().perString);
  EXPECT_THROW((void)big.environment(dir), ScriptInputError);

  // The argument fills the limit by itself, so its NUL is the one byte too many.
  EXPECT_THROW(checkExecLimits({"/bin/true", std::string(ExecLimits::system().perString, 'x')}, {}),
               ScriptInputError);
  EXPECT_NO_THROW(checkExecLimits({"/bin/true", "a"}, {{"A", "b"}}));
}

// Starts a process with one variable and returns zero or the error number, which posix_spawn hands
// back directly. Both arrays end in a null pointer, as the call requires.
int spawnWithVariable(std::size_t valueLength) {
  std::string variable = "X=" + std::string(valueLength, 'v');
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  char* envp[] = {variable.data(), nullptr};
  pid_t pid = 0;
  int error = posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, envp);
  if (error != 0) return error;
  int status = 0;
  // Reaps the child so that no zombie is left. Its exit status does not matter, only that it could
  // be started.
  waitpid(pid, &status, 0);
  return 0;
}

TEST(ScriptInput, PerStringLimitMatchesTheKernel) {
  const std::size_t limit = ExecLimits::system().perString;
  // The limit may be a larger multiple on other systems, so the lengths below are derived from it.
  EXPECT_EQ(limit % 131072, 0u);
  // "X=" + value + NUL filling the limit exactly starts; one byte more does not.
  EXPECT_EQ(spawnWithVariable(limit - 3), 0);
  EXPECT_EQ(spawnWithVariable(limit - 2), E2BIG);
  // The check has to draw the line at the same byte as the kernel: stricter would refuse
  // selections that work, looser would let the start fail with E2BIG.
  EXPECT_NO_THROW(checkExecLimits({"/bin/true"}, {{"X", std::string(limit - 3, 'v')}}));
  EXPECT_THROW(checkExecLimits({"/bin/true"}, {{"X", std::string(limit - 2, 'v')}}), ScriptInputError);
}

}  // namespace
}  // namespace palvex
