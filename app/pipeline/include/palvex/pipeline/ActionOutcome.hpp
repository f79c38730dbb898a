#pragma once

// What an executor hands back: the request's result and, optionally, the
// notice to show when the request ends. The notice names its main line by text
// key; how it reads on screen (main line, second line, symbol, error mark) is
// worked out here so that the toast only draws it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "palvex/core/channel/RequestChannel.hpp"

namespace palvex {

class ActionFeedback {
 public:
  // The action completed; `count` items were handled. The text of `key` may
  // hold one "%lld", which receives the count. `detail` is shown unchanged.
  struct Success {
    std::string key;
    std::int64_t count = 0;
    std::optional<std::string> detail;
    bool operator==(const Success&) const = default;
  };
  // Some inputs succeeded and some failed. A key whose text counts ("%lld")
  // counts what succeeded, unless `keyCount` says what it counts instead
  // ("Already compact: %lld PDFs" counts the PDFs left as they were).
  struct Partial {
    std::string key;
    std::int64_t succeeded = 0;
    std::int64_t failed = 0;
    std::optional<std::string> detail;
    std::optional<std::int64_t> keyCount;
    bool operator==(const Partial&) const = default;
  };
  // Nothing useful was done; `message` is already in the user's language.
  struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
  };
  using Value = std::variant<Success, Partial, Error>;

  static ActionFeedback success(std::string key, std::int64_t count, std::optional<std::string> detail = {}) {
    return ActionFeedback(Success{std::move(key), count, std::move(detail)});
  }
  static ActionFeedback partial(std::string key, std::int64_t succeeded, std::int64_t failed,
                                std::optional<std::string> detail = {}) {
    return ActionFeedback(Partial{std::move(key), succeeded, failed, std::move(detail), std::nullopt});
  }
  // A partial notice whose key counts `keyCount` items of its own kind (not
  // the succeeded ones).
  static ActionFeedback partialCounting(std::string key, std::int64_t keyCount, std::int64_t succeeded,
                                        std::int64_t failed, std::optional<std::string> detail = {}) {
    return ActionFeedback(Partial{std::move(key), succeeded, failed, std::move(detail), keyCount});
  }
  static ActionFeedback error(std::string message) { return ActionFeedback(Error{std::move(message)}); }

  const Value& value() const { return value_; }
  // The payload of the matching case, or null.
  const Success* asSuccess() const { return std::get_if<Success>(&value_); }
  const Partial* asPartial() const { return std::get_if<Partial>(&value_); }
  const Error* asError() const { return std::get_if<Error>(&value_); }

  // The notice's first line, looked up now:
  // - success: the key's text filled with the count when it holds "%lld";
  //   otherwise the text alone for a count below 2, and for 2 or more the text,
  //   " · " and the text of "feedback.count %lld" with the count;
  // - partial: the key's text (with its keyCount, else the succeeded count,
  //   when it holds "%lld"),
  //   " · " and the text of "feedback.partial %lld %lld" with the succeeded and
  //   failed counts;
  // - error: the message.
  std::string mainLine() const;
  // The second line: the detail of a success or partial notice; none for an error.
  std::optional<std::string> detailLine() const;
  // Partial and error notices are marked as errors.
  bool isError() const;
  // "checkmark.circle", "exclamationmark.triangle" or "xmark.circle".
  std::string_view symbol() const;

  bool operator==(const ActionFeedback&) const = default;

 private:
  explicit ActionFeedback(Value value) : value_(std::move(value)) {}
  Value value_;
};

struct ActionOutcome {
  // The executor copies the request's id; it may leave the duration 0, the
  // coordinator puts in the measured time.
  ActionResult result;
  // Absent when the executor has shown all it wanted itself, or wants nothing shown.
  std::optional<ActionFeedback> feedback;

  bool operator==(const ActionOutcome&) const = default;
};

}  // namespace palvex
