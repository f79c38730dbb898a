#pragma once

// Operations on PDF documents: information, page ranges typed by a user,
// extracting, splitting, merging and compressing pages, drawing pages, the
// text layer or the recognized text, and one document made of pictures. No
// state, no instances: any number of calls may run at once on different
// files, each blocking its caller's thread (call them from a worker, never
// the main thread).
//
// Documents are never parsed in this process. Every operation that reads a
// PDF hands it to the helper program palvex-pdf (see Helper) with a time limit
// and a memory ceiling; a document that makes the parser hang, crash or run
// out of memory fails as unreadable, and only that call fails. Stopping the
// stop token ends the helper and throws CancellationError. The default helper
// stays running between the calls that only read (info, render, extractText,
// sample), so a batch starts it once; the others start it once per call.
//
// Every result file is written through AtomicOutput: a destination receives
// only a complete file, and no ".palvex-tmp-" item is left on any failure.
// No operation overwrites one of its own inputs: a destination that is the
// same file as an input fails first with writeFailed for that destination.
//
// Page numbers are 1-based everywhere. Errors: PDFServiceError (its text is
// the user's), AtomicOutputError and file-system errors of the final rename,
// CancellationError, and std::system_error when the helper cannot be started.
// Nothing is logged, shown or asked: no operation takes a password; a
// document that needs one to open is `encrypted`.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/media/ImageFormat.hpp"
#include "palvex/media/OCRService.hpp"
#include "palvex/media/PDFServiceError.hpp"
#include "palvex/media/Picture.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

// What info() reports of a document.
struct PDFInfo {
  std::int64_t pageCount = 0;
  // The document is encrypted; as locked documents are refused, only one that
  // opens without a password reports true.
  bool isEncrypted = false;
  // The Title attribute when it is a text of at least one character.
  std::optional<std::string> title;

  bool operator==(const PDFInfo&) const = default;
};

// A closed range of 1-based page numbers, lower <= upper.
struct PDFPageRange {
  std::int64_t lower = 1;
  std::int64_t upper = 1;

  bool operator==(const PDFPageRange&) const = default;
};

namespace PDFService {

// Pixels per point at which pages are drawn for text recognition.
inline constexpr double pageImageScale = 2;

// How the helper program runs. The defaults are the application's; tests
// point `executable` elsewhere and lower the limits.
struct Helper {
  // Empty: defaultHelperExecutable(). Any other program runs once per call.
  std::filesystem::path executable;
  // Seconds one run may take before it is stopped and its file fails as unreadable.
  double timeout = 600;
  // The helper's address-space ceiling (RLIMIT_AS), in bytes.
  std::uint64_t memoryLimit = std::uint64_t{4} << 30;
};

// The first of these that is an executable file: "palvex-pdf" beside the
// running program, the one in the build tree, the installed one in
// <libexec>/palvex/. When none is, the installed path (whose start then
// fails with std::system_error).
std::filesystem::path defaultHelperExecutable();

// Maps a page number to the file its output is written to.
using PageNaming = std::function<FileURL(std::int64_t page)>;

// The document's page count, encryption flag and title.
// Throws unreadable, encrypted.
PDFInfo info(const FileURL& file, std::stop_token stop = {}, const Helper& helper = {});

// Reads a page list typed by a user ("1-3, 5, 8-") into ranges, in input
// order, duplicates and overlaps kept. Pieces are separated by ",", ";" or the
// full-width comma; "a-b", "a-" (to the last page), "-b" (from page 1), "-"
// (every page) and "n" are the forms. Throws invalidRange carrying the first
// bad piece, or the whole text when it holds no piece. Pure: no helper.
std::vector<PDFPageRange> parseRanges(std::string_view text, std::int64_t pageCount);

// Writes the pages of `pages` from `source` as a new document at `destination`.
// Throws unreadable, encrypted, invalidRange ("<lower>-<upper>", once the
// source has opened), renderFailed, writeFailed.
void extract(PDFPageRange pages, const FileURL& source, const FileURL& destination, std::stop_token stop = {},
             const Helper& helper = {});

// Writes each page of `source` as a one-page document at naming(page);
// returns those files in page order (none for a document without pages).
// The first failure ends the call; files written for earlier pages stay.
// Throws unreadable, encrypted, renderFailed, writeFailed (naming the page's
// file), AtomicOutputError.
std::vector<FileURL> splitIntoPages(const FileURL& source, const PageNaming& naming, std::stop_token stop = {},
                                    const Helper& helper = {});

// Draws one page on white at `scale` pixels per point (each side at least one
// pixel; a page turned by a quarter has its sides swapped), as an opaque RGB
// picture. Throws unreadable, encrypted, renderFailed.
Picture render(std::int64_t page, const FileURL& source, double scale, std::stop_token stop = {},
               const Helper& helper = {});

// Draws the pages of `pages` (every page when absent) at `scale` and writes
// each as a picture in `format` through the image service at naming(page),
// quality 0.9 for the formats that take one; returns those files in page
// order. One page's bitmap is held at a time. A page of the range that
// the document lacks is renderFailed. The first failure ends the call; files
// written for earlier pages stay. Throws unreadable, encrypted, empty (a
// document without pages), renderFailed, writeFailed (naming the page's file).
std::vector<FileURL> renderPages(const FileURL& source, ImageFormat format, double scale,
                                 std::optional<PDFPageRange> pages, const PageNaming& naming, std::stop_token stop = {},
                                 const Helper& helper = {});

// Makes one document with a page per readable picture, in order: each
// picture upright and at most 4096 pixels on its longer side, on a page of one
// point per pixel, scaled down so no side exceeds `maxPagePoints`. Pictures
// that cannot be read are left out; when none can be read, throws noImages
// (emptyImage naming the picture when the one picture given has no bytes)
// and writes nothing. Throws writeFailed. Runs in this process: pictures are
// read by libvips, with its loaders for untrusted files only.
void makePDF(const std::vector<FileURL>& images, const FileURL& destination, double maxPagePoints,
             std::stop_token stop = {});

// Rewrites `source` at `destination` with its images optimised (recompressed
// as JPEG where that is smaller) and its objects packed into object streams;
// returns the written file's size in bytes (0 when it cannot be read).
// Throws unreadable, encrypted, empty (the source), writeFailed.
std::int64_t compress(const FileURL& source, const FileURL& destination, std::stop_token stop = {},
                      const Helper& helper = {});

// The text layer of the first `maxPages` pages (all when absent), each page's
// text trimmed and pages without text left out, joined by an empty line.
// Throws unreadable, encrypted.
std::string extractText(const FileURL& source, std::optional<std::int64_t> maxPages, std::stop_token stop = {},
                        const Helper& helper = {});

// What one helper run tells of a document for a quick look at it.
struct Sample {
  std::int64_t pageCount = 0;
  std::optional<std::string> title;  // the Title attribute when not empty
  // The text layer of the first pages, as extractText gives it.
  std::string text;
  // Page 1 drawn on white, longer side at most the asked pixel size and at
  // most one pixel per point; only when `text` is empty and it could be drawn.
  std::optional<Picture> firstPage;
};

// Page count, title and the text of the first `maxPages` pages, and the first
// page as a picture when they hold no text, in one run of the helper. Throws
// unreadable, encrypted.
Sample sample(const FileURL& source, std::int64_t maxPages, int maxPixelSize, std::stop_token stop = {},
              const Helper& helper = {});

// Writes every page of `sources`, in order, as one document at `destination`.
// An unreadable or locked source ends the call with its error and nothing is
// written. Throws unreadable, encrypted, renderFailed (naming the source),
// empty (naming the destination: no source had a page), writeFailed.
void merge(const std::vector<FileURL>& sources, const FileURL& destination, std::stop_token stop = {},
           const Helper& helper = {});

// Recognizes the text of the first `maxPages` pages (at least one), each
// drawn at pageImageScale, with the text recognition service and
// `languages`. The text is the pages' non-empty texts joined by an empty
// line; the line count is the sum over the pages read. Stopping `stop` ends
// the call before the next page. Throws unreadable, encrypted, empty,
// renderFailed, CancellationError and the recognition service's errors.
OCRService::Result recognizeText(const FileURL& source, std::int64_t maxPages,
                                 const std::vector<std::string>& languages, std::stop_token stop = {},
                                 const Helper& helper = {});

}  // namespace PDFService

}  // namespace palvex
