#include "ScriptFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "palvex/support/UUID.hpp"

namespace palvex::scripts {

namespace {

[[noreturn]] void throwErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

std::string temporaryFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir && tmpdir[0] == '/') {
    std::string path(tmpdir);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
  return "/tmp";
}

void writeAll(int fd, std::string_view text, const std::string& path) {
  while (!text.empty()) {
    const ssize_t count = ::write(fd, text.data(), text.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno, "cannot write " + path);
    }
    text.remove_prefix(static_cast<std::size_t>(count));
  }
}

}  // namespace

ScriptFile::ScriptFile(std::string_view text) {
  std::string pattern = temporaryFolder() + "/" + std::string(prefix) + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) throwErrno(errno, "cannot create a scratch folder in " + temporaryFolder());
  folder_ = buffer.data();

  try {
    const std::string path = folder_ + "/" + std::string(prefix) + UUID::random().string() + ".sh";
    file_ = FileURL::path(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) throwErrno(errno, "cannot create " + path);
    try {
      writeAll(fd, text, path);
      // The umask may have taken the execute bit away; an interpreter such
      // as /usr/bin/env starts the file itself again.
      if (::fchmod(fd, 0700) != 0) throwErrno(errno, "cannot set the permissions of " + path);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (::close(fd) != 0) throwErrno(errno, "cannot write " + path);
  } catch (...) {
    remove();
    throw;
  }
}

ScriptFile::~ScriptFile() { remove(); }

void ScriptFile::remove() noexcept {
  if (folder_.empty()) return;
  // The whole folder: it is ours alone, and a script may have left a file
  // beside itself. Links inside are removed, never followed.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  folder_.clear();
}

}  // namespace palvex::scripts
