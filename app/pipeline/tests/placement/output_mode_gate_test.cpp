// The output mode gate: stored policies answer at once, ask opens the window,
// a remembered choice is stored, a dismissed window cancels.

#include <gtest/gtest.h>

#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputModeGate.hpp"
#include "palvex/pipeline/WaitingPanels.hpp"

namespace palvex {
namespace {

using testing::ScriptedPanels;

// The callback made in context() captures this, so a Gate must outlive the contexts it hands out
// and must not be moved while they are in use. They share its panels, which lets a test read
// afterwards what was asked.
struct Gate {
  std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
  std::vector<OutputMode> remembered;
  ExecutionContext context(OutputPolicy policy) {
    ExecutionContext context;
    context.outputPolicy = policy;
    context.panels = panels;
    context.rememberOutputMode = [this](OutputMode mode) { remembered.push_back(mode); };
    return context;
  }
};

TEST(OutputModeGateTest, StoredPoliciesAnswerWithoutAWindow) {
  for (auto [policy, mode] : {std::pair{OutputPolicy::keepBoth, OutputMode::keepBoth},
                              std::pair{OutputPolicy::overwrite, OutputMode::overwrite}}) {
    // A stored policy has to hold whatever the count: neither 1 nor 40 may lead to a question.
    for (std::int64_t count : {1, 40}) {
      Gate gate;
      EXPECT_EQ(OutputModeGate::resolve(gate.context(policy), count, OutputModeKind::images), mode);
      EXPECT_TRUE(gate.panels->asked().empty());
      EXPECT_TRUE(gate.remembered.empty());
    }
  }
}

TEST(OutputModeGateTest, AskOpensTheWindowAndStoresOnlyARememberedChoice) {
  struct Case {
    OutputModeChoice choice;
    std::vector<OutputMode> remembered;
  };
  // Rows with false expect nothing stored. Rows with true expect exactly one entry, so storing the
  // choice twice would fail too.
  for (const Case& c : std::vector<Case>{
           {{OutputMode::overwrite, false}, {}},
           {{OutputMode::keepBoth, false}, {}},
           {{OutputMode::overwrite, true}, {OutputMode::overwrite}},
           {{OutputMode::keepBoth, true}, {OutputMode::keepBoth}},
       }) {
    Gate gate;
    gate.panels->outputModeAnswer = c.choice;
    EXPECT_EQ(OutputModeGate::resolve(gate.context(OutputPolicy::ask), 3, OutputModeKind::videos), c.choice.mode);
    // The count and the kind both reach the window: 3 and videos give "outputMode 3 videos".
    // Comparing the whole list also rules out a second question.
    EXPECT_EQ(gate.panels->asked(), std::vector<std::string>{"outputMode 3 videos"});
    EXPECT_EQ(gate.remembered, c.remembered);
  }
}

TEST(OutputModeGateTest, ADismissedWindowCancelsTheRequest) {
  // outputModeAnswer is left unset here, which is how the scripted panels play a dismissed window.
  Gate gate;
  try {
    OutputModeGate::resolve(gate.context(OutputPolicy::ask), 2, OutputModeKind::images);
    FAIL() << "a dismissed window must cancel";
  } catch (const ExecutionError& error) {
    EXPECT_EQ(error.errorCase(), ExecutionError::Case::cancelled);
  }
  EXPECT_TRUE(gate.remembered.empty());
}

TEST(OutputModeGateTest, WaitingPanelsMarkTheRequestWaitingAroundTheWindow) {
  Gate gate;
  gate.panels->outputModeAnswer = OutputModeChoice{OutputMode::overwrite, false};
  std::vector<std::string> events;
  auto waiting = std::make_shared<WaitingPanels>(gate.panels, [&](bool on) {
    events.push_back(on ? "waiting" : "resumed");
    if (on) {
      // Nothing has been asked yet at this point, which proves that the request is marked waiting
      // before the question reaches the wrapped panels.
      EXPECT_TRUE(gate.panels->asked().empty());
    }
  });
  ExecutionContext context = gate.context(OutputPolicy::ask);
  // This replaces the panels set by context(), but the answer and the record of questions still
  // come from gate.panels, which the wrapper forwards to.
  context.panels = waiting;
  EXPECT_EQ(OutputModeGate::resolve(context, 5, OutputModeKind::images), OutputMode::overwrite);
  EXPECT_EQ(events, (std::vector<std::string>{"waiting", "resumed"}));
  EXPECT_EQ(gate.panels->asked(), std::vector<std::string>{"outputMode 5 images"});
}

}  // namespace
}  // namespace palvex
