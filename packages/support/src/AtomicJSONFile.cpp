#include "palvex/support/AtomicJSONFile.hpp"

#include <errno.h>

#include <filesystem>
#include <stdexcept>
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
  return loadWith(decode, true);
}

JSONDocumentFile::Loaded JSONDocumentFile::loadLeavingCorrupt(
    const std::function<void(const Json&)>& decode) const noexcept {
  return loadWith(decode, false);
}

JSONDocumentFile::Loaded JSONDocumentFile::loadWith(const std::function<void(const Json&)>& decode,
                                                    bool setAsideCorrupt) const noexcept {
  Loaded result;
  auto setAside = [&](const std::exception& error) {
    result.outcome = Outcome::corrupt;
    result.underlying = error.what();
    if (!setAsideCorrupt) {
      log_.error("Unreadable JSON at " + url_.lastPathComponent() + "; left in place", error);
      return;
    }
    const FileURL backup = backupURL(now_());
    try {
      moveWithoutReplacing(url_.path(), backup.path());
      result.backupURL = backup;
    } catch (const std::exception&) {
      // The bad file stays where it is; the next load finds it again.
    }
    const std::string message = "Corrupt JSON at " + url_.lastPathComponent() +
                                "; moved aside: " + (result.backupURL ? backup.lastPathComponent() : "failed");
    log_.error(message, error);
  };
  try {
    std::string bytes;
    try {
      bytes = readWholeFile(url_.path());
    } catch (const fs::filesystem_error& error) {
      const int code = error.code().value();
      if (code == ENOENT || code == ENOTDIR) return result;  // nothing there: missing
      throw;
    }
    decode(parseJson(bytes));
    result.outcome = Outcome::loaded;
  } catch (const std::exception& error) {
    try {
      setAside(error);
    } catch (...) {
      result.outcome = Outcome::corrupt;
    }
  } catch (...) {
    try {
      setAside(std::runtime_error("The document could not be read."));
    } catch (...) {
      result.outcome = Outcome::corrupt;
    }
  }
  return result;
}

void JSONDocumentFile::save(const Json& json) const {
  createDirectories(url_.deletingLastPathComponent().path(), 0700);
  const std::string text = dumpPretty(json);
  writeFileAtomically(url_.path(), text);
}

}  // namespace palvex
