#pragma once

// A small HTTP/1.1 server for tests, on 127.0.0.1 and a port the system
// picks. It answers each path with a reply set up in advance (404 for any
// other) and records every request it gets. A reply can also be late, never
// come, stall or trickle (once or without end), be huge without the server
// holding it, or be no reply at all (the connection closed). One thread
// accepts; each connection is served on its own thread and closed after one
// reply. The destructor ends every connection, stalled ones included, and
// joins them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace palvex::testing {

class TestHTTPServer {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  struct Reply {
    int status = 200;
    Headers headers;
    std::string body;
    // Without a Content-Length the body ends where the connection closes.
    bool sendLength = true;
    // When set, the headers and this many bytes of the body go out, then
    // nothing more until the client gives up or the server stops.
    std::optional<std::size_t> stallAfter;
    // When set, the body goes out in pieces of trickleSize bytes with this
    // pause before each.
    std::optional<std::chrono::milliseconds> trickleInterval;
    std::size_t trickleSize = 1;
    // With a trickle: the body is sent over and over, without end, until the
    // client gives up or the server stops (no Content-Length).
    bool endless = false;
    // When set, nothing at all goes out for this long after the request.
    std::optional<std::chrono::milliseconds> delay;
    // When set, the body is this many bytes of "x" made while sending, so a
    // huge reply costs the server no memory; `body` is ignored.
    std::optional<std::uint64_t> generatedSize;
    // When set, the connection is closed without any reply.
    bool closeWithoutReply = false;

    static Reply ok(std::string body) { return withStatus(200, std::move(body)); }
    static Reply withStatus(int status, std::string body = {}) {
      Reply reply;
      reply.status = status;
      reply.body = std::move(body);
      return reply;
    }
    Reply withHeader(std::string name, std::string value) const {
      Reply reply = *this;
      reply.headers.emplace_back(std::move(name), std::move(value));
      return reply;
    }
    Reply withoutLength() const {
      Reply reply = *this;
      reply.sendLength = false;
      return reply;
    }
    Reply stallingAfter(std::size_t bytes) const {
      Reply reply = *this;
      reply.stallAfter = bytes;
      return reply;
    }
    Reply trickling(std::chrono::milliseconds interval, std::size_t size = 1) const {
      Reply reply = *this;
      reply.trickleInterval = interval;
      reply.trickleSize = size;
      return reply;
    }
    // The body sent in pieces of `size` bytes every `interval`, over and over.
    Reply tricklingEndlessly(std::chrono::milliseconds interval, std::size_t size = 1) const {
      Reply reply = trickling(interval, size).withoutLength();
      reply.endless = true;
      return reply;
    }
    Reply delayedBy(std::chrono::milliseconds duration) const {
      Reply reply = *this;
      reply.delay = duration;
      return reply;
    }
    // A server that takes the request and never answers (until it stops).
    static Reply silent() { return Reply().delayedBy(std::chrono::hours(24)); }
    static Reply generated(std::uint64_t size) {
      Reply reply;
      reply.generatedSize = size;
      return reply;
    }
    static Reply closingConnection() {
      Reply reply;
      reply.closeWithoutReply = true;
      return reply;
    }
  };

  struct Request {
    std::string method;
    std::string path;
    Headers headers;
    std::string body;

    // The value of the first header named `name` (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
  };

  TestHTTPServer();
  ~TestHTTPServer();
  TestHTTPServer(const TestHTTPServer&) = delete;
  TestHTTPServer& operator=(const TestHTTPServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port><path>"; `path` starts with "/".
  std::string url(std::string_view path) const;

  void route(const std::string& path, Reply reply);
  // A redirect with this status to `location` (any URL, another server's too).
  void redirect(const std::string& path, const std::string& location, int status = 302);

  // The requests received so far, oldest first.
  std::vector<Request> requests() const;
  // Blocks until at least `count` requests have arrived (each is recorded
  // before its reply starts).
  void waitForRequests(std::size_t count) const;
  // Whether requests are recorded (the default); a benchmark sending many
  // large requests turns it off. waitForRequests still counts them.
  void setRecording(bool recording);

 private:
  void acceptLoop();
  void serve(int connection);
  // Waits until `fd` is readable or the server stops; false when it stops.
  bool waitReadable(int fd) const;
  // Pauses for `duration` unless the server stops first; false when it stops.
  bool pause(std::chrono::milliseconds duration);

  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  mutable std::condition_variable arrived_;
  bool stopping_ = false;
  bool recording_ = true;
  std::size_t requestCount_ = 0;
  std::map<std::string, Reply> routes_;
  std::vector<Request> requests_;
  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  // Touched by the acceptor thread only (and the destructor after it ends).
  std::vector<Connection> connections_;
  std::thread acceptor_;
};

}  // namespace palvex::testing
