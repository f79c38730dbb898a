/*
 * Computes one digest per selected file, puts the digests on the clipboard and shows them with the
 * failures in the result panel. The request's option is turned into an Algorithm first, so an
 * unknown one ends the request before a file is opened. Files are then hashed one after another
 * through one shared buffer; a file that fails is noted and the loop goes on, while a stop during
 * the loop ends the whole request with nothing copied or shown.
 */
#include "palvex/executors/files/HashExecutor.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Error.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Sha256.hpp"

namespace palvex {

namespace {

DigestAlgorithm digestAlgorithm(HashExecutor::Algorithm algorithm) {
  switch (algorithm) {
    case HashExecutor::Algorithm::md5:
      return DigestAlgorithm::md5;
    case HashExecutor::Algorithm::sha1:
      return DigestAlgorithm::sha1;
    case HashExecutor::Algorithm::sha256:
      return DigestAlgorithm::sha256;
  }
  return DigestAlgorithm::sha256;
}

// The reason shown for a file that could not be hashed: the user's words for
// a system error (userReasonOf), else the system's text alone, without the
// operation.
std::string reason(const std::exception& error) {
  if (dynamic_cast<const NotRegularFileError*>(&error)) return L10n::string("hash.notRegularFile");
  return userReasonOf(error);
}

}  // namespace

std::string_view HashExecutor::rawValue(Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::md5:
      return "md5";
    case Algorithm::sha1:
      return "sha1";
    case Algorithm::sha256:
      return "sha256";
  }
  return "sha256";
}

// Looks for an exact match with rawValue, so "sha256" is found but "SHA256" is not. A new
// algorithm must be added to this list as well, or its option is refused.
std::optional<HashExecutor::Algorithm> HashExecutor::algorithm(std::string_view text) {
  for (Algorithm candidate : {Algorithm::md5, Algorithm::sha1, Algorithm::sha256}) {
    if (rawValue(candidate) == text) return candidate;
  }
  return std::nullopt;
}

std::string_view HashExecutor::title(Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::md5:
      return "MD5";
    case Algorithm::sha1:
      return "SHA-1";
    case Algorithm::sha256:
      return "SHA-256";
  }
  return "SHA-256";
}

// For a single file: makes a buffer for this one call. Callers with many files should use the
// overload below and keep their own.
std::string HashExecutor::digest(const std::string& path, Algorithm algorithm, std::stop_token stop,
                                 const std::function<void(double)>& onProgress) {
  FileBlockBuffer buffer(blockSize);
  return digest(path, algorithm, buffer, std::move(stop), onProgress);
}

std::string HashExecutor::digest(const std::string& path, Algorithm algorithm, FileBlockBuffer& buffer,
                                 std::stop_token stop, const std::function<void(double)>& onProgress) {
  return fileDigest(path, digestAlgorithm(algorithm), buffer, std::move(stop), onProgress);
}

ActionOutcome HashExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                    std::stop_token stop) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  const std::string* option = request.parameter ? request.parameter->asOption() : nullptr;
  const std::optional<Algorithm> chosen = option ? algorithm(*option) : std::nullopt;
  // A missing parameter, one that is not an option and an unknown name all end up here as no
  // algorithm.
  if (!chosen) throw ExecutionError::unsupportedAction(actionID_);

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  std::vector<std::string> lines;
  const auto total = static_cast<std::int64_t>(inputs.size());
  // One buffer for every file of the request: a block made and freed per
  // file would be faulted in again for each (the program pins malloc's
  // thresholds), which costs far more than hashing a small file.
  FileBlockBuffer buffer(blockSize);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    checkCancellation(stop);
    const FileURL& input = inputs[i];
    // Whole percents only: a large file would otherwise post a thousand
    // updates to the main thread.
    int reported = -1;
    const auto onProgress = [&](double fraction) {
      const int percent = static_cast<int>(fraction * 100);
      // 0.503 and 0.507 both give 50, so the second is dropped; starting at -1 lets the first 0
      // through.
      if (percent == reported) return;
      reported = percent;
      context.reportItemProgress(fraction);
    };
    try {
      const std::string value = digest(input.path(), *chosen, buffer, stop, onProgress);
      lines.push_back(inputs.size() == 1 ? value : input.lastPathComponent() + ": " + value);
      outcome.result.succeeded.push_back(input);
    } catch (const CancellationError&) {
      // A stop ends the request and must not be listed as this file's failure.
      throw;
    } catch (const std::exception& error) {
      outcome.result.failures.push_back(ActionFailure{input, reason(error)});
    }
    // Counts failed files too, so three inputs end at 3 of 3 even when one could not be read.
    context.reportProgress(static_cast<std::int64_t>(i) + 1, total);
  }

  // The copied text is made before failures join lines: with one file hashed and one failed, the
  // panel shows two lines but the clipboard gets one. When every file fails, the clipboard is left
  // alone and copyText stays empty.
  std::optional<std::string> copyText;
  if (!lines.empty()) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) text += '\n';
      text += lines[i];
    }
    if (context.pasteboard) context.pasteboard->write(text);
    copyText = std::move(text);
  }
  for (const ActionFailure& failure : outcome.result.failures) {
    lines.push_back((failure.url ? failure.url->lastPathComponent() : std::string("?")) + ": " + failure.reason);
  }
  if (context.panels) {
    context.panels->presentResult(L10n::format("hash.result.title %@", std::string(title(*chosen))), lines, copyText,
                                  std::nullopt, stop);
  }
  return outcome;
}

}  // namespace palvex
