/*
 * Holds test fixtures that change process-wide state in their constructors and put it back in
 * their destructors, plus small file helpers. The descriptor fixture uses up the process's file
 * descriptors, the directory fixture owns a temporary tree, and the home and variable fixtures
 * save environment values before replacing them. Since the environment and the descriptor limit
 * belong to the whole process, overlapping fixtures on the same variable must end in reverse order
 * of creation.
 */
#include "palvex/testing/TestEnvironment.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace palvex::testing {

namespace {
// Keeps an unset variable (nullopt) apart from an empty one, and copies the text because a later
// setenv may invalidate the returned pointer.
std::optional<std::string> getEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}
void setEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
}
}  // namespace

ExhaustedFileDescriptors::ExhaustedFileDescriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::system_error(errno, std::generic_category(), "getrlimit");
  softLimit_ = limit.rlim_cur;
  // Low enough to fill quickly; descriptors already open above it stay usable.
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 64);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::system_error(errno, std::generic_category(), "setrlimit");
  // Set before the loop so that release() restores the limit even when filling fails.
  held_ = true;
  for (;;) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    descriptors_.push_back(fd);
  }
  // EMFILE is the expected end: the process limit is reached. On another error the destructor will
  // not run, so the constructor cleans up itself, saving errno before close can overwrite it.
  if (errno != EMFILE) {
    const int error = errno;
    release();
    throw std::system_error(error, std::generic_category(), "open");
  }
}

ExhaustedFileDescriptors::~ExhaustedFileDescriptors() { release(); }

void ExhaustedFileDescriptors::release() {
  for (const int fd : descriptors_) ::close(fd);
  descriptors_.clear();
  if (!held_) return;
  // Read again so that only the soft limit changes and the hard limit is passed back as it stands.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(softLimit_);
  ::setrlimit(RLIMIT_NOFILE, &limit);
  held_ = false;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/palvex-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = std::filesystem::canonical(buffer.data());
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Make everything writable first so read-only fixtures do not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // chmod follows symbolic links, so links are skipped to leave directories outside the tree
    // untouched. Each directory is opened up before the iterator descends into it.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ignored);
}

ScopedHome::ScopedHome() {
  const std::vector<std::pair<std::string, std::filesystem::path>> variables = {
      {"HOME", dir_.path()},
      {"XDG_DATA_HOME", dataHome()},
      {"XDG_CONFIG_HOME", configHome()},
      {"XDG_CACHE_HOME", cacheHome()},
      {"XDG_RUNTIME_DIR", runtimeDir()},
  };
  for (const auto& [name, path] : variables) {
    // Save first: once setEnv runs, the former value is gone.
    saved_[name] = getEnv(name);
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), 0700);
    setEnv(name, path.string());
  }
}

ScopedHome::~ScopedHome() {
  for (const auto& [name, value] : saved_) setEnv(name, value);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  old_ = getEnv(name_);
  setEnv(name_, value);
}

ScopedEnv::~ScopedEnv() { setEnv(name_, old_); }

std::set<std::string> namesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  // With the error_code overload, a folder that cannot be opened gives the end iterator, hence an
  // empty set.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << contents;
}

}  // namespace palvex::testing
