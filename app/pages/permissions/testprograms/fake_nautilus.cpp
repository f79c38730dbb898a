// A stand-in for a running Files: maps each file named on the command line,
// says "mapped" on standard error and waits until it is ended. With a first
// argument "--user=UID" it runs as that user once the files are mapped (the
// Files of another user; needs root).

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  int first = 1;
  long user = -1;
  if (argc > 1 && std::strncmp(argv[1], "--user=", 7) == 0) {
    user = std::strtol(argv[1] + 7, nullptr, 10);
    first = 2;
  }
  for (int i = first; i < argc; ++i) {
    const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size == 0) return 1;
    if (::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0) == MAP_FAILED) return 1;
    ::close(fd);
  }
  if (user >= 0 && (::setgid(static_cast<gid_t>(user)) != 0 || ::setuid(static_cast<uid_t>(user)) != 0)) return 1;
  std::fputs("mapped\n", stderr);
  std::fflush(stderr);
  for (;;) ::pause();
}
