// Times the external tools page over a scripted source that knows all 17
// tools: the page's first paint (built, shown and drawn), the redraw for one
// progress step of a running download (100 steps), and counts what 60 polls
// that find nothing new redraw. Prints
//   first-paint: median X ms, p95 Y ms (budget 150 ms)
//   progress-step: median X ms, p95 Y ms (budget 8 ms)
//   idle-poll-repaints: N (budget 0)
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. Exits 1 when a figure
// misses its budget.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>

#include "BenchSupport.hpp"
#include "FakeToolsSource.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pages/tools/widgets/ToolsPage.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/services/tools/ExternalToolCatalog.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;
using namespace palvex::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFirstPaints = 30;
constexpr int kProgressSteps = 100;
constexpr int kIdlePolls = 60;
constexpr double kFirstPaintBudgetMs = 150;
constexpr double kProgressBudgetMs = 8;

struct Figures {
  double median;
  double p95;
};

Figures figures(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double fraction) {
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(fraction * (samples.size() - 1) + 0.5))];
  };
  return {at(0.5), at(0.95)};
}

std::shared_ptr<testing::FakeToolsSource> sourceWithEveryTool() {
  auto source = std::make_shared<testing::FakeToolsSource>();
  source->libreOffice = true;
  int index = 0;
  for (const ExternalToolDescriptor& descriptor : ExternalToolCatalog::all()) {
    // Every other tool found, the rest missing: both kinds of row are drawn.
    if (index++ % 2 == 0)
      source->installed[descriptor.id] = {"/usr/bin/" + descriptor.name, "1.0", ExternalToolSource::homebrew, {}};
  }
  source->slotChoices[ToolSlot::videoEncoder] = {ToolChoice::automatic(), ToolChoice::tool(ExternalToolID::ffmpeg),
                                                 ToolChoice::system()};
  return source;
}

ToolsPage::Dependencies dependencies(std::shared_ptr<testing::FakeToolsSource> source,
                                     std::shared_ptr<Scheduler> scheduler, const testing::TempDir& models) {
  ToolsPage::Dependencies d;
  d.source = std::move(source);
  d.scheduler = std::move(scheduler);
  d.customModelsRoot = FileURL::path((models.path() / "Models").string(), true);
  d.speechModelsFolder = FileURL::path((models.path() / "Models/whisper").string(), true);
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  testing::TempDir models;
  auto scheduler = std::make_shared<ManualScheduler>();

  // First paint: build, show, lay out and draw the page as it first appears
  // (every showing starts with the tool lists closed).
  std::vector<double> firstPaints;
  for (int round = 0; round < kFirstPaints; ++round) {
    const auto start = Clock::now();
    ToolsPage page(dependencies(sourceWithEveryTool(), scheduler, models));
    page.resize(720, 900);
    page.show();
    QApplication::processEvents();
    const QImage image = page.grab().toImage();
    firstPaints.push_back(milliseconds(Clock::now() - start));
    if (image.isNull()) return 2;
  }

  // A download running on one tool: each progress step reaches the page as a
  // change of the source and is drawn at the next frame.
  auto source = sourceWithEveryTool();
  ToolsPage page(dependencies(source, scheduler, models));
  page.resize(720, 900);
  page.show();
  QApplication::processEvents();
  std::vector<double> steps;
  for (int step = 1; step <= kProgressSteps; ++step) {
    const auto start = Clock::now();
    source->activities.insert_or_assign(ExternalToolID::pngquant,
                                        ToolsSource::Activity::installing(step / double(kProgressSteps)));
    source->changed();
    scheduler->advance(std::chrono::milliseconds(20));
    QApplication::processEvents();
    steps.push_back(milliseconds(Clock::now() - start));
  }

  // Polls that find nothing new notify nobody in the live store; even when a
  // source does notify, nothing that is shown changed, so nothing is redrawn.
  const int before = page.redrawCount();
  for (int poll = 0; poll < kIdlePolls; ++poll) {
    source->changed();
    scheduler->advance(std::chrono::milliseconds(1000));
    QApplication::processEvents();
  }
  const int idleRedraws = page.redrawCount() - before;

  const Figures first = figures(firstPaints);
  const Figures progress = figures(steps);
  std::printf("first-paint: median %.1f ms, p95 %.1f ms (budget %.0f ms)\n", first.median, first.p95,
              kFirstPaintBudgetMs);
  std::printf("progress-step: median %.2f ms, p95 %.2f ms (budget %.0f ms)\n", progress.median, progress.p95,
              kProgressBudgetMs);
  std::printf("idle-poll-repaints: %d (budget 0)\n", idleRedraws);
  const bool within = first.p95 < kFirstPaintBudgetMs && progress.p95 < kProgressBudgetMs && idleRedraws == 0;
  return within ? 0 : 1;
}
