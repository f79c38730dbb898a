#pragma once

// One configuration document in the container's "config" folder, owned by one
// store: loading with a fallback, saving by atomic replace, and after every
// successful save a broadcast through the shared publisher. Main thread only.
//
// A document that is there but could not be read (an open or read error, or a
// file too large) is never written over: the store runs on its defaults, and
// saving holds back until a later load reads the document. A store calls
// reloadIfUnreadable() before it changes its value, so that a change made
// after such a load applies to the user's document rather than to defaults.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "palvex/stores/ConfigurationPublisher.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/AtomicJSONFile.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

template <typename Document>
class ConfigurationFile {
 public:
  struct Loaded {
    Document value;
    bool recovered = false;   // a corrupt document was set aside
    bool unreadable = false;  // the document is there but could not be read; saving holds back
  };

  // "<container>/config/<name>"; touches no file.
  ConfigurationFile(std::string_view name, const FileURL& container, std::shared_ptr<ConfigurationPublisher> publisher)
      : file_(AppGroup::url(AppGroup::Directory::config, container).appending(name), Log::config()),
        publisher_(std::move(publisher)) {}
  ConfigurationFile(const ConfigurationFile&) = delete;
  ConfigurationFile& operator=(const ConfigurationFile&) = delete;

  const AtomicJSONFile<Document>& file() const { return file_; }
  const FileURL& url() const { return file_.url(); }

  // The stored document, or `defaults` when there is none, it was corrupt
  // (the file layer has set a corrupt one aside and logged it) or it could not
  // be read (left in place and logged; until a later load reads it, save()
  // writes nothing).
  Loaded load(Document defaults) {
    auto result = file_.load();
    unreadable_ = result.isUnreadable();
    if (result.isLoaded() && result.document) return Loaded{std::move(*result.document), false, false};
    return Loaded{std::move(defaults), result.isCorrupt(), unreadable_};
  }

  // Whether the last load found the document but could not read it.
  bool isUnreadable() const { return unreadable_; }

  // When the last load could not read the document, loads it again: the
  // document, when it can be read now (the store takes it as its value before
  // it applies a change); none when the last load was fine, or the document
  // still cannot be read, or is missing or was set aside as corrupt by now.
  std::optional<Document> reloadIfUnreadable() {
    if (!unreadable_) return std::nullopt;
    auto result = file_.load();
    unreadable_ = result.isUnreadable();
    if (result.isLoaded() && result.document) return std::move(result.document);
    return std::nullopt;
  }

  // Writes the document whether or not it changed, then broadcasts. A failed
  // write is logged ("Failed to save <name>") and broadcasts nothing; it does
  // not stop a broadcast that an earlier save scheduled. While the document
  // is unreadable nothing is written ("Not saving <name>: ..." is logged).
  // Never throws.
  void save(const Document& value) const noexcept {
    if (unreadable_) {
      try {
        Log::config().error("Not saving " + file_.url().lastPathComponent() +
                            ": the stored document could not be read; the change stays for this run");
      } catch (...) {
        // only a failed allocation can get here
      }
      return;
    }
    try {
      file_.save(value);
    } catch (const std::exception& error) {
      Log::config().error("Failed to save " + file_.url().lastPathComponent(), error);
      return;
    } catch (...) {
      Log::config().error("Failed to save " + file_.url().lastPathComponent());
      return;
    }
    try {
      publisher_->broadcastChange();
    } catch (...) {
      // only a failed allocation can get here; the document itself is saved
    }
  }

 private:
  AtomicJSONFile<Document> file_;
  std::shared_ptr<ConfigurationPublisher> publisher_;
  bool unreadable_ = false;
};

}  // namespace palvex
