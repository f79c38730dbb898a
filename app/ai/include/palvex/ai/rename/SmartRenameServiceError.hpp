#pragma once

// Why the smart rename service could not read names out of a reply. what()
// is a fixed English sentence built here.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "palvex/support/Error.hpp"

namespace palvex {

class SmartRenameServiceError : public std::runtime_error, public ReportableError {
 public:
  enum class Case {
    countMismatch,        // not one name per file
    unparseableResponse,  // no list of names in the reply
  };

  static SmartRenameServiceError countMismatch(std::int64_t expected, std::int64_t received);
  static SmartRenameServiceError unparseableResponse();

  Case errorCase() const { return case_; }
  std::int64_t expected() const { return expected_; }
  std::int64_t received() const { return received_; }

  std::string errorDomain() const override { return "SmartRenameServiceError"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(case_) + 1; }

  friend bool operator==(const SmartRenameServiceError& a, const SmartRenameServiceError& b) {
    return a.case_ == b.case_ && a.expected_ == b.expected_ && a.received_ == b.received_;
  }

 private:
  SmartRenameServiceError(Case errorCase, std::int64_t expected, std::int64_t received, const std::string& text)
      : std::runtime_error(text), case_(errorCase), expected_(expected), received_(received) {}

  Case case_;
  std::int64_t expected_;
  std::int64_t received_;
};

}  // namespace palvex
