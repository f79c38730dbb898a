#include "BenchSupport.hpp"

#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace palvex::bench {

namespace {

fs::path made(fs::path folder) {
  fs::create_directories(folder);
  return folder;
}

}  // namespace

BenchFile::BenchFile(fs::path path) : path_(std::move(path)) {}

BenchFile::~BenchFile() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// The folder is made before the base takes it: when that fails, nothing is
// removed.
BenchFolder::BenchFolder(fs::path path) : BenchFile(made(std::move(path))) {}

}  // namespace palvex::bench
