// A script action with a declared parameter, run by the script runner with
// the live host panels: the runner asks through the parameters window, the
// user types a value, and the script runs with it.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/scripts/CustomActionExecutor.hpp"
#include "palvex/feedback/widgets/LivePanels.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/testing/WidgetTesting.hpp"
#include "palvex/windows/scriptparameters/widgets/CustomActionParametersWindow.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::processEventsUntil;
using testing::visibleTopLevels;

TEST(ScriptRunPrompt, TheRunnerAsksForTheValueAndTheScriptRunsWithIt) {
  L10n::ScopedTestMode keys;
  testing::ScopedHome home;
  testing::TempDir files;
  testing::TempDir scratch;
  testing::ScopedEnv tmpdir{"TMPDIR", scratch.path().string()};
  const auto item = files.path() / "photo.jpg";
  testing::writeFile(item, "x");
  const auto written = files.path() / "quality.txt";

  CustomAction action;
  action.id = UUID::random();
  action.name = "Shrink";
  action.target = CustomActionTarget::files;
  // The @param line declares the parameter, and the script receives its value in
  // PALVEX_PARAM_QUALITY. printf '%s' adds no newline, so the file must hold exactly the answer.
  action.script =
      "#!/bin/sh\n# @param quality \"Quality\" number 1...100 = 80\nprintf '%s' \"$PALVEX_PARAM_QUALITY\" > '" +
      written.string() + "'\n";

  testing::TestContext doubles;
  ExecutionContext context = doubles.context();
  LivePanels::Options options;
  options.openCustomActionParameters = openCustomActionParametersPrompt;
  // Replaces the panels of the test context with live ones, so the runner opens the real window.
  context.panels = std::make_shared<LivePanels>(options);

  ActionRequest request;
  request.id = UUID::random();
  request.actionID = action.actionID();
  request.context = PalvexContext::files({FileURL::path(item.string())}, FileKind::image, SelectionMode::single);
  // The executor gets the action through this lookup by id; any other id finds nothing.
  const CustomActionExecutor executor(request.actionID, [action](const UUID& id) -> std::optional<CustomAction> {
    if (id == action.id) return action;
    return std::nullopt;
  });

  std::promise<bool> finished;
  auto done = finished.get_future();
  // execute() waits for the user's answer, so it runs on a worker while this thread serves the
  // window. An exception leaving a thread's function would end the whole process, so it is turned
  // into false. The worker is declared after everything it refers to and is therefore joined
  // before those are destroyed.
  std::jthread worker([&] {
    try {
      executor.execute(request, context, {});
      finished.set_value(true);
    } catch (...) {
      finished.set_value(false);
    }
  });

  QDialog* panel = nullptr;
  ASSERT_TRUE(processEventsUntil([&] {
    const auto panels = visibleTopLevels<QDialog>("customActions.parametersPrompt");
    panel = panels.isEmpty() ? nullptr : panels.last();
    return panel != nullptr;
  }));
  EXPECT_EQ(panel->windowTitle(), "Shrink");
  auto* field = child<QLineEdit>(panel, "customActions.parameter.quality");
  EXPECT_EQ(field->text(), "80");
  // Typing must replace the default: added after the 80 it would read 8035 and be clamped to 100
  // instead of giving 35.
  field->selectAll();
  QTest::keyClicks(field, "35");
  QTest::keyClick(field, Qt::Key_Return);
  // Waits for execute() to return rather than for the panel to close, because the script runs, and
  // writes its file, only after the answer.
  ASSERT_TRUE(processEventsUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_TRUE(done.get());
  EXPECT_EQ(testing::readFile(written), "35");
}

}  // namespace
}  // namespace palvex
