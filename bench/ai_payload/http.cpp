// The HTTP section: what a provider adds to one request. The test server on
// 127.0.0.1 answers every POST with a small chat reply. For each case the
// provider's complete() (body built, POST through the bounded client, status
// checked, reply parsed) alternates with a bare libcurl POST of exactly the
// bytes and headers the provider sends, on a fresh handle each time as the
// provider's client uses; after a warm-up round, the medians of 500 each. The
// overhead is the difference of the medians.
//   text     a short system prompt and user text
//   preview  the same with one 300 KB JPEG-sized attachment

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "Sections.hpp"
#include "palvex/services/ai/CurlAIHTTPClient.hpp"
#include "palvex/services/ai/OpenAICompatibleProvider.hpp"
#include "palvex/testing/TestHTTPServer.hpp"

namespace palvex::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 500;
constexpr double kBudgetTextMs = 2.0;
constexpr double kBudgetPreviewMs = 5.0;

std::size_t append(char* data, std::size_t, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, count);
  return count;
}

// One POST with bare libcurl; returns the status.
long barePost(const HTTPRequest& request) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) throw std::bad_alloc();
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
  headers = curl_slist_append(headers, "Expect:");
  std::string reply;
  curl_easy_setopt(handle.get(), CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &append);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
  const CURLcode result = curl_easy_perform(handle.get());
  long status = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  if (result != CURLE_OK) throw std::runtime_error(std::string("bare POST: ") + curl_easy_strerror(result));
  return status;
}

struct Figures {
  double ours = 0;
  double bare = 0;
};

Figures measure(const OpenAICompatibleProvider& provider, const AIRequest& request, const HTTPRequest& same) {
  std::vector<double> ours;
  std::vector<double> bare;
  for (int run = -1; run < kRuns; ++run) {
    auto start = Clock::now();
    const AIResponse response = provider.complete(request, {});
    const double ourTime = milliseconds(Clock::now() - start);
    if (response.text != "ok") throw std::runtime_error("unexpected reply");
    start = Clock::now();
    if (barePost(same) != 200) throw std::runtime_error("bare POST: unexpected status");
    const double bareTime = milliseconds(Clock::now() - start);
    if (run < 0) continue;  // warm-up
    ours.push_back(ourTime);
    bare.push_back(bareTime);
  }
  return {median(ours), median(bare)};
}

bool report(const char* name, const Figures& figures, double budget) {
  const double overhead = figures.ours - figures.bare;
  std::printf("http %s overhead: %.3f ms (budget %.1f ms; anchor: bare libcurl POST %.3f ms, complete %.3f ms)\n", name,
              overhead, budget, figures.bare, figures.ours);
  return overhead < budget;
}

}  // namespace

int runHTTPSection() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  testing::TestHTTPServer server;
  server.setRecording(false);
  server.route("/v1/chat/completions",
               testing::TestHTTPServer::Reply::ok(R"({"choices":[{"message":{"role":"assistant","content":"ok"}}]})"));

  OpenAICompatibleProvider::Configuration configuration;
  configuration.displayName = "bench";
  configuration.baseURL = server.url("/v1");
  configuration.apiKey = "bench-key";
  configuration.model = "bench-model";
  const OpenAICompatibleProvider provider(configuration, std::make_shared<CurlAIHTTPClient>());

  AIRequest request;
  request.systemPrompt = "You suggest file names. Reply with one name per line.";
  request.userText = "1. report.txt: quarterly figures for the north region";
  request.maxTokens = 256;
  request.temperature = 0.2;

  // The exact request the provider sends, caught on its way to the client.
  auto sameBytes = [&](const AIRequest& r) {
    struct Catching final : AIHTTPClient {
      mutable HTTPRequest caught;
      HTTPResponse send(HTTPRequest request, std::stop_token) const override {
        caught = std::move(request);
        HTTPResponse reply;
        reply.head.status = 200;
        reply.body = R"({"choices":[{"message":{"content":"ok"}}]})";
        return reply;
      }
    };
    const auto catching = std::make_shared<Catching>();
    OpenAICompatibleProvider(configuration, catching).complete(r, {});
    return catching->caught;
  };

  bool within = report("text", measure(provider, request, sameBytes(request)), kBudgetTextMs);

  AIRequest withPreview = request;
  Bytes preview(300 * 1024);
  std::uint32_t state = 2463534242u;
  for (auto& byte : preview) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state);
  }
  withPreview.attachments.push_back({"image/jpeg", std::move(preview)});
  within = report("text + 300 KB preview", measure(provider, withPreview, sameBytes(withPreview)), kBudgetPreviewMs) &&
           within;
  return within ? 0 : 1;
}

}  // namespace palvex::bench
