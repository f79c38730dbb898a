#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace palvex::testing {

// A private scratch folder (mode 0700) removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Points HOME and the XDG base folders (data, config, cache, runtime) into a
// fresh TempDir for the life of the object, and restores them afterwards.
class ScopedHome {
 public:
  ScopedHome();
  ~ScopedHome();
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path dataHome() const { return dir_.path() / ".local/share"; }
  std::filesystem::path configHome() const { return dir_.path() / ".config"; }
  std::filesystem::path cacheHome() const { return dir_.path() / ".cache"; }
  std::filesystem::path runtimeDir() const { return dir_.path() / "run"; }

 private:
  TempDir dir_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Sets (or unsets, with nullopt) one environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Uses up the file descriptors this process may open, so that every open()
// fails with EMFILE for the life of the object (or until release()): the soft
// RLIMIT_NOFILE is lowered to a small value and filled with descriptors.
// release() closes them and puts the limit back.
class ExhaustedFileDescriptors {
 public:
  ExhaustedFileDescriptors();
  ~ExhaustedFileDescriptors();
  ExhaustedFileDescriptors(const ExhaustedFileDescriptors&) = delete;
  ExhaustedFileDescriptors& operator=(const ExhaustedFileDescriptors&) = delete;

  void release();

 private:
  std::vector<int> descriptors_;
  std::uint64_t softLimit_ = 0;
  bool held_ = false;
};

std::string readFile(const std::filesystem::path& path);
// The names of everything in a folder, hidden ones included; none when the
// folder is missing.
std::set<std::string> namesIn(const std::filesystem::path& folder);
void writeFile(const std::filesystem::path& path, const std::string& contents);

}  // namespace palvex::testing
