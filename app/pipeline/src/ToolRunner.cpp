#include "palvex/pipeline/ToolRunner.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/support/Cancellation.hpp"

namespace fs = std::filesystem;

namespace palvex::ToolRunner {

namespace {

// Removes the temporary, whatever it became, when the run is over.
class TemporaryGuard {
 public:
  explicit TemporaryGuard(FileURL url) : url_(std::move(url)) {}
  ~TemporaryGuard() {
    std::error_code ignored;
    fs::remove_all(url_.path(), ignored);
  }
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;

 private:
  FileURL url_;
};

std::string_view trimmedSpacesAndTabs(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The text split at every line break: LF, VT, FF, CR, CR LF, NEL, LS, PS.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  auto cut = [&](std::size_t breakLength) {
    pieces.push_back(text.substr(start, i - start));
    i += breakLength;
    start = i;
  };
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      cut(2);
    } else if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
      cut(1);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      cut(2);
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      cut(3);
    } else {
      ++i;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

bool produce(const InstalledTool& tool, const std::string& name, const FileURL& destination, double timeout,
             const std::set<int>& declined, const ProcessRunner::LineCallback& onLine,
             const ArgumentBuilder& arguments, std::stop_token stop) {
  const std::optional<FileURL> executable = tool.executable();
  if (!executable) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            "The tool's path is not absolute: " + tool.path);
  }
  const FileURL temporary = OutputPlacement::temporarySibling(destination, destination.pathExtension());
  const TemporaryGuard guard(temporary);

  ProcessRunner::Options options;
  options.executable = *executable;
  options.arguments = arguments(temporary);
  options.workingDirectory = executable->deletingLastPathComponent();
  options.timeout = timeout;
  options.outputLimit = ProcessRunner::defaultOutputLimit;
  options.onLine = onLine;
  const ProcessRunner::Output output = ProcessRunner::run(options, stop);
  checkCancellation(stop);

  if (!output.timedOut && declined.contains(output.exitCode)) return false;
  struct stat info;
  if (!output.isSuccess() || ::lstat(temporary.path().c_str(), &info) != 0) {
    throw ExecutionError::toolFailed(name, detail(output));
  }
  OutputPlacement::placeOutput(temporary, destination);
  return true;
}

std::string detail(const ProcessRunner::Output& output) {
  if (output.timedOut) return L10n::string("customAction.error.timeout");
  std::string_view last;
  for (std::string_view piece : lines(output.standardError)) {
    const std::string_view trimmed = trimmedSpacesAndTabs(piece);
    if (!trimmed.empty()) last = trimmed;
  }
  if (!last.empty()) return std::string(last);
  return L10n::format("customAction.error.exitCode %d", output.exitCode);
}

}  // namespace palvex::ToolRunner
