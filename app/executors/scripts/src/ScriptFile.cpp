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
  try {
    folder_.emplace("script");  // "palvex-script-<UUID>"
  } catch (const std::system_error& error) {
    throwErrno(error.code().value(), "cannot create a scratch folder in " + ScratchFolder::temporaryFolder().string());
  }

  try {
    const std::string path = folder_->path().string() + "/" + std::string(prefix) + UUID::random().string() + ".sh";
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
  // The whole folder: it is ours alone, and a script may have left a file
  // beside itself. Links inside are removed, never followed.
  folder_.reset();
}

}  // namespace palvex::scripts
