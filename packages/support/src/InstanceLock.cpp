/*
 * Lets one holder at a time own a container folder, by an exclusive flock on a file inside it.
 * tryTake makes the folder, opens the file and tries the lock without waiting; the returned
 * InstanceLock carries the descriptor the lock rests on.
 */
#include "palvex/support/InstanceLock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

FileURL InstanceLock::lockURL(const FileURL& container) {
  return container.appending("state", true).appending("instance.lock");
}

std::optional<InstanceLock> InstanceLock::tryTake(const FileURL& container) {
  const FileURL lock = lockURL(container);
  try {
    createDirectories(std::filesystem::path(lock.path()).parent_path());
  } catch (const std::exception& error) {
    Log::app().error("Cannot make the folder of the instance lock", error);
    return std::nullopt;
  }
  // O_CLOEXEC keeps programs started later from inheriting the descriptor and holding the lock on.
  // O_NOFOLLOW refuses a symbolic link as the lock file.
  UniqueFd fd(::open(lock.path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    Log::app().error("Cannot open the instance lock: " + std::string(std::strerror(errno)));
    return std::nullopt;
  }
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // EWOULDBLOCK means another holder has the lock, an expected answer that is not logged.
    if (errno != EWOULDBLOCK) Log::app().error("Cannot take the instance lock: " + std::string(std::strerror(errno)));
    return std::nullopt;
  }
  return InstanceLock(std::move(fd));
}

}  // namespace palvex
