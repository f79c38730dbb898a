// How the favourite locations page shows paths.

#include <gtest/gtest.h>

#include "palvex/pages/locations/LocationPaths.hpp"

namespace palvex {
namespace {

// Each row goes through one branch of the function. The fourth gives the home folder a trailing
// slash: without stripping it first, the rest would be "x", fail the whole-component check and
// come back unabbreviated.
TEST(LocationPaths, Abbreviated) {
  struct Case {
    std::string path;
    std::string home;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"/home/alice/Documents", "/home/alice", "~/Documents"},
      {"/home/alice", "/home/alice", "~"},
      {"/home/alice/", "/home/alice", "~/"},
      {"/home/alice/x", "/home/alice/", "~/x"},
      {"/home/alice2", "/home/alice", "/home/alice2"},
      {"/home/alice2/x", "/home/alice", "/home/alice2/x"},
      {"/media/disk/Projects", "/home/alice", "/media/disk/Projects"},
      {"/etc", "/", "/etc"},
      {"/etc", "", "/etc"},
      {"", "/home/alice", ""},
  };
  for (const auto& c : cases) {
    // All rows share one expectation, so the trace tells which pair failed.
    SCOPED_TRACE(c.path + " in " + c.home);
    EXPECT_EQ(LocationPaths::abbreviated(c.path, c.home), c.expected);
  }
}

}  // namespace
}  // namespace palvex
