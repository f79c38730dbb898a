// Where prompt windows open: centred, and each further one a step down and
// right of the last, so several waiting prompts never hide one another.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

#include "palvex/feedback/widgets/PromptPanel.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

TEST(PromptPlacementTest, EachFurtherPromptOpensOneStepDownAndRight) {
  const QRect area(0, 0, 1000, 800);
  const QSize size(400, 200);
  const struct {
    int showing;
    QPoint expected;
  } cases[] = {
      {0, {300, 300}},
      {1, {328, 328}},
      {2, {356, 356}},
      // 300 + 28 * 10 + 200 would pass the bottom edge: back to the centre.
      {11, {300, 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.showing);
    EXPECT_EQ(cascadedPromptPosition(size, area, c.showing), c.expected);
    EXPECT_TRUE(area.contains(QRect(cascadedPromptPosition(size, area, c.showing), size)));
  }
  // A window larger than the area keeps its corner on it.
  EXPECT_EQ(cascadedPromptPosition(QSize(2000, 2000), area, 3), QPoint(0, 0));
}

TEST(PromptPlacementTest, PromptsShownTogetherDoNotCoverOneAnother) {
  std::vector<std::unique_ptr<QDialog>> prompts;
  std::set<std::pair<int, int>> corners;
  for (int i = 0; i < 3; ++i) {
    auto dialog = std::make_unique<QDialog>();
    dialog->resize(320, 160);
    showPromptPanel(*dialog);
    testing::processPendingEvents();
    corners.insert({dialog->x(), dialog->y()});
    EXPECT_TRUE(dialog->screen()->availableGeometry().contains(dialog->geometry()));
    prompts.push_back(std::move(dialog));
  }
  EXPECT_EQ(corners.size(), 3u);
  // A closed prompt frees its step for the next one.
  prompts.back()->hide();
  auto next = std::make_unique<QDialog>();
  next->resize(320, 160);
  showPromptPanel(*next);
  EXPECT_TRUE(corners.contains({next->x(), next->y()}));
}

}  // namespace
}  // namespace palvex
