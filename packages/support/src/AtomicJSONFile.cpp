#include "palvex/support/AtomicJSONFile.hpp"

#include <errno.h>

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "palvex/support/FileSystem.hpp"

namespace palvex {

namespace fs = std::filesystem;

JSONDocumentFile::JSONDocumentFile(FileURL url, Log log, std::function<Date()> now)
    : url_(std::move(url)), log_(std::move(log)), now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
}

FileURL JSONDocumentFile::backupURL(Date at) const {
  const std::string name = url_.lastPathComponent() + ".corrupt-" + formatISO8601ForFileName(at);
  return url_.deletingLastPathComponent().appending(name);
}

JSONDocumentFile::Loaded JSONDocumentFile::load(const std::function<void(const Json&)>& decode) const noexcept {
  // The owner's load is where its saves that were killed midway are cleared up.
  const std::size_t removed =
      removeStaleTemporaries(url_.deletingLastPathComponent().path(), now_(), std::chrono::minutes(1),
                             url_.lastPathComponent());
  if (removed > 0) {
    log_.info([&] {
      return "Removed " + std::to_string(removed) + " stale temporary file(s) of " + url_.lastPathComponent();
    });
  }
  return loadWith(decode, true);
}

JSONDocumentFile::Loaded JSONDocumentFile::loadLeavingCorrupt(
    const std::function<void(const Json&)>& decode) const noexcept {
  return loadWith(decode, false);
}

namespace {

// One error-level record for the failure held in `failure` (see Log::error).
void logFailure(const Log& log, const std::string& message, const std::exception_ptr& failure) noexcept {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    log.error(message, error);
  } catch (...) {
    log.error(message);
  }
}

}  // namespace

JSONDocumentFile::SetAside JSONDocumentFile::setAside(const FileIdentity& read, const FileURL& backup) const noexcept {
  // A save renames a new file over the document at any moment. Only the file
  // that was read may go: the one at the path is checked before the move, and
  // what was moved is checked after it, for a save that came in between.
  if (fileIdentity(url_.path()) != read) return SetAside::replaced;
  if (tryMoveWithoutReplacing(url_.path(), backup.path())) return SetAside::failed;
  if (fileIdentity(backup.path()) == read) return SetAside::moved;
  // A newer file was moved: it goes back, unless an even newer one has taken
  // the name meanwhile (then the document is that one, and this one is older).
  tryMoveWithoutReplacing(backup.path(), url_.path());
  return SetAside::replaced;
}

JSONDocumentFile::Loaded JSONDocumentFile::loadWith(const std::function<void(const Json&)>& decode,
                                                    bool setAsideCorrupt) const noexcept {
  const std::string name = url_.lastPathComponent();
  // The second pass reads the file a save put in place of the one that was
  // read; a third is not tried: a document rewritten that often is left for
  // the next load.
  for (int pass = 1;; ++pass) {
    Loaded result;
    try {
      FileIdentity identity;
      std::exception_ptr failure;
      try {
        decode(parseJson(readWholeFile(url_.path(), maxJSONDocumentSize, &identity)));
        result.outcome = Outcome::loaded;
        return result;
      } catch (const fs::filesystem_error& error) {
        const int code = error.code().value();
        if (code == ENOENT || code == ENOTDIR) return result;  // nothing there: missing
        result.underlying = error.what();
        // A folder where the document belongs is no document. Any other open
        // or read failure (EMFILE, EIO, a file too large, ...) says nothing
        // about the content: the document stays for the next load.
        if (code != EISDIR) {
          result.outcome = Outcome::unreadable;
          if (code == EFBIG) {
            log_.error("Could not read " + name + " (larger than " + std::to_string(maxJSONDocumentSize) +
                       " bytes); left in place");
          } else {
            log_.error("Could not read " + name + "; left in place", error);
          }
          return result;
        }
        failure = std::current_exception();
      } catch (const std::exception& error) {
        result.underlying = error.what();
        failure = std::current_exception();
      } catch (...) {
        result.underlying = "The document could not be decoded.";
        failure = std::current_exception();
      }
      result.outcome = Outcome::corrupt;
      if (!setAsideCorrupt) {
        logFailure(log_, "Unreadable JSON at " + name + "; left in place", failure);
        return result;
      }
      const FileURL backup = backupURL(now_());
      switch (setAside(identity, backup)) {
        case SetAside::moved:
          result.backupURL = backup;
          logFailure(log_, "Corrupt JSON at " + name + "; moved aside: " + backup.lastPathComponent(), failure);
          return result;
        case SetAside::failed:
          // The bad file stays where it is; the next load finds it again.
          logFailure(log_, "Corrupt JSON at " + name + "; moved aside: failed", failure);
          return result;
        case SetAside::replaced:
          if (pass == 1) {
            log_.info("Corrupt JSON at " + name + " was replaced after it was read; reading it again");
            continue;
          }
          result.outcome = Outcome::unreadable;
          log_.error("Could not read " + name + ": replaced again after it was read; left in place");
          return result;
      }
    } catch (...) {
      // Only a failed allocation gets here; the file is left for the next load.
      result = Loaded{};
      result.outcome = Outcome::unreadable;
    }
    return result;
  }
}

void JSONDocumentFile::save(const Json& json) const {
  createDirectories(url_.deletingLastPathComponent().path(), 0700);
  const std::string text = dumpPretty(json);
  writeFileAtomically(url_.path(), text);
}

}  // namespace palvex
