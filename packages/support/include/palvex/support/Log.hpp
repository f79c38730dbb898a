#pragma once

// Logging facade: one logger per functional area, all under the subsystem
// "com.tomsel.palvex". Records go to the systemd journal (fields PRIORITY,
// SYSLOG_IDENTIFIER, PALVEX_SUBSYSTEM, PALVEX_CATEGORY, MESSAGE), or to stderr
// when no journal is running or PALVEX_LOG_STDERR is "1" (so that tests can
// read the records of code loaded in another copy, such as the file-manager
// module). Which levels are recorded is decided by the environment variable
// PALVEX_LOG_LEVEL: debug, info (the default), notice, warning (or warn),
// error or fault (or critical); a level and everything more severe are
// recorded (warning and error are one journal priority, so either name
// records both). Any other value records info and above and is reported in
// one warning record of the app category. Nothing is written to files and
// nothing is kept.

#include <concepts>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace palvex {

enum class LogCategory { app, finder, action, file, image, video, audio, pdf, archive, ai, purchase, update, config, ipc };

std::string_view rawValue(LogCategory category);
// Exact, case-sensitive match of one of the fourteen raw values.
std::optional<LogCategory> logCategoryFromRaw(std::string_view raw);
// All categories in declaration order.
const std::vector<LogCategory>& allLogCategories();

enum class LogLevel { debug, info, notice, warning, error, fault };

// The journal priority of a level: debug 7, info 6, notice 5, warning and
// error 3, fault 2. Warning and error records cannot be told apart.
int journalPriority(LogLevel level);

// Whether records of this level are currently recorded (PALVEX_LOG_LEVEL).
bool isLogLevelEnabled(LogLevel level);

class Log {
 public:
  static constexpr std::string_view subsystem = "com.tomsel.palvex";

  explicit Log(LogCategory category);

  // The per-category loggers, made once per process on first use.
  static const Log& app();
  static const Log& finder();
  static const Log& action();
  static const Log& file();
  static const Log& image();
  static const Log& video();
  static const Log& audio();
  static const Log& pdf();
  static const Log& archive();
  static const Log& ai();
  static const Log& purchase();
  static const Log& update();
  static const Log& config();
  static const Log& ipc();
  static const Log& forCategory(LogCategory category);

  LogCategory category() const { return category_; }
  // True when both values are copies of one logger.
  bool sharesLoggerWith(const Log& other) const { return box_ == other.box_; }

  // Level operations. A producer is called on every call, before the level is
  // tested, so any work or side effect it has happens even when the record is
  // then dropped.
  template <class F>
    requires std::is_invocable_r_v<std::string, F>
  void debug(F&& produce) const { emit(LogLevel::debug, std::string(std::forward<F>(produce)())); }
  template <class F>
    requires std::is_invocable_r_v<std::string, F>
  void info(F&& produce) const { emit(LogLevel::info, std::string(std::forward<F>(produce)())); }
  template <class F>
    requires std::is_invocable_r_v<std::string, F>
  void notice(F&& produce) const { emit(LogLevel::notice, std::string(std::forward<F>(produce)())); }
  template <class F>
    requires std::is_invocable_r_v<std::string, F>
  void warning(F&& produce) const { emit(LogLevel::warning, std::string(std::forward<F>(produce)())); }
  template <class F>
    requires std::is_invocable_r_v<std::string, F>
  void error(F&& produce) const { emit(LogLevel::error, std::string(std::forward<F>(produce)())); }
  template <class F>
    requires std::is_invocable_r_v<std::string, F>
  void fault(F&& produce) const { emit(LogLevel::fault, std::string(std::forward<F>(produce)())); }

  void debug(std::string_view message) const { emit(LogLevel::debug, message); }
  void info(std::string_view message) const { emit(LogLevel::info, message); }
  void notice(std::string_view message) const { emit(LogLevel::notice, message); }
  void warning(std::string_view message) const { emit(LogLevel::warning, message); }
  void error(std::string_view message) const { emit(LogLevel::error, message); }
  void fault(std::string_view message) const { emit(LogLevel::fault, message); }

  // One error-level record "<message>: <type> <domain>#<code>", naming the
  // error as identifyError (Error.hpp) does. The error's description is not
  // written.
  void error(std::string_view message, const std::exception& error) const;

  // Writes one record when the level is enabled. Never throws.
  void emit(LogLevel level, std::string_view message) const noexcept;

 private:
  struct LoggerBox;
  std::shared_ptr<const LoggerBox> box_;
  LogCategory category_;
};

// One record as the capture sink sees it.
struct LogRecord {
  LogCategory category;
  int priority;  // journal priority, see journalPriority
  std::string message;
  bool operator==(const LogRecord&) const = default;
};

// For tests: while alive, every enabled record of the process goes to this
// object instead of the journal or stderr. Captures nest; the newest one
// receives the records.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const;
  std::vector<std::string> messages() const;
  void clear();

 private:
  friend struct LogSink;  // the writer of every record, in Log.cpp
  void append(LogRecord record);
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

}  // namespace palvex
