#pragma once

// What the benchmark programs share: the files and folders of a run.

#include <filesystem>

namespace palvex::bench {

// A file or folder of the run, removed (a folder with all it holds) when it
// goes out of scope.
class BenchFile {
 public:
  explicit BenchFile(std::filesystem::path path);
  ~BenchFile();
  BenchFile(const BenchFile&) = delete;
  BenchFile& operator=(const BenchFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A folder of the run, made (with its parents) at once and removed with all
// it holds when it goes out of scope.
class BenchFolder : public BenchFile {
 public:
  explicit BenchFolder(std::filesystem::path path);
};

}  // namespace palvex::bench
