/*
 * Stands in for a program that is to be launched: a shell script writes its working folder and its
 * arguments into a FIFO, and recorded() reads them back. The script waits in opening the FIFO
 * until a reader is there, and its closing of the FIFO marks the record as complete.
 */
#include "palvex/testing/LaunchRecorder.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "palvex/testing/TestEnvironment.hpp"

namespace palvex::testing {

LaunchRecorder::LaunchRecorder(const std::filesystem::path& folder)
    : fifo_(folder / "record.fifo"), program_(folder / "record") {
  std::filesystem::create_directories(folder);
  // Fails when the FIFO exists already, so each recorder needs a folder of its own.
  if (::mkfifo(fifo_.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
  // Zero bytes end the fields because no argument can contain one, while spaces and newlines can.
  // Started in /tmp with the argument "a b", the script writes "/tmp\0a b\0", which recorded()
  // returns as two fields.
  writeFile(program_, "#!/bin/sh\nprintf '%s\\0' \"$PWD\" \"$@\" > '" + fifo_.string() + "'\n");
  std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
}

std::vector<std::string> LaunchRecorder::recorded() const {
  // Opened without waiting for a writer; Linux reports no hang-up to a
  // reader that has not yet seen one, so poll waits for the script.
  const int descriptor = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return {};
  std::string bytes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{descriptor, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const auto count = ::read(descriptor, buffer, sizeof buffer);
    if (count == 0) break;  // the script has finished
    if (count > 0) bytes.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(descriptor);
  std::vector<std::string> fields;
  std::size_t start = 0;
  // Bytes after the last zero, as from a record cut short, are dropped.
  for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
    fields.push_back(bytes.substr(start, end - start));
  return fields;
}

}  // namespace palvex::testing
