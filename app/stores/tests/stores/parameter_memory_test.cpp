/*
 * Checks that ParameterMemory keeps named scopes of string values, stores them in one JSON
 * document and finds them again by prefix. Most tests remember values through a memory bound to
 * the fixture's container, then look at the document itself or load it into a second memory. The
 * others cover corrupt documents, failed writes, a memory with no document and concurrent callers.
 */
#include "palvex/stores/ParameterMemory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "helpers/StoreTestSupport.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {
namespace {

using storetests::StoreFixture;

// Numbers and switches are held as strings too. A JSON number in their place makes the document
// corrupt, as a case further down shows.
const ParameterValues kUpscale = {{"engine", "realesrgan"}, {"scale", "4"}, {"denoise", "false"}};

TEST(ParameterMemory, RemembersScopesAcrossRunsAndFindsThemByPrefix) {
  StoreFixture fx;
  {
    auto memory = ParameterMemory::live(fx.container());
    EXPECT_TRUE(memory->values("upscale").empty());
    EXPECT_FALSE(std::filesystem::exists(fx.configFolder()));  // loading never writes
    memory->remember(kUpscale, "upscale");
    memory->remember({{"scale", "2"}}, "upscale.model.x4plus");
    memory->remember({{"scale", "3"}, {"tta", "true"}}, "upscale.model.anime");
    // Differs from "upscale" only in its last letter, so a prefix match that stopped one letter
    // early would wrongly include it.
    memory->remember({{"name", "x"}}, "upscalf");
  }
  const Json written = fx.readDocument("remembered-parameters.json");
  EXPECT_EQ(written["schemaVersion"], 1);
  EXPECT_EQ(written["scopes"]["upscale"]["scale"], "4");

  // A second memory, created after the first is gone, so that everything it returns has to come
  // from disk.
  ParameterMemory memory(FileURL::path(fx.document("remembered-parameters.json").string()));
  EXPECT_EQ(memory.values("upscale"), kUpscale);
  const auto models = memory.scopes("upscale.model.");
  EXPECT_EQ(models.size(), 2u);
  EXPECT_TRUE(models.contains("upscale.model.x4plus"));
  EXPECT_TRUE(models.contains("upscale.model.anime"));
  // The prefix also matches the scope of exactly that name: "upscale" itself plus the two model
  // scopes.
  EXPECT_EQ(memory.scopes("upscale").size(), 3u);  // not "upscalf"
  EXPECT_EQ(memory.scopes("Upscale").size(), 0u);
  fx.settle();
  EXPECT_TRUE(fx.posts.empty());
}

TEST(ParameterMemory, WritesOnlyWhenAScopeChanges) {
  StoreFixture fx;
  auto memory = ParameterMemory::live(fx.container());
  const auto file = fx.document("remembered-parameters.json");
  memory->remember(kUpscale, "upscale");
  // With the document deleted, a needless second write would show up as a new file.
  std::filesystem::remove(file);
  memory->remember(kUpscale, "upscale");
  EXPECT_FALSE(std::filesystem::exists(file));

  // A new scope is stored even when empty.
  memory->remember({}, "customAction.6F1C7E52-3D57-4E0B-8C2A-6A1A3F0D9B11");
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(fx.readDocument("remembered-parameters.json")["scopes"].contains(
      "customAction.6F1C7E52-3D57-4E0B-8C2A-6A1A3F0D9B11"));
}

TEST(ParameterMemory, ADocumentLackingAKeyIsCorruptAndSetAside) {
  const char* cases[] = {
      R"({"scopes": {"upscale": {"scale": "2"}}})",
      R"({"schemaVersion": 1})",
      R"({"schemaVersion": 1, "scopes": {"upscale": {"scale": 2}}})",
      R"({"schemaVersion": "1", "scopes": {}})",
  };
  for (const char* text : cases) {
    StoreFixture fx;
    fx.writeDocument("remembered-parameters.json", text);
    LogCapture log;
    auto memory = ParameterMemory::live(fx.container());
    // The empty prefix matches any scope name, so an empty result means that nothing was loaded
    // from the document.
    EXPECT_TRUE(memory->scopes("").empty()) << text;
    EXPECT_EQ(fx.corruptCopies("remembered-parameters.json").size(), 1u) << text;
    // The document is moved aside and no replacement is written on loading.
    EXPECT_FALSE(std::filesystem::exists(fx.document("remembered-parameters.json"))) << text;
  }
}

TEST(ParameterMemory, AFailedWriteIsLoggedAndTheValuesStayForTheRun) {
  StoreFixture fx;
  fx.blockConfigFolder();
  auto memory = ParameterMemory::live(fx.container());
  // Capturing starts after the memory is created, so the single record expected below comes from
  // remember().
  LogCapture log;
  memory->remember(kUpscale, "upscale");
  EXPECT_EQ(memory->values("upscale"), kUpscale);
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].category, LogCategory::config);
  EXPECT_TRUE(log.messages()[0].starts_with("Could not save remembered parameters: ")) << log.messages()[0];
}

TEST(ParameterMemory, AMemoryWithoutAFileNeverWrites) {
  testing::ScopedHome home;
  // Without a path the values live in memory only; the home folder is replaced so that a stray
  // write would be visible in it.
  ParameterMemory memory;
  memory.remember(kUpscale, "upscale");
  EXPECT_EQ(memory.values("upscale"), kUpscale);
  EXPECT_TRUE(std::filesystem::is_empty(home.dataHome()));
}

TEST(ParameterMemory, ConcurrentCallersEachLandTheirScope) {
  StoreFixture fx;
  auto memory = ParameterMemory::live(fx.container());
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop changes it while the threads run. The memory
    // is captured by reference, which holds because all threads are joined before it goes away.
    threads.emplace_back([&memory, i] {
      for (int round = 0; round < 5; ++round)
        memory->remember({{"round", std::to_string(round)}}, "scope." + std::to_string(i));
    });
  }
  for (auto& thread : threads) thread.join();
  // Reads from disk, where an update lost between two threads would leave fewer than eight scopes.
  // Each thread writes rounds 0 to 4 in order, so "4" must be the last value.
  ParameterMemory reread(FileURL::path(fx.document("remembered-parameters.json").string()));
  EXPECT_EQ(reread.scopes("scope.").size(), 8u);
  EXPECT_EQ(reread.values("scope.3").at("round"), "4");
}

}  // namespace
}  // namespace palvex
