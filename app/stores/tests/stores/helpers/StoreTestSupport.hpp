#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "palvex/platform/Scheduler.hpp"
#include "palvex/stores/ConfigurationPublisher.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/Json.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex::storetests {

// A container folder, a hand-driven clock and a publisher that records when it posts.
struct StoreFixture {
  testing::TempDir dir;
  std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
  Scheduler::Clock::time_point start = clock->now();
  std::vector<std::chrono::milliseconds> posts;
  std::shared_ptr<ConfigurationPublisher> publisher = std::make_shared<ConfigurationPublisher>(clock, [this] {
    posts.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - start));
  });

  FileURL container() const { return FileURL::path(dir.path().string(), true); }
  std::filesystem::path configFolder() const { return dir.path() / "config"; }
  std::filesystem::path document(const std::string& name) const { return configFolder() / name; }

  void writeDocument(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(configFolder());
    testing::writeFile(document(name), text);
  }
  Json readDocument(const std::string& name) const { return parseJson(testing::readFile(document(name))); }

  // Files beside the document that the file layer set aside as corrupt.
  std::vector<std::string> corruptCopies(const std::string& name) const {
    std::vector<std::string> out;
    if (!std::filesystem::exists(configFolder())) return out;
    for (const auto& entry : std::filesystem::directory_iterator(configFolder())) {
      const auto file = entry.path().filename().string();
      if (file.starts_with(name + ".corrupt-")) out.push_back(file);
    }
    return out;
  }

  // Puts a plain file where the "config" folder belongs, so that every save fails.
  void blockConfigFolder() const {
    std::filesystem::remove_all(configFolder());
    testing::writeFile(configFolder(), "not a folder");
  }

  // Lets every pending broadcast fire.
  void settle() { clock->advance(std::chrono::seconds(1)); }
};

}  // namespace palvex::storetests
