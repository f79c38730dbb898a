#pragma once

// "document.convert": converts each selected document with pandoc into the
// format the option word names ("docx", "markdown", "html", "epub",
// "plain") and writes the result beside its source under the source's base
// name. pandoc reads nothing outside the source's folder and its own data
// (see `arguments`), and writes into a hidden sibling that becomes the result
// only after a good run. No result ever takes the place of a file of the request:
// a source that already has the target's extension gets a " (converted)"
// name, and a replace answer for another input of the request keeps both.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class DocumentConvertExecutor final : public ActionExecutor {
 public:
  enum class Target { docx, markdown, html, epub, plain };

  // Seconds one pandoc run may take.
  static constexpr double defaultTimeout = 600;

  explicit DocumentConvertExecutor(double timeout = defaultTimeout) : timeout_(timeout) {}

  ActionID actionID() const override { return ActionID("document.convert"); }
  int maxConcurrency() const override { return 2; }
  bool readsTools() const override { return true; }

  // The target of an option word: exactly one of the five words, letter case
  // included; none for any other text.
  static std::optional<Target> target(std::string_view word);
  // pandoc's output format: "docx", "gfm", "html", "epub3", "plain".
  static std::string_view writer(Target target);
  // The result's extension: "docx", "md", "html", "epub", "txt".
  static std::string_view fileExtension(Target target);

  // Each conversion runs pandoc twice (see PandocConfinement): first it reads
  // the source in its sandbox into a document tree, whose references to
  // files outside the source's folder are then taken out, and then it
  // writes the target from that tree. A document can therefore not carry a
  // file from elsewhere into its result, and include directives (reStructuredText,
  // Org) read nothing.
  //
  // The reading run's arguments: the source, "--to", "json", "--output" and
  // `output`, "--sandbox", "--extract-media" and `media` (a private folder
  // for the pictures a DOCX, ODT or EPUB source holds).
  static std::vector<std::string> readingArguments(const FileURL& source, const FileURL& output, const FileURL& media);
  // The writing run's arguments: the confined tree `document`, "--to" and
  // the writer, "--output" and `output`, "--resource-path" and the source's
  // folder; then for docx, html and epub "--standalone", "--metadata",
  // "title=" and the destination's base name; for markdown and plain
  // "--wrap", "none"; for markdown and html "--extract-media" and the
  // destination's path without extension plus "_media"; last "--from",
  // "json".
  static std::vector<std::string> arguments(const FileURL& document, const FileURL& source, const FileURL& output,
                                            const FileURL& destination, Target target);

  // Throws ExecutionError: noInput; unsupportedAction (no option word or an
  // unknown one); toolFailed("pandoc", text of "tools.error.missing") when
  // pandoc has no complete record, before anything is written; cancelled at a
  // conflict (results already written stay). CancellationError before an
  // input when stopped. A failed conversion is a failure of that input.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  double timeout_;
};

}  // namespace palvex
