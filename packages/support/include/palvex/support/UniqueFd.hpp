#pragma once

// An open file descriptor owned by one object: closed when the object ends or
// is given another one. -1 holds nothing.

#include <utility>

namespace palvex {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes the descriptor held and holds `fd` instead.
  void reset(int fd = -1) noexcept;
  // Hands the descriptor to the caller, who closes it.
  int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// `fd`, or a close-on-exec copy of it numbered 3 or above when it sits on
// standard input, output or error: a child's ends are mapped onto 0, 1 and 2,
// and one already there could be overwritten by another before it is mapped.
// Throws std::system_error when no copy can be made.
UniqueFd aboveStandardStreams(UniqueFd fd);

}  // namespace palvex
