#pragma once

// Why a request to an AI service failed. what() is a fixed English sentence
// built here (not looked up by key): the smart-rename coordinator and the AI
// settings model turn the cases into the user's texts.
//
// No case's text ever holds the API key: `network` carries the transfer's own
// description and `server` at most 200 bytes of the service's reply.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "palvex/support/Error.hpp"

namespace palvex {

class AIError : public std::runtime_error, public ReportableError {
 public:
  // In declaration order; errorCode() is the position, counted from 1.
  enum class Case {
    network,          // the transfer failed, other than by running out of time
    server,           // a status outside 2xx other than 401, 403 and 429
    notConfigured,    // a provider was asked to send without the key it needs
    unauthorized,     // 401 or 403
    rateLimited,      // 429
    invalidResponse,  // the reply is not the JSON the provider reads, or too large
    timeout,          // nothing arrived for too long, or the whole request took too long
    invalidKey,       // the API key holds a line break or another character a header cannot carry
  };

  static AIError network(std::string message);
  static AIError server(int status, std::string message);
  static AIError notConfigured();
  static AIError unauthorized();
  static AIError rateLimited();
  static AIError invalidResponse();
  static AIError timeout();
  static AIError invalidKey();

  Case errorCase() const { return case_; }
  // The status of `server`; 0 for every other case.
  int status() const { return status_; }
  // The text `network` or `server` carries; empty for the other cases.
  const std::string& message() const { return message_; }

  std::string errorDomain() const override;
  std::int64_t errorCode() const override;

  friend bool operator==(const AIError& a, const AIError& b) {
    return a.case_ == b.case_ && a.status_ == b.status_ && a.message_ == b.message_;
  }

 private:
  AIError(Case errorCase, int status, std::string message);

  Case case_;
  int status_;
  std::string message_;
};

}  // namespace palvex
