#pragma once

// Files for the document and PDF action tests, made on the spot: PDFs and
// pictures with cairo, damaged, locked and page-less PDFs with qpdf,
// documents with pandoc, and fake tools as small shell scripts.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/core/channel/RequestChannel.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {
// Failure messages show paths.
void PrintTo(const FileURL& url, std::ostream* out);
}  // namespace palvex

namespace palvex::testing {

FileURL fileURL(const std::filesystem::path& path);

// A request of `action` for the files, with an option word when not empty.
ActionRequest documentRequest(const std::string& action, const std::vector<std::filesystem::path>& files,
                              const std::string& option = {});

// A PDF with one page per text, each drawn as one line.
void makeTextPDF(const std::filesystem::path& path, const std::vector<std::string>& pageTexts);
// A one-page PDF holding a noisy 500 x 500 picture stored without loss, so
// compression can make it smaller.
void makeImagePDF(const std::filesystem::path& path);
// A PNG of the given size.
void makePNG(const std::filesystem::path& path, int width, int height);
// A PDF without pages; `source` locked with a password.
void makeEmptyPDF(const std::filesystem::path& path);
void makeLockedPDF(const std::filesystem::path& source, const std::filesystem::path& destination);

// Runs a program from /usr/bin; fails the test unless it exits 0.
void runProgram(const std::string& program, const std::vector<std::string>& arguments);
// A document made by pandoc from Markdown text, in the format the
// extension names (docx, odt, md, ...).
void makeDocument(const std::filesystem::path& path, const std::string& markdown);

// An executable shell script at `path` with `body` after "#!/bin/sh".
void writeScript(const std::filesystem::path& path, const std::string& body);
// Tools recorded at the given paths, complete.
InstalledTools toolsWith(const std::vector<std::pair<ExternalToolID, std::filesystem::path>>& tools);

// The text of every page, in order, through the PDF service.
std::string pdfText(const std::filesystem::path& path);
std::int64_t pdfPageCount(const std::filesystem::path& path);

}  // namespace palvex::testing
