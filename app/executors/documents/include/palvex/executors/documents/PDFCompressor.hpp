#pragma once

// The PDF executor's way to Ghostscript and qpdf: compressing one PDF (with
// Ghostscript when the PDF-compressor slot names an installed tool, with the
// PDF service otherwise and whenever Ghostscript gives no usable result) and
// joining PDFs with qpdf. The programs run through the tool runner, so they
// write a hidden sibling of the destination that takes the destination's
// place only after a good run. Shows nothing and asks nothing; the only trace
// besides the destination is one log line when Ghostscript declines.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/media/PDFService.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

struct PDFCompressor {
  struct Result {
    std::int64_t size = 0;               // bytes written at the destination
    std::optional<ExternalToolID> tool;  // ghostscript, or none for the PDF service
    bool operator==(const Result&) const = default;
  };

  // Seconds one Ghostscript or qpdf run may take.
  double timeout = 600;
  // How the PDF service's helper runs (tests lower its limits).
  PDFService::Helper helper;

  // Ghostscript's arguments (without the program): the pdfwrite device at
  // compatibility 1.5 and the "ebook" settings, duplicate images detected,
  // batch and quiet in safe mode, "-sOutputFile=" with `output`'s path (each
  // "%" doubled, so Ghostscript reads no page-number pattern into it), and
  // the source's path.
  static std::vector<std::string> ghostscriptArguments(const FileURL& source, const FileURL& output);
  // qpdf's arguments: "--empty", "--warning-exit-0", "--pages", each input's
  // path in order, "--", `output`'s path.
  static std::vector<std::string> qpdfArguments(const std::vector<FileURL>& inputs, const FileURL& output);

  // Writes a compressed copy of `source` at `destination` (replacing what is
  // there) and says how big it is and which tool made it. The source must
  // open first: one that is damaged or not a PDF throws unreadable, one
  // locked by a password encrypted, one without pages empty, and nothing is
  // written. Ghostscript's copy counts only when the PDF service opens it
  // and finds as many pages as the source has; otherwise the PDF service
  // compresses, and a copy of its own with another page count is removed and
  // throws unreadable. Throws the PDF service's errors (never Ghostscript's)
  // and CancellationError.
  Result compress(const FileURL& source, const FileURL& destination, const InstalledTools& tools,
                  std::stop_token stop = {}) const;

  // Joins the inputs' pages, in the given order, at `destination` with qpdf.
  // Throws ExecutionError::toolFailed("qpdf", detail) when the run fails (the
  // destination is untouched), std::system_error when qpdf cannot start, the
  // file system's error when the result cannot be put in place, and
  // CancellationError.
  void merge(const std::vector<FileURL>& inputs, const FileURL& destination, const InstalledTool& qpdf,
             std::stop_token stop = {}) const;

 private:
  std::optional<std::int64_t> distill(const FileURL& source, const FileURL& destination, std::int64_t pageCount,
                                      const InstalledTool& ghostscript, std::stop_token stop) const;
};

}  // namespace palvex
