/*
 * Filters log records by level and delivers them to the newest LogCapture, else to the systemd
 * journal, else to stderr. A Log turns its level into a journal priority, compares it with the
 * threshold from PALVEX_LOG_LEVEL and passes what is left to deliver. journal::send reports
 * failure by its result, which lets deliver fall back to stderr. The list of captures has one
 * mutex and each capture's records another, taken in that order. Exceptions while a record is
 * written stop here, so that logging cannot break its caller.
 */
#include "palvex/support/Log.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "palvex/support/Error.hpp"
#include "palvex/support/Journal.hpp"
#include "palvex/support/UniqueFd.hpp"

namespace palvex {

namespace {

// Read in both directions, by rawValue and logCategoryFromRaw, and its order is that of
// allLogCategories. The size has to follow the list: with too few entries the rest would be filled
// with zero categories and empty names.
constexpr std::array<std::pair<LogCategory, std::string_view>, 14> kCategoryNames{{
    {LogCategory::app, "app"},
    {LogCategory::finder, "finder"},
    {LogCategory::action, "action"},
    {LogCategory::file, "file"},
    {LogCategory::image, "image"},
    {LogCategory::video, "video"},
    {LogCategory::audio, "audio"},
    {LogCategory::pdf, "pdf"},
    {LogCategory::archive, "archive"},
    {LogCategory::ai, "ai"},
    {LogCategory::purchase, "purchase"},
    {LogCategory::update, "update"},
    {LogCategory::config, "config"},
    {LogCategory::ipc, "ipc"},
}};

// The names PALVEX_LOG_LEVEL takes, with the highest journal priority number
// each records.
constexpr std::array<std::pair<std::string_view, int>, 8> kLevelNames{{
    {"debug", 7},
    {"info", 6},
    {"notice", 5},
    {"warning", 3},
    {"warn", 3},
    {"error", 3},
    {"fault", 2},
    {"critical", 2},
}};
// Info and anything more severe is recorded, since a lower number is more severe.
constexpr int kDefaultThreshold = 6;

// Warnings reach this as priority 3 and so print as "error".
std::string_view priorityName(int priority) {
  switch (priority) {
    case 7: return "debug";
    case 6: return "info";
    case 5: return "notice";
    case 3: return "error";
    default: return "fault";
  }
}

bool journalAvailable() {
  // Looked up once per process, so a journal socket that appears later goes unnoticed.
  static const bool available = ::access("/run/systemd/journal/socket", F_OK) == 0;
  return available;
}

// One record in the journal's native format: "KEY=value\n" per field, or
// "KEY\n", the value's length (64 bits, little-endian), the value and "\n"
// for a value that holds a line break.
std::string journalRecord(const std::vector<std::string>& fields) {
  std::string record;
  for (const std::string& field : fields) {
    const std::size_t equals = field.find('=');
    // Without "=" there is no key to write, so the field is left out.
    if (equals == std::string::npos) continue;
    const std::string_view value = std::string_view(field).substr(equals + 1);
    if (value.find('\n') == std::string_view::npos) {
      record.append(field).push_back('\n');
      continue;
    }
    record.append(field, 0, equals).push_back('\n');
    std::uint64_t length = value.size();
    // The lowest byte goes first on any machine: a length of 300 (0x012C) is written as 2C 01 and
    // six zero bytes.
    for (int i = 0; i < 8; ++i, length >>= 8) record.push_back(static_cast<char>(length & 0xff));
    record.append(value).push_back('\n');
  }
  return record;
}

// PALVEX_LOG_STDERR=1 sends records to stderr even when a journal runs.
bool stderrRequested() {
  const char* value = std::getenv("PALVEX_LOG_STDERR");
  return value != nullptr && std::string_view(value) == "1";
}

std::string_view programName() {
  const char* name = program_invocation_short_name;
  return name && *name ? std::string_view(name) : std::string_view("palvex");
}

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    // write may take just part of the text, so the loop goes on with the rest. Errors other than
    // EINTR drop it, as there is nowhere left to report them.
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// The active capture sinks, newest last.
std::mutex& captureMutex() {
  // Made on first use, so a capture or record during static initialisation already finds it.
  static std::mutex mutex;
  return mutex;
}
// Callers hold captureMutex() while they use the list.
std::vector<LogCapture*>& captures() {
  static std::vector<LogCapture*> list;
  return list;
}

}  // namespace

struct LogSink {
  static void append(LogCapture& capture, LogRecord record) { capture.append(std::move(record)); }
};

namespace {

// Writes one record to the newest capture, else the journal, else stderr.
// `categoryField` is "PALVEX_CATEGORY=<raw value of category>".
void deliver(LogCategory category, std::string_view categoryField, int priority, std::string_view message) {
  {
    // Held until the record is stored: the capture's destructor needs the same mutex, so the
    // capture cannot go away in between.
    std::lock_guard lock(captureMutex());
    if (!captures().empty()) {
      LogSink::append(*captures().back(), LogRecord{category, priority, std::string(message)});
      return;
    }
  }
  if (journalAvailable() && !stderrRequested()) {
    const std::string fields[] = {
        "PRIORITY=" + std::to_string(priority),
        "SYSLOG_IDENTIFIER=" + std::string(programName()),
        "PALVEX_SUBSYSTEM=" + std::string(Log::subsystem),
        std::string(categoryField),
        "MESSAGE=" + std::string(message),
    };
    // A failed send goes on to stderr, so the record is not lost.
    if (journal::send(journal::socketPath, std::vector<std::string>(std::begin(fields), std::end(fields)))) return;
  }
  // The line is built whole before writing, which helps to keep lines from several threads apart.
  std::string line;
  line.append(programName()).append("[").append(std::to_string(::getpid())).append("]: ");
  line.append(Log::subsystem).append("/").append(rawValue(category)).append(" ");
  line.append(priorityName(priority)).append(": ").append(message).append("\n");
  writeAll(STDERR_FILENO, line);
}

// Says once that PALVEX_LOG_LEVEL holds no level name, and again only when
// it changes to another such value.
void warnAboutUnknownLevel(std::string_view setting) noexcept {
  try {
    static std::mutex mutex;
    static std::string warned;
    {
      // The lock covers the comparison and the assignment, so two threads with the same setting do
      // not both warn. It is released before deliver runs.
      std::lock_guard lock(mutex);
      if (warned == setting) return;
      warned = setting;
    }
    std::string message = "PALVEX_LOG_LEVEL \"";
    message.append(setting).append("\" is not one of");
    for (const auto& [name, threshold] : kLevelNames) message.append(" ").append(name);
    message.append("; recording info and above.");
    // Calls deliver directly, because emit would ask for the threshold again and come back into
    // this function.
    deliver(LogCategory::app, "PALVEX_CATEGORY=app", journalPriority(LogLevel::warning), message);
  } catch (...) {
    // logging never fails its caller
  }
}

// Highest journal priority number that is recorded.
int enabledThreshold() {
  // Read anew for each check, so a changed variable applies from the next record on. Names must
  // match exactly, in lower case.
  const char* value = std::getenv("PALVEX_LOG_LEVEL");
  if (!value) return kDefaultThreshold;
  const std::string_view setting(value);
  for (const auto& [name, threshold] : kLevelNames)
    if (name == setting) return threshold;
  warnAboutUnknownLevel(setting);
  return kDefaultThreshold;
}

}  // namespace

namespace journal {

// Sends the fields as one datagram, or through a memory file if they do not fit. A true result
// means the kernel took the message, not that the journal stored it.
bool send(const char* socket, const std::vector<std::string>& fields) noexcept {
  try {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // ">=" leaves room for the closing NUL that strcpy writes.
    if (std::strlen(socket) >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, socket);
    const UniqueFd connection(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!connection) return false;
    const std::string record = journalRecord(fields);
    // iovec has no const form; sendmsg just reads the data.
    iovec data{const_cast<char*>(record.data()), record.size()};
    msghdr message{};
    message.msg_name = &address;
    message.msg_namelen = sizeof address;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    // MSG_NOSIGNAL turns a broken connection into an error result instead of a SIGPIPE that could
    // end the process.
    if (::sendmsg(connection.get(), &message, MSG_NOSIGNAL) >= 0) return true;
    if (errno != EMSGSIZE && errno != ENOBUFS) return false;
    // Too large for a datagram: the record goes in a sealed memory file
    // whose descriptor is the datagram's only content.
    const UniqueFd file(::memfd_create("palvex-journal", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file) return false;
    for (std::string_view rest = record; !rest.empty();) {
      const ssize_t written = ::write(file.get(), rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // Sealing comes after the write loop, since F_SEAL_WRITE forbids further writes, and before
    // sending, so the receiver gets contents that can no longer change. F_SEAL_SEAL fixes the set
    // of seals itself.
    if (::fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) < 0) return false;
    // The buffer is read as a cmsghdr and so needs its alignment. CMSG_SPACE includes padding,
    // while CMSG_LEN below counts the header and the descriptor alone.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_iov = nullptr;
    message.msg_iovlen = 0;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    const int descriptor = file.get();
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof descriptor);
    // The receiver gets its own descriptor for the file, so this one may be closed on return.
    return ::sendmsg(connection.get(), &message, MSG_NOSIGNAL) >= 0;
  } catch (...) {
    return false;
  }
}

}  // namespace journal

std::string_view rawValue(LogCategory category) {
  for (const auto& [value, name] : kCategoryNames)
    if (value == category) return name;
  return "app";
}

std::optional<LogCategory> logCategoryFromRaw(std::string_view raw) {
  for (const auto& [value, name] : kCategoryNames)
    if (name == raw) return value;
  return std::nullopt;
}

const std::vector<LogCategory>& allLogCategories() {
  // The list is built on the first call, which the language makes safe between threads, and then
  // shared.
  static const std::vector<LogCategory> all = [] {
    std::vector<LogCategory> list;
    for (const auto& entry : kCategoryNames) list.push_back(entry.first);
    return list;
  }();
  return all;
}

int journalPriority(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return 7;
    case LogLevel::info: return 6;
    case LogLevel::notice: return 5;
    // Warning and error share a priority, so no threshold can record one without the other.
    case LogLevel::warning: return 3;
    case LogLevel::error: return 3;
    case LogLevel::fault: return 2;
  }
  // Reached by a value outside the enumerators, which is treated as an error.
  return 3;
}

// With the threshold at 5, notice (5) and error (3) pass and info (6) does not.
bool isLogLevelEnabled(LogLevel level) { return journalPriority(level) <= enabledThreshold(); }

// The journal fields that are the same for every record of one category.
struct Log::LoggerBox {
  LogCategory category;
  std::string categoryField;
};

// The field text is built once here instead of for each record, and copies of a Log share it
// through the pointer.
Log::Log(LogCategory category)
    : box_(std::make_shared<const LoggerBox>(
          LoggerBox{category, "PALVEX_CATEGORY=" + std::string(rawValue(category))})),
      category_(category) {}

// Each logger is a local static, made on the first call and kept until the program ends, so the
// reference can be held. The macro's name serves as both the method and the enumerator, which must
// therefore be spelled alike.
#define PALVEX_STATIC_LOG(name)           \
  const Log& Log::name() {                \
    static const Log log(LogCategory::name); \
    return log;                           \
  }
PALVEX_STATIC_LOG(app)
PALVEX_STATIC_LOG(finder)
PALVEX_STATIC_LOG(action)
PALVEX_STATIC_LOG(file)
PALVEX_STATIC_LOG(image)
PALVEX_STATIC_LOG(video)
PALVEX_STATIC_LOG(audio)
PALVEX_STATIC_LOG(pdf)
PALVEX_STATIC_LOG(archive)
PALVEX_STATIC_LOG(ai)
PALVEX_STATIC_LOG(purchase)
PALVEX_STATIC_LOG(update)
PALVEX_STATIC_LOG(config)
PALVEX_STATIC_LOG(ipc)
#undef PALVEX_STATIC_LOG

const Log& Log::forCategory(LogCategory category) {
  // Without a default label, compilers can warn when a new category has no case here.
  switch (category) {
    case LogCategory::app: return app();
    case LogCategory::finder: return finder();
    case LogCategory::action: return action();
    case LogCategory::file: return file();
    case LogCategory::image: return image();
    case LogCategory::video: return video();
    case LogCategory::audio: return audio();
    case LogCategory::pdf: return pdf();
    case LogCategory::archive: return archive();
    case LogCategory::ai: return ai();
    case LogCategory::purchase: return purchase();
    case LogCategory::update: return update();
    case LogCategory::config: return config();
    case LogCategory::ipc: return ipc();
  }
  return app();
}

void Log::error(std::string_view message, const std::exception& error) const {
  // emit checks the level again; doing it here first saves identifying the error and building the
  // text for nothing.
  if (!isLogLevelEnabled(LogLevel::error)) return;
  try {
    // The type, domain and code are logged, but not the text of what(), so details an error
    // message may carry stay out of the record.
    const ErrorIdentity identity = identifyError(error);
    std::string text;
    // The 24 covers the four separator characters and up to 20 for the code.
    text.reserve(message.size() + identity.typeName.size() + identity.domain.size() + 24);
    text.append(message).append(": ").append(identity.typeName).append(" ").append(identity.domain);
    text.append("#").append(std::to_string(identity.code));
    emit(LogLevel::error, text);
  } catch (...) {
    // logging never fails its caller
  }
}

void Log::emit(LogLevel level, std::string_view message) const noexcept {
  try {
    const int priority = journalPriority(level);
    if (priority > enabledThreshold()) return;
    deliver(category_, box_->categoryField, priority, message);
  } catch (...) {
    // logging never fails its caller
  }
}

LogCapture::LogCapture() {
  std::lock_guard lock(captureMutex());
  // The list keeps this object's address, so the capture has to stay in place until its destructor
  // runs. With nested captures the newest gets the records, and the one before it takes over again
  // afterwards.
  captures().push_back(this);
}

LogCapture::~LogCapture() {
  std::lock_guard lock(captureMutex());
  auto& list = captures();
  // Searched by address because captures need not end in the reverse order of their creation.
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == this) {
      list.erase(it);
      break;
    }
  }
}

std::vector<LogRecord> LogCapture::records() const {
  std::lock_guard lock(mutex_);
  // A copy is returned, so the caller can go through it while other threads keep logging.
  return records_;
}

std::vector<std::string> LogCapture::messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& record : records_) out.push_back(record.message);
  return out;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

void LogCapture::append(LogRecord record) {
  // This lock is separate from captureMutex(), so reading a capture does not hold up delivery
  // elsewhere in the list.
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(record));
}

}  // namespace palvex
