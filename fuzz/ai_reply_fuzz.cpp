// What an AI service sends back: the reply body read by each of the three
// wire styles (as a 200 reply, and as an error reply whose message is shown),
// and the list of names smart rename reads out of the reply text, each name
// cleaned as a suggestion for a file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.hpp"
#include "palvex/ai/rename/SmartRenameService.hpp"
#include "palvex/services/ai/AIError.hpp"
#include "palvex/services/ai/AIHTTP.hpp"
#include "palvex/services/ai/ClaudeProvider.hpp"
#include "palvex/services/ai/GeminiProvider.hpp"
#include "palvex/services/ai/OpenAICompatibleProvider.hpp"
#include "palvex/services/ai/RenameSanitizer.hpp"
#include "palvex/support/FileNameValidator.hpp"

using namespace palvex;

namespace {

// Answers every request with the fuzz input as its body and a fixed status.
class ReplyingClient final : public AIHTTPClient {
 public:
  ReplyingClient(std::string body, int status) : body_(std::move(body)), status_(status) {}
  HTTPResponse send(HTTPRequest, std::stop_token) const override {
    HTTPResponse response;
    response.head.status = status_;
    response.body = body_;
    return response;
  }

 private:
  std::string body_;
  int status_;
};

void readReply(const std::string& body, int status) {
  const auto client = std::make_shared<ReplyingClient>(body, status);
  OpenAICompatibleProvider::Configuration chat;
  chat.displayName = "Chat";
  chat.baseURL = "https://api.example.com/v1";
  chat.apiKey = "sk-fuzz";
  chat.model = "m";
  const OpenAICompatibleProvider openAI(chat, client);
  const ClaudeProvider claude("sk-fuzz", "m", "https://api.example.com/v1", client);
  const GeminiProvider gemini("sk-fuzz", "m", "https://api.example.com/v1beta", client);
  const AIProvider* providers[] = {&openAI, &claude, &gemini};
  const AIRequest request{"system", "user", {}, 64, 0.2};
  for (const AIProvider* provider : providers) {
    try {
      (void)provider->complete(request, {});
    } catch (const AIError& error) {
      (void)error.what();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(fuzz::text(data, size));
  readReply(body, 200);
  readReply(body, 500);

  std::vector<std::string> names;
  try {
    names = SmartRenameService::parseNames(body);
  } catch (const std::exception&) {
    return 0;
  }
  for (const std::string& name : names) {
    for (const char* original : {"IMG_1.jpg", "README", "archive.tar.gz", "caf\xe9.txt"}) {
      const RenameSanitizer::Result result = RenameSanitizer::sanitize(name, original);
      if (!result.isFallback) {
        fuzz::check(FileNameValidator::isValid(result.baseName), "a kept suggestion is a valid name");
        fuzz::check(result.baseName.find('/') == std::string::npos, "a kept suggestion holds no slash");
      }
    }
  }
  return 0;
}
