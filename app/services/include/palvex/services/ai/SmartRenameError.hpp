#pragma once

// The rename window's error for smart suggestions. Its message is the user
// text of its case, so the window shows what() as it stands.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "palvex/support/Error.hpp"

namespace palvex {

class SmartRenameError : public std::runtime_error, public ReportableError {
 public:
  // In declaration order; errorCode() is the position, counted from 1.
  enum class Case {
    serviceFailed,  // carries the service's own text
    countMismatch,
    notConfigured,
    privacyDeclined,
    unauthorized,
    serviceUnreachable,
    invalidKey,  // the key holds a character a request header cannot carry
  };

  static SmartRenameError serviceFailed(std::string text);
  static SmartRenameError countMismatch();
  static SmartRenameError notConfigured();
  static SmartRenameError privacyDeclined();
  static SmartRenameError unauthorized();
  static SmartRenameError serviceUnreachable();
  static SmartRenameError invalidKey();

  Case errorCase() const { return case_; }
  // The text serviceFailed carries; empty for the other cases.
  const std::string& detail() const { return detail_; }

  std::string errorDomain() const override;
  std::int64_t errorCode() const override;

  friend bool operator==(const SmartRenameError& a, const SmartRenameError& b) {
    return a.case_ == b.case_ && a.detail_ == b.detail_;
  }

 private:
  SmartRenameError(Case errorCase, std::string detail);

  Case case_;
  std::string detail_;
};

}  // namespace palvex
