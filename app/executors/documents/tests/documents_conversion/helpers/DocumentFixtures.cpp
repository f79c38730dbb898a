/*
 * Builds the inputs of the document and PDF tests and reads their results back. Documents are made
 * by writing Markdown to a side file and running pandoc on it through the checked program runner,
 * while page counts and text come from the PDF service. Nothing is shared between calls, so a file
 * must be made before a request or tool record that names it is used.
 */
#include "helpers/DocumentFixtures.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "palvex/media/PDFService.hpp"
#include "palvex/support/ProcessRunner.hpp"

namespace palvex {
void PrintTo(const FileURL& url, std::ostream* out) { *out << url.path(); }
}  // namespace palvex

namespace palvex::testing {

FileURL fileURL(const std::filesystem::path& path) { return FileURL::path(path.string()); }

ActionRequest documentRequest(const std::string& action, const std::vector<std::filesystem::path>& files,
                              const std::string& option) {
  std::vector<FileURL> urls;
  for (const auto& file : files) urls.push_back(fileURL(file));
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = ActionID(action);
  request.context = PalvexContext::files(std::move(urls), FileKind::generic, SelectionMode::multiple);
  if (!option.empty()) request.parameter = InvocationParameter::option(option);
  return request;
}

void runProgram(const std::string& program, const std::vector<std::string>& arguments) {
  ProcessRunner::Options options;
  // No PATH lookup takes place: the name is appended to /usr/bin/, so "pandoc" runs
  // /usr/bin/pandoc.
  options.executable = FileURL::path("/usr/bin/" + program);
  options.arguments = arguments;
  options.timeout = 120;
  const ProcessRunner::Output output = ProcessRunner::run(options);
  // A fatal assertion returns from this function only, so the caller goes on: makeDocument still
  // removes its side file after a failed pandoc.
  ASSERT_EQ(output.exitCode, 0) << program << ": " << output.standardError;
}

void makeLockedPDF(const std::filesystem::path& source, const std::filesystem::path& destination) {
  encryptPDF(source, destination, "secret", "owner");
}

void makeDocument(const std::filesystem::path& path, const std::string& markdown) {
  const std::filesystem::path text = path.parent_path() / (".source-" + path.filename().string() + ".md");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before pandoc opens it.
  std::ofstream(text) << markdown;
  runProgram("pandoc", {text.string(), "--from", "markdown", "--output", path.string()});
  std::filesystem::remove(text);
}

InstalledTools toolsWith(const std::vector<std::pair<ExternalToolID, std::filesystem::path>>& tools) {
  InstalledTools installed;
  for (const auto& [id, path] : tools)
    installed.tools[id] = InstalledTool{path.string(), "1", ExternalToolSource::homebrew, {}};
  return installed;
}

std::string pdfText(const std::filesystem::path& path) { return PDFService::extractText(fileURL(path), std::nullopt); }

std::int64_t pdfPageCount(const std::filesystem::path& path) { return PDFService::info(fileURL(path)).pageCount; }

}  // namespace palvex::testing
