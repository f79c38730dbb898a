#pragma once

// Why a preview picture could not be made within its limits. what() is a
// fixed English sentence built here; callers treat either case as the file
// having no picture.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace palvex {

class PayloadLimiterError : public std::runtime_error {
 public:
  enum class Case {
    cannotFit,        // still over the byte budget after the last re-encoding
    unreadableImage,  // no picture could be read or encoded
  };

  // `bytes`: the size of the last encoding made (not the budget).
  static PayloadLimiterError cannotFit(std::int64_t bytes);
  static PayloadLimiterError unreadableImage();

  Case errorCase() const { return case_; }
  // The size carried by cannotFit; 0 otherwise.
  std::int64_t bytes() const { return bytes_; }

  friend bool operator==(const PayloadLimiterError& a, const PayloadLimiterError& b) {
    return a.case_ == b.case_ && a.bytes_ == b.bytes_;
  }

 private:
  PayloadLimiterError(Case errorCase, std::int64_t bytes, const std::string& text)
      : std::runtime_error(text), case_(errorCase), bytes_(bytes) {}

  Case case_;
  std::int64_t bytes_;
};

}  // namespace palvex
