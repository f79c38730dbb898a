/*
 * Performs HTTP requests over libcurl and hands the reply to the caller's handlers while it
 * arrives. stream() checks the headers, then runs one Transfer per URL and decides at the end of
 * each reply head whether to follow a redirect or pass the reply on. A Transfer drives curl on the
 * calling thread; curl's callbacks gather the head, cut the body into blocks and record failures,
 * which run() turns into exceptions after the transfer. The total deadline spans all hops, while
 * the idle time starts afresh with each. send() is stream() with handlers that collect the body in
 * memory.
 */
#include "palvex/platform/HTTPClient.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

#include "palvex/support/Cancellation.hpp"

namespace palvex {

namespace {

using Clock = std::chrono::steady_clock;

// Hosts that never go through a proxy, added to whatever no_proxy says.
constexpr const char* kLoopbackHosts = "localhost,127.0.0.1,::1";

std::string lowered(std::string_view text) {
  std::string result(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char above 0x7F may have.
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Line ends are taken off the back only, which suffices for curl's header lines: "\r\n" alone
  // becomes empty, and that is how header() recognises the end of a head.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

void initializeCurl() {
  static std::once_flag once;
  // Threads making their first request at the same time wait here until the one global
  // initialisation is over.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiFree {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct URLFree {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;
using Multi = std::unique_ptr<CURLM, MultiFree>;
using URL = std::unique_ptr<CURLU, URLFree>;
using List = std::unique_ptr<curl_slist, ListFree>;

std::string urlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* value = nullptr;
  // A part that is absent and a failed read both give an empty string.
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || !value) return {};
  std::string text(value);
  curl_free(value);
  return text;
}

// A parsed http: or https: URL; anything else throws refusedScheme.
URL parseURL(const std::string& text, CURLU* base = nullptr) {
  // With a base, setting the URL on its copy resolves a relative Location such as "/b" against the
  // current URL and leaves the base untouched.
  URL url(base ? curl_url_dup(base) : curl_url());
  if (!url) throw std::bad_alloc();
  // The flag lets curl parse schemes it does not support, so that they reach the check below and
  // its clearer message.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    throw HTTPError(HTTPError::Kind::refusedScheme, "Not a valid URL: " + text);
  }
  const std::string scheme = lowered(urlPart(url.get(), CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https") {
    throw HTTPError(HTTPError::Kind::refusedScheme, "Only http and https URLs are allowed, not " + scheme + ":");
  }
  return url;
}

// Scheme, host and port, the port filled in from the scheme when absent.
std::string origin(CURLU* url) {
  // Filling in the port makes an https URL without one equal to the same URL with 443, and
  // lowering the case keeps spelling from making two origins out of one.
  return lowered(urlPart(url, CURLUPART_SCHEME)) + "://" + lowered(urlPart(url, CURLUPART_HOST)) + ":" +
         urlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

std::string noProxyList() {
  std::string list = kLoopbackHosts;
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    // The first variable that is set and not empty wins: with no_proxy "intra" the list is
    // "intra," followed by the loopback hosts, and NO_PROXY is not read.
    if (const char* value = std::getenv(name); value && *value) {
      list = std::string(value) + "," + list;
      break;
    }
  }
  return list;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request to one URL, no redirects followed: the state its callbacks share.
class Transfer {
 public:
  // The request and both handlers are kept by reference and must outlive the transfer. An object
  // serves one run: the byte count, failure and kept exception are not reset.
  Transfer(const HTTPRequest& request, Clock::time_point deadline, const HTTPClient::HeadHandler& onHead,
           const HTTPClient::BlockHandler& onBlock)
      : request_(request), deadline_(deadline), onHead_(onHead), onBlock_(onBlock) {}

  // Decides at the end of the reply's headers whether this reply is passed
  // on (true) or is a redirect that will be followed (false).
  std::function<bool(const HTTPResponseHead&)> passOn;

  // passOn must be set before this is called. Returns normally both for a reply passed on and for
  // a redirect to follow; passedOn() tells which.
  void run(CURLU* url, HTTPRequest::Method method, const std::string& body, std::stop_token stop) {
    Easy easy(curl_easy_init());
    Multi multi(curl_multi_init());
    if (!easy || !multi) throw std::bad_alloc();
    CURL* handle = easy.get();

    std::array<char, CURL_ERROR_SIZE> errorText{};
    const std::string noProxy = noProxyList();
    List headers;
    for (const auto& [name, value] : request_.headers) {
      // curl takes "Name:" with nothing after it as an order to leave that header out; "Name;"
      // sends it with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      // Appending comes before release(), so on failure the old list is still owned and freed. On
      // success the returned pointer covers the old entries too, and a plain reset() would free
      // them.
      curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
      if (!appended) throw std::bad_alloc();
      headers.release();
      headers.reset(appended);
    }
    // No "Expect: 100-continue" round trip before a large body.
    if (curl_slist* appended = curl_slist_append(headers.get(), "Expect:")) {
      headers.release();
      headers.reset(appended);
    }

    curl_easy_setopt(handle, CURLOPT_CURLU, url);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // stream() follows redirects itself, because curl would not apply its origin check to each
    // hop.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // This option replaces curl's own reading of no_proxy, which is why noProxyList() merges the
    // environment in.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText.data());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    if (method == HTTPRequest::Method::post) {
      curl_easy_setopt(handle, CURLOPT_POST, 1L);
      // The explicit size lets the body contain NUL bytes; without it curl would measure the body
      // as a C string.
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      // The body outlives the transfer (run returns only when it is over):
      // no copy of what may be megabytes.
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    } else {
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::headerCallback);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::writeCallback);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    block_.reserve(HTTPClient::blockSize);

    if (curl_multi_add_handle(multi.get(), handle) != CURLM_OK) throw std::bad_alloc();
    lastByte_ = Clock::now();
    CURLcode result = CURLE_OK;
    {
      // A stop wakes the poll below at once.
      std::stop_callback wake(stop, [&] { curl_multi_wakeup(multi.get()); });
      // Each round lets curl do what it can without blocking, then looks for a failure, the end, a
      // stop and the time limits, in that order, before it sleeps. The stop callback ends with
      // this scope, so it cannot wake a multi handle that is already gone.
      for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
          throw HTTPError(HTTPError::Kind::network, "The transfer failed.");
        }
        if (failure_ != Failure::none) break;
        if (running == 0) {
          int pending = 0;
          while (CURLMsg* message = curl_multi_info_read(multi.get(), &pending)) {
            // The outcome of the transfer arrives only as this message; curl_multi_perform reports
            // just the state of the multi handle.
            if (message->msg == CURLMSG_DONE) result = message->data.result;
          }
          break;
        }
        checkCancellation(stop);
        const auto now = Clock::now();
        // Only received data moves lastByte_, so connecting and sending the body count as idle
        // time.
        if (now - lastByte_ >= request_.idleTimeout || now >= deadline_) {
          failure_ = Failure::timedOut;
          break;
        }
        const auto wakeAt = std::min(lastByte_ + request_.idleTimeout, deadline_);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count();
        // Rounding up and the minimum of 1 ms avoid a busy loop just before a limit. With 2500 ms
        // left and no traffic the waits are 1000, 1000 and about 500 ms.
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::clamp<long long>(wait, 1, 1000)), nullptr);
      }
    }
    curl_multi_remove_handle(multi.get(), handle);

    // The order matters: a callback that refuses data also makes curl report a write error, so the
    // real cause has to be looked at before result.
    if (thrown_) std::rethrow_exception(thrown_);
    checkCancellation(stop);
    switch (failure_) {
      case Failure::none:
        break;
      case Failure::timedOut:
        throw HTTPError(HTTPError::Kind::timedOut, "The server sent nothing for too long.");
      case Failure::tooLarge:
        throw HTTPError(HTTPError::Kind::tooLarge, "The reply is larger than allowed.");
      case Failure::stopped:
        throw HTTPError(HTTPError::Kind::cancelled, "The transfer was stopped.");
    }
    if (result != CURLE_OK) {
      const std::string detail = errorText[0] ? errorText.data() : curl_easy_strerror(result);
      if (result == CURLE_UNSUPPORTED_PROTOCOL) throw HTTPError(HTTPError::Kind::refusedScheme, detail);
      throw HTTPError(HTTPError::Kind::network, detail);
    }
    // headComplete_ is set where passOn is asked, so without it neither the head nor passedOn_
    // holds a decision.
    if (!headComplete_) throw HTTPError(HTTPError::Kind::network, "The server sent no reply.");
    // The last block is usually shorter than blockSize and is still waiting here. This call is
    // outside guarded(), so an exception from onBlock leaves run() directly.
    if (passedOn_ && !block_.empty()) deliver();
  }

  const HTTPResponseHead& head() const { return head_; }
  bool passedOn() const { return passedOn_; }

 private:
  // Reasons this class ends a transfer for, as opposed to errors curl reports itself. Once one is
  // set, guarded() takes no more data.
  enum class Failure { none, timedOut, tooLarge, stopped };

  static std::size_t headerCallback(char* data, std::size_t, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->guarded([&] { static_cast<Transfer*>(self)->header({data, count}); }, count);
  }

  static std::size_t writeCallback(char* data, std::size_t, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->guarded([&] { static_cast<Transfer*>(self)->write({data, count}); }, count);
  }

  // No exception may cross libcurl's C frames: it is kept and thrown again
  // once the transfer has been taken down.
  template <typename Body>
  std::size_t guarded(Body body, std::size_t count) {
    // Header lines, interim replies and the bodies of followed redirects all count as signs of
    // life.
    lastByte_ = Clock::now();
    if (failure_ != Failure::none || thrown_) return CURL_WRITEFUNC_ERROR;
    try {
      body();
    } catch (...) {
      thrown_ = std::current_exception();
    }
    // Any return value other than count makes curl abort the transfer.
    return failure_ != Failure::none || thrown_ ? CURL_WRITEFUNC_ERROR : count;
  }

  // Called by curl once per line, including the status line and the blank line that ends a head.
  void header(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      // A new reply begins (an interim 1xx reply came before it).
      head_ = {};
      headComplete_ = false;
      const auto space = line.find(' ');
      if (space != std::string_view::npos) {
        // In "HTTP/1.1 200 OK" the three characters after the first space are "200".
        const auto code = line.substr(space + 1, 3);
        std::from_chars(code.data(), code.data() + code.size(), head_.status);
      }
      return;
    }
    const std::string_view content = trimmed(line);
    if (content.empty()) {
      // The blank line after an interim reply such as 103 decides nothing; the final reply's
      // status line clears what was gathered.
      if (head_.status >= 100 && head_.status < 200) return;
      headComplete_ = true;
      // A transfer encoding overrides the length, so expectedLength then stays unset.
      if (const auto length = head_.header("content-length"); length && !head_.header("transfer-encoding")) {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), value);
        // The whole value must be a number that fits: "12x" or an overflow leaves the length
        // unknown, and write() alone enforces the limit.
        if (error == std::errc() && end == length->data() + length->size()) head_.expectedLength = value;
      }
      // passOn is asked before the size check, so a large body on a redirect that is followed does
      // not fail the request.
      passedOn_ = passOn(head_);
      if (!passedOn_) return;
      // Failing here means onHead is not called for a reply announced as too large.
      if (head_.expectedLength && *head_.expectedLength > request_.maximumReplySize) {
        failure_ = Failure::tooLarge;
        return;
      }
      if (onHead_) onHead_(head_);
      return;
    }
    const auto colon = content.find(':');
    if (colon == std::string_view::npos) return;
    // Splitting at the first colon keeps later ones in the value, as in a Location with a port.
    head_.headers.emplace_back(std::string(trimmed(content.substr(0, colon))),
                               std::string(trimmed(content.substr(colon + 1))));
  }

  void write(std::string_view data) {
    if (!passedOn_) return;  // the body of a redirect that is followed
    received_ += data.size();
    // A body of exactly the maximum passes. The announced length may be absent, so the bytes are
    // counted too; by the time this fails, onBlock may already have received earlier blocks.
    if (received_ > request_.maximumReplySize) {
      failure_ = Failure::tooLarge;
      return;
    }
    while (!data.empty()) {
      // With 10 bytes of room and 25 arriving, 10 complete the block, which is delivered, and 15
      // begin the next, provided blockSize is above 15.
      const std::size_t room = HTTPClient::blockSize - block_.size();
      const std::size_t taken = std::min(room, data.size());
      const auto* bytes = reinterpret_cast<const std::byte*>(data.data());
      block_.insert(block_.end(), bytes, bytes + taken);
      data.remove_prefix(taken);
      if (block_.size() == HTTPClient::blockSize) {
        deliver();
        if (failure_ != Failure::none) return;
      }
    }
  }

  void deliver() {
    // The span points into block_, which is cleared and refilled afterwards, so it is valid only
    // during the call. A missing handler counts as a wish to go on.
    const bool goOn = !onBlock_ || onBlock_(std::span<const std::byte>(block_.data(), block_.size()));
    block_.clear();
    if (!goOn) failure_ = Failure::stopped;
  }

  const HTTPRequest& request_;
  Clock::time_point deadline_;
  const HTTPClient::HeadHandler& onHead_;
  const HTTPClient::BlockHandler& onBlock_;
  HTTPResponseHead head_;
  bool headComplete_ = false;
  bool passedOn_ = false;
  std::uint64_t received_ = 0;
  std::vector<std::byte> block_;
  Clock::time_point lastByte_;
  Failure failure_ = Failure::none;
  std::exception_ptr thrown_;
};

}  // namespace

// Matching "key" and "token" anywhere in the name catches custom headers such as X-Api-Key. A
// harmless match only costs the following of redirects to another origin.
bool HTTPRequest::carriesCredentials() const {
  return std::any_of(headers.begin(), headers.end(), [](const auto& header) {
    const std::string name = lowered(header.first);
    return name == "authorization" || name == "proxy-authorization" || name == "cookie" ||
           name.find("key") != std::string::npos || name.find("token") != std::string::npos;
  });
}

std::optional<std::string> HTTPResponseHead::header(std::string_view name) const {
  const std::string wanted = lowered(name);
  for (const auto& [key, value] : headers) {
    // Names compare without regard to case, and the first of several equal headers wins.
    if (lowered(key) == wanted) return value;
  }
  return std::nullopt;
}

HTTPResponseHead HTTPClient::stream(const HTTPRequest& request, std::stop_token stop, const HeadHandler& onHead,
                                    const BlockHandler& onBlock) {
  // A line break in a header would end it and start another one of the
  // text's choosing (a NUL would cut it short), and no other control
  // character but the tab may stand in one; such a request is not sent.
  // The message never holds the header itself: it may be a key.
  for (const auto& [name, value] : request.headers) {
    const auto breaks = [](const std::string& text) {
      return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
      });
    };
    if (name.empty() || breaks(name) || breaks(value)) {
      throw HTTPError(HTTPError::Kind::refusedHeader, "A request header holds a line break or a control character.");
    }
  }
  URL url = parseURL(request.url);
  checkCancellation(stop);
  initializeCurl();
  // Computed once before the loop, so a chain of redirects cannot extend the total time.
  const auto deadline = Clock::now() + request.totalTimeout;
  const bool sameOriginOnly = request.carriesCredentials();
  const std::string startOrigin = origin(url.get());
  HTTPRequest::Method method = request.method;
  // A redirect that turns the POST into a GET drops the body.
  bool withBody = true;
  static const std::string noBody;

  for (int redirects = 0;; ++redirects) {
    URL next;
    Transfer transfer(request, deadline, onHead, onBlock);
    // Runs inside curl's header callback, so what it throws is kept by guarded() and leaves
    // through run(). Returning true hands the reply to the caller as it stands, even a redirect
    // status.
    transfer.passOn = [&](const HTTPResponseHead& head) {
      const auto location = head.header("location");
      if (request.redirects == HTTPRequest::Redirects::none) return true;
      if (!isRedirect(head.status) || !location || location->empty()) return true;
      // An unusable target (another scheme, not a URL) is refused rather
      // than handed back as if it were an answer.
      URL target = parseURL(*location, url.get());
      // Credentials stay with the origin they were meant for: the caller receives the redirect
      // reply itself instead.
      if (sameOriginOnly && origin(target.get()) != startOrigin) return true;
      // redirects counts those already followed: if the maximum were 2, the third redirect would
      // throw.
      if (redirects >= maximumRedirects) throw HTTPError(HTTPError::Kind::network, "Too many redirects.");
      next = std::move(target);
      return false;
    };
    transfer.run(url.get(), method, withBody ? request.body : noBody, stop);
    if (transfer.passedOn()) return transfer.head();

    const int status = transfer.head().status;
    // 307 and 308 repeat the method and body unchanged. Once the body is dropped it stays dropped
    // for later hops.
    if (status == 303 || ((status == 301 || status == 302) && method == HTTPRequest::Method::post)) {
      method = HTTPRequest::Method::get;
      withBody = false;
    }
    // Replaced only after run() has returned, since curl uses the URL handle during the transfer
    // and passOn resolves against it.
    url = std::move(next);
  }
}

HTTPResponse HTTPClient::send(const HTTPRequest& request, std::stop_token stop) {
  HTTPResponse response;
  response.head = stream(
      request, std::move(stop),
      [&](const HTTPResponseHead& head) {
        // The announced length has passed the maximumReplySize check before onHead is called, so a
        // server cannot force a larger reservation.
        if (head.expectedLength) response.body.reserve(*head.expectedLength);
      },
      [&](std::span<const std::byte> block) {
        response.body.append(reinterpret_cast<const char*>(block.data()), block.size());
        return true;
      });
  return response;
}

}  // namespace palvex
