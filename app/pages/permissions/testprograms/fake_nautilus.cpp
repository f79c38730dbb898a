// A stand-in for a running Files: maps each file named on the command line,
// says "mapped" on standard error and waits until it is ended.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size == 0) return 1;
    if (::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0) == MAP_FAILED) return 1;
    ::close(fd);
  }
  std::fputs("mapped\n", stderr);
  std::fflush(stderr);
  for (;;) ::pause();
}
