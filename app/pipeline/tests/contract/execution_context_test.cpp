// The execution context's defaults, the output mode and the waiting prompts.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "palvex/pipeline/ExecutionContext.hpp"
#include "palvex/pipeline/WaitingConflictPrompt.hpp"
#include "palvex/pipeline/WaitingPanels.hpp"

namespace palvex {
namespace {

TEST(ExecutionContextTest, UnwrappedProgressReportsDoNothingAndNeverFail) {
  ExecutionContext context;
  EXPECT_NO_THROW(context.reportProgress(1, 3));
  EXPECT_NO_THROW(context.reportItemProgress(0.5));
  ExecutionContext copy = context;
  EXPECT_NO_THROW(copy.reportProgress(3, 3));
}

TEST(OutputModeTest, RawValuesAndJSON) {
  for (auto [mode, raw] :
       {std::pair{OutputMode::keepBoth, "keepBoth"}, std::pair{OutputMode::overwrite, "overwrite"}}) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(rawValue(mode), raw);
    EXPECT_EQ(outputModeFromRawValue(raw), mode);
    EXPECT_EQ(Json(mode), Json(raw));
    EXPECT_EQ(Json(raw).get<OutputMode>(), mode);
  }
  for (const Json& bad : {Json("KeepBoth"), Json("replace"), Json(1), Json()}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_THROW(bad.get<OutputMode>(), DecodingError);
  }
}

// A prompt that records when it was asked, among the waiting marks.
class ScriptedPrompts final : public HostPanels, public ConflictPrompting {
 public:
  explicit ScriptedPrompts(std::vector<std::string>& events) : events_(events) {}
  bool throws = false;

  bool confirm(const std::string& title, const std::string&, const std::string&, bool, std::stop_token) override {
    events_.push_back("confirm " + title);
    if (throws) throw std::runtime_error("window failed");
    return true;
  }
  ConflictAnswer decide(const FileURL& destination, std::int64_t remaining, std::stop_token) override {
    events_.push_back("decide " + destination.lastPathComponent() + " " + std::to_string(remaining));
    if (throws) throw std::runtime_error("window failed");
    return {ConflictDecision::replace, true};
  }

 private:
  std::vector<std::string>& events_;
};

TEST(WaitingPromptsTest, MarkTheRequestWaitingWhileTheBasePromptIsOpen) {
  std::vector<std::string> events;
  auto base = std::make_shared<ScriptedPrompts>(events);
  auto setWaiting = [&](bool waiting) { events.push_back(waiting ? "waiting" : "resumed"); };

  WaitingPanels panels(base, setWaiting);
  EXPECT_TRUE(panels.confirm("Delete?", "m", "Delete", true, {}));
  WaitingConflictPrompt conflicts(base, setWaiting);
  EXPECT_EQ(conflicts.decide(FileURL::path("/x/a.png"), 2, {}), (ConflictAnswer{ConflictDecision::replace, true}));

  EXPECT_EQ(events, (std::vector<std::string>{"waiting", "confirm Delete?", "resumed", "waiting", "decide a.png 2",
                                              "resumed"}));
}

TEST(WaitingPromptsTest, ClearTheMarkWhenTheBasePromptThrows) {
  std::vector<std::string> events;
  auto base = std::make_shared<ScriptedPrompts>(events);
  base->throws = true;
  auto setWaiting = [&](bool waiting) { events.push_back(waiting ? "waiting" : "resumed"); };

  WaitingPanels panels(base, setWaiting);
  EXPECT_THROW(panels.confirm("t", "m", "c", false, {}), std::runtime_error);
  WaitingConflictPrompt conflicts(base, setWaiting);
  EXPECT_THROW(conflicts.decide(FileURL::path("/x/a.png"), 0, {}), std::runtime_error);

  EXPECT_EQ(events,
            (std::vector<std::string>{"waiting", "confirm t", "resumed", "waiting", "decide a.png 0", "resumed"}));
}

}  // namespace
}  // namespace palvex
