/*
 * Covers loading and saving a typed JSON document and the broadcast that follows a save. Files
 * that share a publisher share its wait: each successful save restarts a 150 ms timer, and one
 * post goes out when it runs down. The fixture notes posts as times since fx.start on a manual
 * clock, so the tests can compare exact moments. The last test does the same with the real main
 * loop and session bus.
 */
#include "palvex/stores/ConfigurationFile.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "helpers/StoreTestSupport.hpp"
#include "palvex/platform/DistributedNotifications.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/testing/PrivateSessionBus.hpp"

namespace palvex {
namespace {

using namespace std::chrono_literals;
using storetests::StoreFixture;

// The smallest document type. Its two conversion functions must stay in the same namespace,
// because the JSON library finds them through the type of their argument.
struct Sample {
  int count = 0;
  bool operator==(const Sample&) const = default;
};
void to_json(Json& json, const Sample& sample) { json = Json{{"count", sample.count}}; }
void from_json(const Json& json, Sample& sample) { sample.count = requireValue<int>(json, "count"); }

TEST(ConfigurationFile, LoadGivesTheDocumentOrTheDefaultsAndSaysWhenItRecovered) {
  // The default of 7 differs both from the 3 in the document and from the type's own 0, so each
  // result shows where it came from.
  StoreFixture fx;
  ConfigurationFile<Sample> file("sample.json", fx.container(), fx.publisher);
  EXPECT_EQ(file.url().path(), fx.document("sample.json").string());

  auto missing = file.load(Sample{7});
  EXPECT_EQ(missing.value, Sample{7});
  EXPECT_FALSE(missing.recovered);
  // Loading a missing document creates nothing, not even the folder.
  EXPECT_FALSE(std::filesystem::exists(fx.configFolder()));

  fx.writeDocument("sample.json", R"({"count": 3})");
  auto loaded = file.load(Sample{7});
  EXPECT_EQ(loaded.value, Sample{3});
  EXPECT_FALSE(loaded.recovered);

  LogCapture log;
  fx.writeDocument("sample.json", "{not json");
  auto corrupt = file.load(Sample{7});
  EXPECT_EQ(corrupt.value, Sample{7});
  EXPECT_TRUE(corrupt.recovered);
  EXPECT_FALSE(std::filesystem::exists(fx.document("sample.json")));
  EXPECT_EQ(fx.corruptCopies("sample.json").size(), 1u);
  // Once set aside, the document counts as missing.
  EXPECT_FALSE(file.load(Sample{7}).recovered);
  EXPECT_EQ(fx.corruptCopies("sample.json").size(), 1u);
  fx.settle();
  // Neither loading nor setting a document aside is announced. Only saves are.
  EXPECT_TRUE(fx.posts.empty());
}

TEST(ConfigurationFile, EverySaveWritesAndBroadcastsEvenWhenNothingChanged) {
  StoreFixture fx;
  ConfigurationFile<Sample> file("sample.json", fx.container(), fx.publisher);
  file.save(Sample{1});
  // Lets the first broadcast go out. Otherwise the second save would join the same burst and only
  // one post would be counted.
  fx.settle();
  // The second save has the same content, so only a deleted file that comes back proves that it
  // was written.
  std::filesystem::remove(fx.document("sample.json"));
  file.save(Sample{1});
  EXPECT_EQ(fx.readDocument("sample.json"), (Json{{"count", 1}}));
  fx.settle();
  EXPECT_EQ(fx.posts.size(), 2u);
}

TEST(ConfigurationFile, AFailedSaveIsLoggedPostsNothingAndKeepsAnEarlierBroadcast) {
  StoreFixture fx;
  ConfigurationFile<Sample> good("good.json", fx.container(), fx.publisher);
  ConfigurationFile<Sample> bad("bad.json", fx.container(), fx.publisher);
  good.save(Sample{1});
  fx.clock->advance(50ms);
  fx.blockConfigFolder();
  LogCapture log;
  bad.save(Sample{2});
  fx.settle();
  // The good save at 0 ms is due at 150 ms. If the failed one at 50 ms had restarted the timer,
  // the post would come at 200 ms.
  EXPECT_EQ(fx.posts, std::vector<std::chrono::milliseconds>{150ms});
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_TRUE(log.messages()[0].starts_with("Failed to save bad.json: ")) << log.messages()[0];

  // Nothing scheduled: a failed save alone posts nothing.
  bad.save(Sample{3});
  fx.settle();
  EXPECT_EQ(fx.posts.size(), 1u);
}

TEST(ConfigurationPublisher, ABurstOfSavesPostsOnce150msAfterTheLast) {
  StoreFixture fx;
  ConfigurationFile<Sample> first("a.json", fx.container(), fx.publisher);
  ConfigurationFile<Sample> second("b.json", fx.container(), fx.publisher);
  first.save(Sample{1});
  fx.clock->advance(50ms);
  second.save(Sample{2});
  fx.clock->advance(50ms);
  first.save(Sample{3});
  // The saves fall at 0, 50 and 100 ms, so the post is due at 250 ms and this stops one
  // millisecond short of it.
  fx.clock->advance(149ms);
  EXPECT_TRUE(fx.posts.empty());
  fx.settle();
  EXPECT_EQ(fx.posts, std::vector<std::chrono::milliseconds>{250ms});

  // Saves 200 ms apart are two bursts.
  fx.posts.clear();
  // Post times count from here again: saves at 0 and 200 ms give posts at 150 and 350 ms.
  fx.start = fx.clock->now();
  first.save(Sample{4});
  fx.clock->advance(200ms);
  first.save(Sample{5});
  fx.settle();
  EXPECT_EQ(fx.posts, (std::vector<std::chrono::milliseconds>{150ms, 350ms}));
}

TEST(ConfigurationPublisher, AWaitingBroadcastDiesWithThePublisher) {
  StoreFixture fx;
  int posts = 0;
  {
    // The publisher ends with its timer still waiting, while the counter lives on to show a post
    // that came too late.
    ConfigurationPublisher publisher(fx.clock, [&] { ++posts; });
    publisher.broadcastChange();
  }
  fx.settle();
  EXPECT_EQ(posts, 0);
}

// The real thing: the main loop's timer and the session bus.
TEST(ConfigurationPublisher, ThreeSaves50msApartGiveOneSignalOnTheSessionBus) {
  // The signal has the program's own name: on a bus of this test's own, no
  // other test's saves are counted.
  testing::usePrivateSessionBus();
  int signals = 0;
  DistributedNotificationObserver observer("com.tomsel.palvex.config-changed", [&] { ++signals; });
  auto publisher = std::make_shared<ConfigurationPublisher>();
  testing::TempDir dir;
  ConfigurationFile<Sample> file("sample.json", FileURL::path(dir.path().string(), true), publisher);

  // Turns the default main loop for the given time, which lets both the publisher's timer and the
  // bus signal through. The iteration does not block, so the deadline is noticed, and the short
  // sleep keeps the loop from spinning.
  auto pumpFor = [](std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
  };
  for (int i = 0; i < 3; ++i) {
    file.save(Sample{i});
    pumpFor(50ms);
  }
  // Only about 50 ms have passed since the last save, and each earlier gap was too short for the
  // timer to run down.
  EXPECT_EQ(signals, 0);
  // Far longer than the 150 ms wait, which leaves time for the bus and for a surplus signal to
  // show itself.
  pumpFor(700ms);
  EXPECT_EQ(signals, 1);
}

}  // namespace
}  // namespace palvex
