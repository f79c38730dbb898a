// Runs a program with a folder of our choosing in place of the file
// manager's extension folder, seen by that program (and what it starts)
// alone: a mount namespace of its own in which the folder is bound over the
// system's extension folder. The desktop tests start the real file manager
// through it, so that it loads the module installed in a private folder and
// no file manager elsewhere on the computer is touched.
//
//   palvex_private_extensions FOLDER PROGRAM [ARGUMENT...]
//
// As root the namespace is a mount namespace; otherwise (or where that is
// refused) a user namespace that maps the user to itself holds it. Exits 125
// with the reason on standard error when the folder cannot be put in place;
// otherwise it becomes PROGRAM.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "palvex_private_extensions: %s: %s\n", what.c_str(), std::strerror(errno));
  return 125;
}

bool writeFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: palvex_private_extensions FOLDER PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  const uid_t user = ::getuid();
  const gid_t group = ::getgid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return fail("no mount namespace of our own");
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", std::to_string(user) + " " + std::to_string(user) + " 1") ||
        !writeFile("/proc/self/gid_map", std::to_string(group) + " " + std::to_string(group) + " 1")) {
      return fail("the user namespace cannot map the user");
    }
  }
  // Nothing mounted here reaches the namespace this one was copied from.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail("making the mounts private");
  if (::mount(argv[1], PALVEX_NAUTILUS_EXTENSION_DIR, nullptr, MS_BIND, nullptr) != 0) {
    return fail(std::string("binding ") + argv[1] + " over " + PALVEX_NAUTILUS_EXTENSION_DIR);
  }
  ::execvp(argv[2], argv + 2);
  return fail(std::string("starting ") + argv[2]);
}
