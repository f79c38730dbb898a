#include "palvex/media/PDFService.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "palvex/support/CompanionFile.hpp"
#include "PDFHelperPool.hpp"
#include "palvex/media/AtomicOutput.hpp"
#include "palvex/media/ImageService.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/support/ScratchFolder.hpp"

namespace palvex::PDFService {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Reports of the helper other than text stay small; text is bounded so that a
// huge text layer cannot take the application's memory with it.
constexpr std::size_t kReportLimit = std::size_t{4} << 20;
constexpr std::size_t kTextLimit = std::size_t{256} << 20;

// Quality of drawn pages in the formats that take one.
constexpr double kPageQuality = 0.9;

bool isExecutableFile(const fs::path& path) {
  struct stat status {};
  return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// A field of a report line, or the fallback when the line lacks it or holds
// another type: a report is read, never trusted to be well formed.
std::int64_t integerField(const json& line, const char* key, std::int64_t fallback = 0) {
  const auto found = line.find(key);
  return found != line.end() && found->is_number_integer() ? found->get<std::int64_t>() : fallback;
}
std::string textField(const json& line, const char* key) {
  const auto found = line.find(key);
  return found != line.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// What one run of the helper said.
struct Report {
  std::vector<json> progress;  // {"source":i} and {"written":n} lines, in order
  std::optional<json> result;  // the last line, when the run ended normally with one

  const json* error() const { return result && result->contains("error") ? &*result : nullptr; }
  std::string errorKind() const { return error() ? textField(*error(), "error") : std::string(); }

  // The index of the last source merge announced (0 before any).
  std::size_t lastSource() const {
    std::int64_t index = 0;
    for (const json& line : progress) index = integerField(line, "source", index);
    return static_cast<std::size_t>(std::max<std::int64_t>(index, 0));
  }
  std::size_t pagesWritten() const {
    std::int64_t count = 0;
    for (const json& line : progress) count = integerField(line, "written", count);
    return static_cast<std::size_t>(std::max<std::int64_t>(count, 0));
  }
};

bool isProgress(const json& line) { return line.contains("source") && !line.contains("error"); }
bool isWritten(const json& line) { return line.contains("written"); }

// The operations our own helper answers from a process kept running between
// calls: those that write nothing, and merge, which writes one output.
bool isServed(const std::string& operation) {
  return operation == "info" || operation == "text" || operation == "render" || operation == "sample" ||
         operation == "merge";
}

// Runs the helper on `operation` with `operands`. Throws
// CancellationError when `stop` ended it, std::system_error when it cannot be
// started. A run that timed out, crashed, hit its memory ceiling or wrote no
// result line returns a report without a result. `beforeRetry` clears what a
// served request left before it goes to a fresh helper once more.
Report runHelper(const Helper& helper, std::string operation, std::vector<std::string> operands,
                 const std::stop_token& stop, std::size_t outputLimit = kReportLimit,
                 const std::function<void()>& beforeRetry = {}) {
  checkCancellation(stop);
  const fs::path executable = helper.executable.empty() ? defaultHelperExecutable() : helper.executable;
  // Only the default helper is known to serve; any other program given runs
  // once per call. So does a request that a line cannot carry (a file name
  // that is not UTF-8).
  if (helper.executable.empty() && isServed(operation)) {
    std::vector<std::string> request{operation};
    request.insert(request.end(), operands.begin(), operands.end());
    if (PDFHelperPool::canCarry(request)) {
      Report report;
      std::optional<json> answer = PDFHelperPool::shared().call(executable, helper.memoryLimit, request, helper.timeout,
                                                                outputLimit, stop, &report.progress, beforeRetry);
      checkCancellation(stop);
      if (answer && !isProgress(*answer) && !isWritten(*answer)) report.result = std::move(*answer);
      return report;
    }
  }

  ProcessRunner::Options options;
  options.executable = FileURL::path(executable.string());
  options.arguments = {std::to_string(helper.memoryLimit), std::move(operation)};
  options.arguments.insert(options.arguments.end(), std::make_move_iterator(operands.begin()),
                           std::make_move_iterator(operands.end()));
  options.timeout = helper.timeout;
  options.outputLimit = outputLimit;
  const ProcessRunner::Output output = ProcessRunner::run(options, stop);
  checkCancellation(stop);

  Report report;
  std::vector<json> lines;
  std::size_t start = 0;
  const std::string& text = output.standardOutput;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    json line = json::parse(text.substr(start, end - start), nullptr, false);
    if (line.is_object()) lines.push_back(std::move(line));
    start = end + 1;
  }
  for (json& line : lines) {
    if (isProgress(line) || isWritten(line)) report.progress.push_back(line);
  }
  if (output.isSuccess() && !lines.empty() && !isProgress(lines.back()) && !isWritten(lines.back())) {
    report.result = lines.back();
  }
  return report;
}

// The error a helper report names for an operation on one source that writes
// (when it writes) to `destination`. A run without a result is unreadable.
[[noreturn]] void throwFailure(const Report& report, const FileURL& source, const FileURL& destination) {
  const std::string kind = report.errorKind();
  if (kind == "encrypted") throw PDFServiceError::encrypted(source);
  if (kind == "empty") throw PDFServiceError::empty(source);
  if (kind == "writeFailed") throw PDFServiceError::writeFailed(destination);
  if (kind == "renderFailed") {
    throw PDFServiceError::renderFailed(source, integerField(*report.error(), "page"));
  }
  throw PDFServiceError::unreadable(source);
}

// A result line that is not an error, or the error the report names.
const json& resultOf(const Report& report, const FileURL& source, const FileURL& destination = {}) {
  if (!report.result || report.error()) throwFailure(report, source, destination);
  return *report.result;
}

// A writer never writes over one of its own inputs, whatever the paths look like.
void refuseOwnInput(const FileURL& input, const FileURL& destination) {
  if (AtomicOutput::isSameFile(input.path(), destination.path())) throw PDFServiceError::writeFailed(destination);
}

}  // namespace

fs::path defaultHelperExecutable() {
  return companionFile("palvex-pdf", PALVEX_PDF_HELPER_BUILD_PATH, PALVEX_PDF_HELPER_INSTALL_PATH, isExecutableFile);
}

PDFInfo info(const FileURL& file, std::stop_token stop, const Helper& helper) {
  const Report report = runHelper(helper, "info", {file.path()}, stop);
  const json& result = resultOf(report, file);
  PDFInfo info;
  info.pageCount = integerField(result, "pageCount");
  const auto encrypted = result.find("isEncrypted");
  info.isEncrypted = encrypted != result.end() && encrypted->is_boolean() && encrypted->get<bool>();
  if (std::string title = textField(result, "title"); !title.empty()) info.title = std::move(title);
  return info;
}

void extract(PDFPageRange pages, const FileURL& source, const FileURL& destination, std::stop_token stop,
             const Helper& helper) {
  refuseOwnInput(source, destination);
  AtomicOutput::write(destination, [&](const fs::path& scratch) {
    const Report report =
        runHelper(helper, "pages",
                  {source.path(), std::to_string(pages.lower), std::to_string(pages.upper), scratch.string()}, stop);
    if (report.errorKind() == "invalidRange") {
      throw PDFServiceError::invalidRange(std::to_string(pages.lower) + "-" + std::to_string(pages.upper));
    }
    resultOf(report, source, destination);
  });
}

std::vector<FileURL> splitIntoPages(const FileURL& source, const PageNaming& naming, std::stop_token stop,
                                    const Helper& helper) {
  const std::int64_t pageCount = info(source, stop, helper).pageCount;
  std::vector<FileURL> destinations;
  for (std::int64_t page = 1; page <= pageCount; ++page) {
    destinations.push_back(naming(page));
    refuseOwnInput(source, destinations.back());
  }
  if (destinations.empty()) return {};

  // The helper writes every page to its own scratch file in one run; the
  // pages it finished are then placed in order, as if each had been written
  // on its own.
  std::vector<fs::path> scratches;
  std::vector<std::string> operands{source.path()};
  for (const FileURL& destination : destinations) {
    scratches.push_back(
        AtomicOutput::scratchPath(fs::path(destination.path()).parent_path(), destination.pathExtension()));
    operands.push_back(scratches.back().string());
  }
  std::size_t placed = 0;
  const auto removeUnplaced = [&] {
    for (std::size_t index = placed; index < scratches.size(); ++index) removeQuietly(scratches[index]);
  };
  try {
    const Report report = runHelper(helper, "split", std::move(operands), stop);
    const std::size_t written = std::min(report.pagesWritten(), destinations.size());
    for (; placed < written; ++placed) {
      struct stat status {};
      if (::lstat(scratches[placed].c_str(), &status) != 0) throw AtomicOutputError(destinations[placed]);
      AtomicOutput::place(scratches[placed], destinations[placed].path());
    }
    if (!report.result || report.error()) {
      const FileURL& failing = destinations[std::min(written, destinations.size() - 1)];
      throwFailure(report, source, failing);
    }
  } catch (...) {
    removeUnplaced();
    throw;
  }
  return destinations;
}

Picture render(std::int64_t page, const FileURL& source, double scale, std::stop_token stop, const Helper& helper) {
  const ScratchFolder folder("pdf");
  const fs::path pixels = folder.path() / "page.rgb";
  char scaleText[64];
  std::snprintf(scaleText, sizeof scaleText, "%.17g", scale);
  const Report report =
      runHelper(helper, "render", {source.path(), std::to_string(page), scaleText, pixels.string()}, stop);
  const json& result = resultOf(report, source);

  const std::int64_t width = integerField(result, "width");
  const std::int64_t height = integerField(result, "height");
  constexpr std::int64_t largest = std::numeric_limits<int>::max();
  if (width <= 0 || height <= 0 || width > largest || height > largest) {
    throw PDFServiceError::renderFailed(source, page);
  }
  const auto expected = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3;
  std::error_code error;
  if (fs::file_size(pixels, error) != expected || error) throw PDFServiceError::renderFailed(source, page);
  Picture image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  const std::string bytes = readWholeFile(pixels, expected);
  image.pixels.assign(bytes.begin(), bytes.end());
  return image;
}

std::vector<FileURL> renderPages(const FileURL& source, ImageFormat format, double scale,
                                 std::optional<PDFPageRange> pages, const PageNaming& naming, std::stop_token stop,
                                 const Helper& helper) {
  const std::int64_t pageCount = info(source, stop, helper).pageCount;
  if (pageCount <= 0) throw PDFServiceError::empty(source);
  // A range is not held to the document: a page it lacks fails as that page.
  const PDFPageRange range = pages.value_or(PDFPageRange{1, pageCount});
  std::vector<FileURL> written;
  for (std::int64_t page = range.lower; page <= range.upper; ++page) {
    const Picture picture = render(page, source, scale, stop, helper);
    const FileURL destination = naming(page);
    refuseOwnInput(source, destination);
    try {
      ImageService::write(picture, destination, format, kPageQuality);
    } catch (const ImageServiceError&) {
      throw PDFServiceError::writeFailed(destination);
    }
    written.push_back(destination);
  }
  return written;
}

std::int64_t compress(const FileURL& source, const FileURL& destination, std::stop_token stop, const Helper& helper) {
  refuseOwnInput(source, destination);
  AtomicOutput::write(destination, [&](const fs::path& scratch) {
    resultOf(runHelper(helper, "compress", {source.path(), scratch.string()}, stop), source, destination);
  });
  return fileSize(destination.path()).value_or(0);
}

std::string extractText(const FileURL& source, std::optional<std::int64_t> maxPages, std::stop_token stop,
                        const Helper& helper) {
  const std::int64_t limit = maxPages ? std::max<std::int64_t>(*maxPages, 0) : -1;
  const Report report = runHelper(helper, "text", {source.path(), std::to_string(limit)}, stop, kTextLimit);
  const json& result = resultOf(report, source);
  return textField(result, "text");
}

Sample sample(const FileURL& source, std::int64_t maxPages, int maxPixelSize, std::stop_token stop,
              const Helper& helper) {
  const ScratchFolder folder("pdf");
  const fs::path pixels = folder.path() / "page.rgb";
  const Report report = runHelper(helper, "sample",
                                  {source.path(), std::to_string(std::max<std::int64_t>(maxPages, 0)),
                                   std::to_string(std::max(maxPixelSize, 1)), pixels.string()},
                                  stop, kTextLimit);
  const json& result = resultOf(report, source);
  Sample sample;
  sample.pageCount = integerField(result, "pageCount");
  if (std::string title = textField(result, "title"); !title.empty()) sample.title = std::move(title);
  sample.text = textField(result, "text");
  const std::int64_t width = integerField(result, "width");
  const std::int64_t height = integerField(result, "height");
  if (width > 0 && height > 0 && width <= maxPixelSize && height <= maxPixelSize) {
    const auto expected = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3;
    std::error_code error;
    if (fs::file_size(pixels, error) == expected && !error) {
      Picture page;
      page.width = static_cast<int>(width);
      page.height = static_cast<int>(height);
      const std::string bytes = readWholeFile(pixels, expected);
      page.pixels.assign(bytes.begin(), bytes.end());
      sample.firstPage = std::move(page);
    }
  }
  return sample;
}

void merge(const std::vector<FileURL>& sources, const FileURL& destination, std::stop_token stop,
           const Helper& helper) {
  for (const FileURL& source : sources) refuseOwnInput(source, destination);
  if (sources.empty()) throw PDFServiceError::empty(destination);
  AtomicOutput::write(destination, [&](const fs::path& scratch) {
    std::vector<std::string> operands{scratch.string()};
    for (const FileURL& source : sources) operands.push_back(source.path());
    // A served merge that is tried again writes a new scratch.
    const Report report =
        runHelper(helper, "merge", std::move(operands), stop, kReportLimit, [&scratch] { removeQuietly(scratch); });
    if (report.result && !report.error()) return;
    // The source the helper names, or the one it was reading when it ended.
    std::size_t index = report.lastSource();
    if (const json* error = report.error()) {
      index = static_cast<std::size_t>(std::max<std::int64_t>(integerField(*error, "source", index), 0));
    }
    const FileURL& source = sources[std::min(index, sources.size() - 1)];
    if (report.errorKind() == "empty") throw PDFServiceError::empty(destination);
    throwFailure(report, source, destination);
  });
}

OCRService::Result recognizeText(const FileURL& source, std::int64_t maxPages,
                                 const std::vector<std::string>& languages, std::stop_token stop,
                                 const Helper& helper) {
  const std::int64_t pageCount = info(source, stop, helper).pageCount;
  if (pageCount <= 0) throw PDFServiceError::empty(source);
  const std::int64_t limit = std::min(std::max<std::int64_t>(maxPages, 1), pageCount);
  OCRService::Result result;
  for (std::int64_t page = 1; page <= limit; ++page) {
    checkCancellation(stop);
    // One page's bitmap at a time.
    const OCRService::Result text =
        OCRService::recognize(render(page, source, pageImageScale, stop, helper), languages, stop);
    if (!text.text.empty()) result.text += (result.text.empty() ? "" : "\n\n") + text.text;
    result.lineCount += text.lineCount;
  }
  return result;
}

}  // namespace palvex::PDFService
