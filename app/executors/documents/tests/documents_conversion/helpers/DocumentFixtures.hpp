#pragma once

// Files for the document and PDF action tests, made on the spot: documents
// with pandoc and locked PDFs with qpdf. PDFs, pictures and fake tools come
// from the media tests' fixtures.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "PDFFixtures.hpp"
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

// `source` locked with a password.
void makeLockedPDF(const std::filesystem::path& source, const std::filesystem::path& destination);

// Runs a program from /usr/bin; fails the test unless it exits 0.
void runProgram(const std::string& program, const std::vector<std::string>& arguments);
// A document made by pandoc from Markdown text, in the format the
// extension names (docx, odt, md, ...).
void makeDocument(const std::filesystem::path& path, const std::string& markdown);

// Tools recorded at the given paths, complete.
InstalledTools toolsWith(const std::vector<std::pair<ExternalToolID, std::filesystem::path>>& tools);

// The text of every page, in order, through the PDF service.
std::string pdfText(const std::filesystem::path& path);
std::int64_t pdfPageCount(const std::filesystem::path& path);

}  // namespace palvex::testing
