// The family list: every identifier filed once, with its executor's limit,
// and the hooks reaching the executors that use them.

#include <gtest/gtest.h>

#include <map>

#include "palvex/executors/files/FilesExecutors.hpp"
#include "palvex/pipeline/ExecutorRegistry.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"

namespace palvex {
namespace {

// Builds the family with a counting hook, compares identifiers and limits with the full table,
// then runs one executor through a registry to see that the hook is called.
TEST(FilesExecutorsTest, FilesEveryActionOfTheFamily) {
  // The hook captures this by reference, so it must live as long as the executors.
  int added = 0;
  const auto executors = filesExecutors({}, {}, [&](const FileURL&, std::stop_token) {
    ++added;
    return true;
  });
  std::map<std::string, int> limits;
  // A second executor with the same identifier would overwrite the first entry here and stay
  // hidden in the map; the size comparison below reveals it, since the vector would then be longer
  // than the map.
  for (const auto& executor : executors) limits[executor->actionID().rawValue()] = executor->maxConcurrency();
  EXPECT_EQ(limits, (std::map<std::string, int>{{"file.copyPath", 4},
                                                {"background.copyPath", 4},
                                                {"file.copyName", 4},
                                                {"file.hash", 2},
                                                {"file.info", 4},
                                                {"folder.calculateSize", 2},
                                                {"file.calculateTotalSize", 2},
                                                {"folder.copyTree", 4},
                                                {"background.newFile", 4},
                                                {"background.openFavorite", 4},
                                                {"background.addToFavorites", 4}}));
  EXPECT_EQ(executors.size(), limits.size());

  const ExecutorRegistry registry(executors);
  ActionRequest request;
  request.actionID = "background.addToFavorites";
  request.context = PalvexContext::finderBackground(FileURL::path("/tmp", true));
  testing::TestContext doubles;
  // The lookup goes by identifier, so this also shows that the registry finds the executor under
  // the name that requests use.
  registry["background.addToFavorites"]->execute(request, doubles.context(), {});
  EXPECT_EQ(added, 1);
}

}  // namespace
}  // namespace palvex
