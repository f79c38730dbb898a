#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "StoreTestSupport.hpp"

namespace palvex::storetests {

// Tells whether a document was written since the last look: every save puts
// a new file in place, so the inode changes.
class DocumentWatch {
 public:
  explicit DocumentWatch(std::filesystem::path file) : file_(std::move(file)), inode_(current()) {}

  bool exists() const { return current().has_value(); }
  // True when the file was replaced, created or removed since the last call.
  bool changed() {
    const auto now = current();
    const bool differs = now != inode_;
    inode_ = now;
    return differs;
  }

 private:
  struct Identity {
    ino_t inode;
    long long modified;
    bool operator==(const Identity&) const = default;
  };
  std::optional<Identity> current() const {
    struct stat info {};
    if (::stat(file_.c_str(), &info) != 0) return std::nullopt;
    return Identity{info.st_ino, static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
  }
  std::filesystem::path file_;
  std::optional<Identity> inode_;
};

// A store's document write and its change broadcast always go together: each
// call checks that and answers whether both happened since the last call.
class WriteCheck {
 public:
  WriteCheck(StoreFixture& fixture, std::filesystem::path file) : fixture_(fixture), watch(std::move(file)) {}

  bool operator()() {
    fixture_.settle();
    const bool posted = fixture_.posts.size() != seen;
    seen = fixture_.posts.size();
    EXPECT_EQ(watch.changed(), posted);
    return posted;
  }

 private:
  StoreFixture& fixture_;

 public:
  DocumentWatch watch;
  std::size_t seen = 0;
};

}  // namespace palvex::storetests
