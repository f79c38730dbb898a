/*
 * Runs a small HTTP/1.1 server on the loopback interface that answers from a table of prepared
 * replies and can misbehave on request: delay, stall, trickle or hang up. One thread accepts
 * connections and starts a thread for each, which reads one request, records it, looks up the
 * reply and sends it. The mutex guards the routes, the recorded requests, their count and the stop
 * flag. Shutdown uses two signals, a pipe for threads blocked in poll and a condition variable for
 * threads in a timed pause.
 */
#include "palvex/testing/TestHTTPServer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace palvex::testing {

namespace {

// tolower needs a value in the unsigned char range, so the lambda takes its argument as one.
std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// The result points into the caller's text and lives only as long as that does.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

// Sends all of `data`; false when the peer has gone.
bool sendAll(int fd, std::string_view data) {
  // send may take only part of the data, so the loop drops what was sent and goes on with the
  // rest.
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program.
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

// Names match without regard to case; with duplicates, the first one received wins.
std::optional<std::string> TestHTTPServer::Request::header(std::string_view name) const {
  const std::string wanted = lowered(name);
  for (const auto& [key, value] : headers) {
    if (lowered(key) == wanted) return value;
  }
  return std::nullopt;
}

TestHTTPServer::TestHTTPServer() {
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname reads back below.
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0) {
    throw std::system_error(errno, std::generic_category(), "bind");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, because the thread uses the listener and the stop pipe at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

TestHTTPServer::~TestHTTPServer() {
  {
    // Changing the flag under the lock keeps a pause() that has just checked it from missing the
    // notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  (void)!::write(stopPipe_[1], "x", 1);
  acceptor_.join();
  // No new connection threads start once the acceptor has ended.
  for (Connection& connection : connections_) connection.thread.join();
  ::close(listener_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

std::string TestHTTPServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void TestHTTPServer::route(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(reply);
}

void TestHTTPServer::redirect(const std::string& path, const std::string& location, int status) {
  Reply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", location);
  route(path, std::move(reply));
}

std::vector<TestHTTPServer::Request> TestHTTPServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Compares with the total since construction, not the recorded list, so it also works while
// recording is off. It has no time limit.
void TestHTTPServer::waitForRequests(std::size_t count) const {
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [&] { return requestCount_ >= count; });
}

void TestHTTPServer::setRecording(bool recording) {
  std::lock_guard lock(mutex_);
  recording_ = recording;
}

// True when `fd` has data, a hang-up or an error, which the following call then reports; false
// once the server stops. The stop byte is never read, so the pipe stays readable and wakes every
// waiting thread. Stopping wins over waiting data.
bool TestHTTPServer::waitReadable(int fd) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || fds[1].revents != 0) return false;
    return true;
  }
}

// True when the full time passed, false when the server is stopping. wait_for returns the
// predicate's value, hence the negation.
bool TestHTTPServer::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !stopped_.wait_for(lock, duration, [this] { return stopping_; });
}

void TestHTTPServer::acceptLoop() {
  for (;;) {
    if (!waitReadable(listener_)) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // Threads of finished connections are joined as new ones come, so a
    // long run does not pile them up.
    std::erase_if(connections_, [](Connection& finished) {
      // The flag is set as a thread's last step, so this join hardly waits. Only the acceptor
      // touches the list until the destructor has joined it, so no lock is needed.
      if (!finished.done->load()) return false;
      finished.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back({std::thread([this, connection, done] {
                              serve(connection);
                              ::close(connection);
                              done->store(true);
                            }),
                            done});
  }
}

void TestHTTPServer::serve(int connection) {
  // The request: headers up to the blank line, then Content-Length bytes.
  std::string data;
  std::size_t headerEnd = std::string::npos;
  // Returns false when the server stops, the peer closes or recv fails; callers then drop the
  // connection.
  auto readMore = [&] {
    if (!waitReadable(connection)) return false;
    char buffer[16384];
    const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
    if (count <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(count));
    return true;
  };
  while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
    if (!readMore()) return;
  }

  Request request;
  // A view into `data`: reading the body may reallocate that string, so all header fields are
  // copied out before then.
  std::string_view head(data.data(), headerEnd);
  const auto firstLineEnd = std::min(head.find("\r\n"), head.size());
  const std::string_view requestLine = head.substr(0, firstLineEnd);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving method "GET" and the two characters
  // from 4, "/a". If there is no first space, npos + 1 wraps to 0 and the check below still
  // rejects the line.
  const auto firstSpace = requestLine.find(' ');
  const auto secondSpace = requestLine.find(' ', firstSpace + 1);
  if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) return;
  request.method = std::string(requestLine.substr(0, firstSpace));
  request.path = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
  head.remove_prefix(firstLineEnd);
  while (!head.empty()) {
    // After the first line is cut off, the rest begins with its line break; removing it here makes
    // each pass consume one line.
    if (head.starts_with("\r\n")) head.remove_prefix(2);
    const auto end = std::min(head.find("\r\n"), head.size());
    const std::string_view line = head.substr(0, end);
    head.remove_prefix(end);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1))));
  }
  const std::size_t bodyLength = std::stoull(request.header("content-length").value_or("0"));
  // The 4 skips the blank-line marker. With headerEnd 40 and a 5-byte body, reading goes on until
  // 49 bytes are there; part of the body may have come with the headers.
  while (data.size() < headerEnd + 4 + bodyLength) {
    if (!readMore()) return;
  }
  request.body = data.substr(headerEnd + 4, bodyLength);

  Reply reply;
  {
    // The reply is copied so the lock is free during sending; pause() takes the same mutex.
    std::lock_guard lock(mutex_);
    if (recording_) requests_.push_back(request);
    // Counted before any reply goes out, so a test can act while the client is still waiting.
    ++requestCount_;
    arrived_.notify_all();
    const auto found = routes_.find(request.path);
    if (found != routes_.end()) {
      reply = found->second;
    } else {
      reply.status = 404;
      reply.body = "not found";
    }
  }

  if (reply.closeWithoutReply) return;
  if (reply.delay && !pause(*reply.delay)) return;

  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  // A generated size takes the place of the body's own size in the header.
  const std::uint64_t bodySize = reply.generatedSize ? *reply.generatedSize : reply.body.size();
  if (reply.sendLength) out += "Content-Length: " + std::to_string(bodySize) + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (!sendAll(connection, out)) return;

  std::string_view body = reply.body;
  // The first mode set wins: stall, generated, trickle, then plain. Here Content-Length, if sent,
  // still announces the full size, so the client expects more than it gets.
  if (reply.stallAfter) {
    sendAll(connection, body.substr(0, std::min(*reply.stallAfter, body.size())));
    // Nothing more: wait for the client to hang up or the server to stop.
    while (waitReadable(connection)) {
      // Reads and discards input, since unread bytes would make waitReadable return at once each
      // time.
      char buffer[256];
      if (::recv(connection, buffer, sizeof buffer, 0) <= 0) return;
    }
    return;
  }
  if (reply.generatedSize) {
    // Reuses one block rather than building the whole body: 100000 bytes go out as 65536 and then
    // 34464.
    const std::string block(64 * 1024, 'x');
    for (std::uint64_t left = *reply.generatedSize; left > 0;) {
      const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
      if (!sendAll(connection, std::string_view(block).substr(0, size))) return;
      left -= size;
    }
    ::shutdown(connection, SHUT_WR);
    return;
  }
  if (reply.trickleInterval) {
    if (reply.body.empty()) return;
    while (!body.empty()) {
      if (!pause(*reply.trickleInterval)) return;
      // A size of 0 is raised to 1 so the loop moves on. A 5-byte body with size 2 goes out as 2,
      // 2 and 1.
      const auto piece = body.substr(0, std::max<std::size_t>(1, reply.trickleSize));
      if (!sendAll(connection, piece)) return;
      body.remove_prefix(piece.size());
      // An endless reply starts over and ends only when sending fails or the server stops.
      if (body.empty() && reply.endless) body = reply.body;
    }
    return;
  }
  sendAll(connection, body);
  ::shutdown(connection, SHUT_WR);
}

}  // namespace palvex::testing
