#include "palvex/executors/documents/PDFCompressor.hpp"

#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <system_error>

#include "palvex/media/AtomicOutput.hpp"
#include "palvex/pipeline/ToolRunner.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace fs = std::filesystem;

namespace {

// Ghostscript reads "%d" and the like in an output name as a page-number
// pattern; "%%" stands for one "%".
std::string ghostscriptOutputName(const std::string& path) {
  std::string escaped;
  for (const char c : path) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return escaped;
}

}  // namespace

std::vector<std::string> PDFCompressor::ghostscriptArguments(const FileURL& source, const FileURL& output) {
  return {"-sDEVICE=pdfwrite",
          "-dCompatibilityLevel=1.5",
          "-dPDFSETTINGS=/ebook",
          "-dDetectDuplicateImages=true",
          "-dNOPAUSE",
          "-dBATCH",
          "-dQUIET",
          "-dSAFER",
          "-sOutputFile=" + ghostscriptOutputName(output.path()),
          source.path()};
}

std::vector<std::string> PDFCompressor::qpdfArguments(const std::vector<FileURL>& inputs, const FileURL& output) {
  std::vector<std::string> list = {"--empty", "--warning-exit-0", "--pages"};
  for (const FileURL& input : inputs) list.push_back(input.path());
  list.push_back("--");
  list.push_back(output.path());
  return list;
}

std::optional<std::int64_t> PDFCompressor::distill(const FileURL& source, const FileURL& destination,
                                                   std::int64_t pageCount, const InstalledTool& ghostscript,
                                                   std::stop_token stop) const {
  try {
    ToolRunner::produce(
        ghostscript, "Ghostscript", destination, timeout, {}, {},
        [&](const FileURL& output) { return ghostscriptArguments(source, output); }, stop);
  } catch (const CancellationError&) {
    throw;
  } catch (const std::exception&) {
    Log::pdf().info("Ghostscript declined a document; using the built-in PDF writer");
    return std::nullopt;
  }
  bool usable = false;
  try {
    // Ghostscript makes a blank page of what it cannot read: its copy counts
    // only with every page of the source.
    usable = PDFService::info(destination, stop, helper).pageCount == pageCount;
  } catch (const CancellationError&) {
    throw;
  } catch (const std::exception&) {
  }
  if (!usable) {
    std::error_code ignored;
    fs::remove(destination.path(), ignored);
    return std::nullopt;
  }
  return fileSize(destination.path()).value_or(0);
}

PDFCompressor::Result PDFCompressor::compress(const FileURL& source, const FileURL& destination,
                                              const InstalledTools& tools, std::stop_token stop) const {
  // A source that does not open (damaged, not a PDF, locked by a password)
  // fails here with the reason, before any tool could make something of it.
  const std::int64_t pageCount = PDFService::info(source, stop, helper).pageCount;
  if (pageCount < 1) throw PDFServiceError::empty(source);
  if (const auto slot = tools.resolved(ToolSlot::pdfCompressor)) {
    if (const auto size = distill(source, destination, pageCount, slot->second, stop)) {
      return {*size, ExternalToolID::ghostscript};
    }
  }
  const std::int64_t size = PDFService::compress(source, destination, stop, helper);
  std::int64_t written = 0;
  try {
    written = PDFService::info(destination, stop, helper).pageCount;
  } catch (const PDFServiceError&) {
    written = 0;
  }
  if (written != pageCount) {
    // A writer that ran out of room may end well with a cut-off copy: the
    // drive is at fault then, not the source (asked while the copy still
    // holds its space; discardFailed throws that cause).
    AtomicOutput::discardFailed(destination.path());
    throw PDFServiceError::unreadable(source);
  }
  return {size, std::nullopt};
}

void PDFCompressor::merge(const std::vector<FileURL>& inputs, const FileURL& destination, const InstalledTool& qpdf,
                          std::stop_token stop) const {
  ToolRunner::produce(
      qpdf, "qpdf", destination, timeout, {}, {}, [&](const FileURL& output) { return qpdfArguments(inputs, output); },
      stop);
}

}  // namespace palvex
