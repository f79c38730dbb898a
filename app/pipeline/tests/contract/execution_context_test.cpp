// The execution context's defaults, the output mode and the waiting prompts.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "palvex/pipeline/ExecutionContext.hpp"
#include "palvex/pipeline/WaitingConflictPrompt.hpp"
#include "palvex/pipeline/WaitingPanels.hpp"

namespace palvex {
namespace {

// Covers the defaults of ExecutionContext, the text forms of OutputMode and RenameMode, and the
// two wrappers WaitingPanels and WaitingConflictPrompt. A wrapper calls setWaiting with true,
// passes the prompt to its base, then calls setWaiting with false. The fake bases and the
// setWaiting lambdas append to one shared vector, so the order of its entries shows whether the
// marks enclose the prompt. That vector is held by reference and has to outlive the fakes and
// wrappers.
TEST(ExecutionContextTest, UnwrappedProgressReportsDoNothingAndNeverFail) {
  ExecutionContext context;
  EXPECT_NO_THROW(context.reportProgress(1, 3));
  EXPECT_NO_THROW(context.reportItemProgress(0.5));
  // A copy has to keep the harmless defaults too, and a report at the very end, 3 of 3, is no
  // special case.
  ExecutionContext copy = context;
  EXPECT_NO_THROW(copy.reportProgress(3, 3));
}

// Four directions are checked for each mode: to text, from text, to JSON and from JSON. The JSON
// form must equal the plain raw string.
TEST(OutputModeTest, RawValuesAndJSON) {
  for (auto [mode, raw] :
       {std::pair{OutputMode::keepBoth, "keepBoth"}, std::pair{OutputMode::overwrite, "overwrite"}}) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(rawValue(mode), raw);
    EXPECT_EQ(outputModeFromRawValue(raw), mode);
    EXPECT_EQ(Json(mode), Json(raw));
    EXPECT_EQ(Json(raw).get<OutputMode>(), mode);
  }
  // Wrong case, an unknown word, a number and null all have to end in DecodingError; an exception
  // of another type would fail the check.
  for (const Json& bad : {Json("KeepBoth"), Json("replace"), Json(1), Json()}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_THROW(bad.get<OutputMode>(), DecodingError);
  }
}

// A prompt that records when it was asked, among the waiting marks.
class ScriptedPrompts final : public HostPanels, public ConflictPrompting {
 public:
  explicit ScriptedPrompts(std::vector<std::string>& events) : events_(events) {}
  // Read at the time of the call, so a test can set it after the prompts have been built. Both
  // methods record their event before they look at it, which leaves a trace of the prompt even
  // when it fails.
  bool throws = false;

  bool confirm(const std::string& title, const std::string&, const std::string&, bool, std::stop_token) override {
    events_.push_back("confirm " + title);
    if (throws) throw std::runtime_error("window failed");
    return true;
  }
  // Writes the destination's last component and the remaining count into the event, so "decide
  // a.png 2" proves that the wrapper passed both arguments on.
  ConflictAnswer decide(const FileURL& destination, std::int64_t remaining, std::stop_token) override {
    events_.push_back("decide " + destination.lastPathComponent() + " " + std::to_string(remaining));
    if (throws) throw std::runtime_error("window failed");
    return {ConflictDecision::replace, true};
  }

 private:
  std::vector<std::string>& events_;
};

// One ScriptedPrompts object serves as the base of both wrappers, because it implements both
// interfaces. Their events therefore land in one list, in call order.
TEST(WaitingPromptsTest, MarkTheRequestWaitingWhileTheBasePromptIsOpen) {
  std::vector<std::string> events;
  auto base = std::make_shared<ScriptedPrompts>(events);
  auto setWaiting = [&](bool waiting) { events.push_back(waiting ? "waiting" : "resumed"); };

  WaitingPanels panels(base, setWaiting);
  EXPECT_TRUE(panels.confirm("Delete?", "m", "Delete", true, {}));
  WaitingConflictPrompt conflicts(base, setWaiting);
  // Compares the whole answer, so the wrapper must return the decision and its flag as the base
  // gave them.
  EXPECT_EQ(conflicts.decide(FileURL::path("/x/a.png"), 2, {}), (ConflictAnswer{ConflictDecision::replace, true}));

  // Each prompt gets its own pair of marks: the first wrapper has already reported "resumed"
  // before the second reports "waiting".
  EXPECT_EQ(events, (std::vector<std::string>{"waiting", "confirm Delete?", "resumed", "waiting", "decide a.png 2",
                                              "resumed"}));
}

// The mark has to be cleared on the way out of an exception as well, or the request would stay
// marked as waiting after its prompt is gone. The base's own exception type must still reach the
// caller.
TEST(WaitingPromptsTest, ClearTheMarkWhenTheBasePromptThrows) {
  std::vector<std::string> events;
  auto base = std::make_shared<ScriptedPrompts>(events);
  base->throws = true;
  auto setWaiting = [&](bool waiting) { events.push_back(waiting ? "waiting" : "resumed"); };

  WaitingPanels panels(base, setWaiting);
  EXPECT_THROW(panels.confirm("t", "m", "c", false, {}), std::runtime_error);
  WaitingConflictPrompt conflicts(base, setWaiting);
  EXPECT_THROW(conflicts.decide(FileURL::path("/x/a.png"), 0, {}), std::runtime_error);

  // "resumed" follows each failed prompt exactly once, and the second wrapper starts again with a
  // fresh "waiting".
  EXPECT_EQ(events,
            (std::vector<std::string>{"waiting", "confirm t", "resumed", "waiting", "decide a.png 0", "resumed"}));
}

// Panels that record which of their prompts was asked.
class RecordingPanels final : public HostPanels {
 public:
  explicit RecordingPanels(std::vector<std::string>& events) : events_(events) {}

  // The returned URL is the one note() builds, here /tmp/directory, which lets the test check that
  // the wrapper hands back the base's answer.
  std::optional<FileURL> chooseDirectory(const std::string&, std::stop_token) override { return note("directory"); }
  std::optional<FileURL> chooseApplication(std::stop_token) override { return note("application"); }
  bool confirm(const std::string&, const std::string&, const std::string&, bool, std::stop_token) override {
    note("confirm");
    return true;
  }
  std::optional<std::string> promptNewFileName(const FileURL&, std::stop_token) override {
    note("newFileName");
    return "a.txt";
  }
  std::optional<std::string> promptText(const std::string&, const std::string&, const std::string&,
                                        std::stop_token) override {
    note("text");
    return " typed ";
  }
  std::optional<std::string> promptPassword(const std::string&, const std::string&, std::stop_token) override {
    note("password");
    return "secret";
  }
  // Returns the files in reverse, so a wrapper that merely echoed its input would be caught.
  std::optional<std::vector<FileURL>> promptOrder(const std::vector<FileURL>& urls, const std::string&,
                                                  std::stop_token) override {
    note("order");
    return std::vector<FileURL>(urls.rbegin(), urls.rend());
  }
  // Mixes both arguments into the answer: duration 2 with defaults {5, 7} gives an interval of 5 +
  // 2 = 7 and keeps the limit 7. A lost duration would leave the interval at 5.
  std::optional<FrameOptions> promptFrameOptions(double duration, const FrameOptions& defaults,
                                                 std::stop_token) override {
    note("frames");
    return FrameOptions{defaults.interval + duration, defaults.limit};
  }
  std::optional<std::string> promptTemplate(const std::vector<TemplateChoice>&, std::stop_token) override {
    note("template");
    return "t1";
  }
  // Echoes the given values, so the result shows that the map came through the wrapper unchanged.
  std::optional<std::map<std::string, std::string>> promptCustomActionParameters(
      const std::string&, const std::vector<CustomActionParameter>&, const std::map<std::string, std::string>& values,
      std::stop_token) override {
    note("parameters");
    return values;
  }
  std::optional<OutputModeChoice> promptOutputMode(std::int64_t, OutputModeKind, std::stop_token) override {
    note("outputMode");
    return OutputModeChoice{OutputMode::overwrite, true};
  }
  void presentInfo(const FileInfo& info) override { note("info " + info.name); }
  void presentResult(const std::string&, const std::vector<std::string>&, const std::optional<std::string>&,
                     const std::optional<std::string>&, std::stop_token) override {
    note("result");
  }
  // Puts the mode's raw value into the event, as in "rename smart", since the empty result could
  // not show which mode arrived.
  std::optional<RenameTransaction> runBatchRename(const std::vector<FileURL>&, RenameMode mode,
                                                  std::stop_token) override {
    note(std::string("rename ") + std::string(rawValue(mode)));
    return std::nullopt;
  }
  // Runs the action at once instead of waiting for a user, so the test can see that the wrapper
  // passed on a working callback. An empty action is skipped.
  void offerUndo(const std::string& key, std::int64_t count, UndoAction undo) override {
    note("undo " + key + " " + std::to_string(count));
    if (undo) undo();
  }

 private:
  // Appends the event and returns a URL made from the same word. Only the two choosers use that
  // result; the other prompts call it for the record alone.
  std::optional<FileURL> note(const std::string& what) {
    events_.push_back(what);
    return FileURL::path("/tmp/" + what, true);
  }
  std::vector<std::string>& events_;
};

TEST(WaitingPromptsTest, EveryPromptThatWaitsForTheUserIsMarkedAndTheOthersPassStraightThrough) {
  std::vector<std::string> events;
  auto base = std::make_shared<RecordingPanels>(events);
  WaitingPanels panels(base, [&](bool waiting) { events.push_back(waiting ? "waiting" : "resumed"); });
  const std::vector<FileURL> urls = {FileURL::path("/x/a"), FileURL::path("/x/b")};

  // The name is both the trace label and the exact event that RecordingPanels writes, so it must
  // match the text given to note(). The flag marked tells whether "waiting" and "resumed" belong
  // around it.
  struct Case {
    std::string name;
    std::function<void()> call;
    bool marked;
  };
  // Declared before the table because the undo entry's lambda captures it by reference.
  bool undone = false;
  const std::vector<Case> cases = {
      {"directory", [&] { EXPECT_EQ(panels.chooseDirectory("t", {}), FileURL::path("/tmp/directory", true)); }, true},
      {"application", [&] { EXPECT_TRUE(panels.chooseApplication({})); }, true},
      {"confirm", [&] { EXPECT_TRUE(panels.confirm("t", "m", "c", false, {})); }, true},
      {"newFileName", [&] { EXPECT_EQ(panels.promptNewFileName(urls[0], {}), "a.txt"); }, true},
      {"text", [&] { EXPECT_EQ(panels.promptText("t", "m", "p", {}), " typed "); }, true},
      {"password", [&] { EXPECT_EQ(panels.promptPassword("t", "m", {}), "secret"); }, true},
      {"order",
       [&] { EXPECT_EQ(panels.promptOrder(urls, "t", {}), (std::vector<FileURL>{urls[1], urls[0]})); }, true},
      {"frames", [&] { EXPECT_EQ(panels.promptFrameOptions(2, FrameOptions{5, 7}, {}), (FrameOptions{7, 7})); }, true},
      {"template", [&] { EXPECT_EQ(panels.promptTemplate({}, {}), "t1"); }, true},
      {"parameters",
       [&] {
         const std::map<std::string, std::string> values = {{"k", "v"}};
         EXPECT_EQ(panels.promptCustomActionParameters("t", {}, values, {}), values);
       },
       true},
      {"outputMode",
       [&] {
         EXPECT_EQ(panels.promptOutputMode(2, OutputModeKind::images, {}),
                   (OutputModeChoice{OutputMode::overwrite, true}));
       },
       true},
      {"result", [&] { panels.presentResult("t", {"l"}, "copy", std::nullopt, {}); }, true},
      {"rename smart", [&] { EXPECT_EQ(panels.runBatchRename(urls, RenameMode::smart, {}), std::nullopt); }, true},
      {"info a",
       [&] {
         FileInfo info;
         info.name = "a";
         panels.presentInfo(info);
       },
       false},
      {"undo feedback.trashed 3", [&] { panels.offerUndo("feedback.trashed", 3, [&] { undone = true; }); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one vector; without clearing it, the events of earlier cases would appear in
    // the comparison.
    events.clear();
    c.call();
    // A marked case such as "text" expects waiting, text, resumed. The info and undo cases expect
    // their single event, since these calls don't hold the request up for an answer.
    const std::vector<std::string> expected =
        c.marked ? std::vector<std::string>{"waiting", c.name, "resumed"} : std::vector<std::string>{c.name};
    EXPECT_EQ(events, expected);
  }
  // Set only by the action given to offerUndo, so it proves that the callback itself got through
  // the wrapper.
  EXPECT_TRUE(undone);
}

// ConfirmOnly overrides confirm alone and can still be created, so the other prompts have default
// bodies. The ones asked here answer with nullopt, which a caller has to handle as no answer.
TEST(HostPanelsTest, PanelsWithoutAWindowAnswerNothing) {
  class ConfirmOnly final : public HostPanels {
   public:
    bool confirm(const std::string&, const std::string&, const std::string&, bool, std::stop_token) override {
      return true;
    }
  } panels;
  EXPECT_EQ(panels.chooseDirectory("t", {}), std::nullopt);
  EXPECT_EQ(panels.promptText("t", "m", "p", {}), std::nullopt);
  EXPECT_EQ(panels.promptOrder({FileURL::path("/a")}, "t", {}), std::nullopt);
  EXPECT_EQ(panels.runBatchRename({FileURL::path("/a")}, RenameMode::replace, {}), std::nullopt);
  bool undone = false;
  // The default offer drops the action without running it: no offer shown must not mean that the
  // work is undone.
  panels.offerUndo("k", 1, [&] { undone = true; });
  EXPECT_FALSE(undone);
}

TEST(RenameModeTest, RawValuesRoundTrip) {
  for (const auto* raw : {"replace", "prefix", "suffix", "sequence", "date", "regex", "smart"}) {
    SCOPED_TRACE(raw);
    const auto mode = renameModeFromRawValue(raw);
    // Stops the test here, because the next line dereferences the optional.
    ASSERT_TRUE(mode);
    EXPECT_EQ(rawValue(*mode), raw);
  }
  // Matching is case-sensitive: "smart" is a mode, "Smart" is not.
  EXPECT_EQ(renameModeFromRawValue("Smart"), std::nullopt);
}

}  // namespace
}  // namespace palvex
