// Typed base URLs: what is taken, what is refused, and the endpoints made
// from them.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "palvex/services/ai/AIBaseURL.hpp"

namespace palvex {
namespace {

// Rows with nullopt are refused addresses. The accepted ones show the clean-up: outer whitespace,
// trailing slashes and a final "/chat/completions" go, while upper and lower case stay as typed.
// With a slash after "completions" the ending no longer matches, so just that slash is dropped.
TEST(AIBaseURLTest, TypedAddressesAreCheckedBeforeAKeyGoesToThem) {
  const struct {
    const char* typed;
    std::optional<std::string> expected;
  } rows[] = {
      {"", std::nullopt},
      {" \t\n", std::nullopt},
      {"  https://api.example.com/v1  \n", "https://api.example.com/v1"},
      {"http://localhost:11434/v1/chat/completions", "http://localhost:11434/v1"},
      {"https://api.example.com/v1///", "https://api.example.com/v1"},
      {"https://api.example.com/v1/chat/completions/", "https://api.example.com/v1/chat/completions"},
      {"HTTPS://Api.Example.com/V1", "HTTPS://Api.Example.com/V1"},
      {"http://127.0.0.1:1234/v1", "http://127.0.0.1:1234/v1"},
      {"http://[::1]:8080/v1", "http://[::1]:8080/v1"},
      {"Http://localhost/v1", "Http://localhost/v1"},
      {"http://LOCALHOST/v1", std::nullopt},
      {"http://192.168.1.20:11434/v1", std::nullopt},
      {"http://localhost.example.com/v1", std::nullopt},
      {"ftp://example.com/v1", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"api.example.com/v1", std::nullopt},
      {"https://", std::nullopt},
      {"https://exa mple.com/v1", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    EXPECT_EQ(AIBaseURL::normalized(row.typed), row.expected);
  }
}

TEST(AIBaseURLTest, EndpointsAddToThePathAndKeepTheQuery) {
  EXPECT_EQ(AIBaseURL::appendingPath("https://api.example.com/v1", "chat/completions"),
            "https://api.example.com/v1/chat/completions");
  EXPECT_EQ(AIBaseURL::appendingPath("https://api.example.com", "messages"), "https://api.example.com/messages");
  // The new segment goes in before the "?", since added at the very end it would become part of
  // the tenant value.
  EXPECT_EQ(AIBaseURL::appendingPath("https://api.example.com/v1?tenant=7", "messages"),
            "https://api.example.com/v1/messages?tenant=7");
  EXPECT_EQ(AIBaseURL::appendingPath("not a url", "messages"), std::nullopt);
}

TEST(AIBaseURLTest, AModelNameStaysOnePathSegment) {
  EXPECT_EQ(AIBaseURL::escapedPathSegment("gemini-2.0-flash"), "gemini-2.0-flash");
  // Slashes are escaped, so the ".." between them cannot act as a path step. The percent sign is
  // escaped as well, which means a name that is already escaped would be escaped a second time.
  EXPECT_EQ(AIBaseURL::escapedPathSegment("a b/../c?d#e%"), "a%20b%2F..%2Fc%3Fd%23e%25");
}

}  // namespace
}  // namespace palvex
