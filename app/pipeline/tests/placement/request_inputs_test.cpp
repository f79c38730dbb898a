// A request's own inputs, known by the file they lead to: whichever path
// names one of them, a replace answer for it keeps both.

#include <gtest/gtest.h>

#include <filesystem>

#include "palvex/pipeline/RequestInputs.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using testing::ScriptedConflictPrompt;
using testing::writeFile;

FileURL url(const fs::path& path) { return FileURL::path(path.string()); }

class RequestInputsTest : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  fs::path dir = home.home() / "work";
  void SetUp() override {
    fs::create_directories(dir / "sub");
    writeFile(dir / "input.txt", "input");
    writeFile(dir / "other.txt", "other");
    fs::create_hard_link(dir / "input.txt", dir / "hard.txt");
    fs::create_symlink(dir / "input.txt", dir / "soft.txt");
    fs::create_symlink(dir / "soft.txt", dir / "sub" / "link.txt");
  }
};

TEST_F(RequestInputsTest, AReplaceAnswerForAnyPathOfAnInputKeepsBoth) {
  // The input is named through a link of its own, as a selection may be.
  const RequestInputs inputs({url(dir / "sub" / "link.txt")});
  struct Case {
    fs::path proposed;
    bool isInput;
    const char* placed;
  };
  for (const Case& c : std::vector<Case>{
           {dir / "input.txt", true, "input 2.txt"},
           {dir / "sub" / ".." / "input.txt", true, "input 2.txt"},
           {dir / "hard.txt", true, "hard 2.txt"},
           {dir / "soft.txt", true, "soft 2.txt"},
           {dir / "other.txt", false, "other.txt"},
       }) {
    SCOPED_TRACE(c.proposed.string());
    EXPECT_EQ(inputs.contains(url(c.proposed)), c.isInput);
    auto prompt = std::make_shared<ScriptedConflictPrompt>(std::vector<ConflictAnswer>{{ConflictDecision::replace}});
    ConflictResolver resolver(ConflictPolicy::ask, prompt);
    const auto placed = inputs.resolve(url(c.proposed), 0, resolver, {});
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(fs::path(placed->path()).filename(), c.placed);
    EXPECT_EQ(prompt->asked.size(), 1u);
  }
  EXPECT_FALSE(inputs.contains(url(dir / "missing.txt")));
}

}  // namespace
}  // namespace palvex
