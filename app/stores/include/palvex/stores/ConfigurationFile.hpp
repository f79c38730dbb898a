#pragma once

// One configuration document in the container's "config" folder, owned by one
// store: loading with a fallback, saving by atomic replace, and after every
// successful save a broadcast through the shared publisher. Main thread only.

#include <exception>
#include <memory>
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
    bool recovered = false;  // a corrupt document was set aside
  };

  // "<container>/config/<name>"; touches no file.
  ConfigurationFile(std::string_view name, const FileURL& container, std::shared_ptr<ConfigurationPublisher> publisher)
      : file_(AppGroup::url(AppGroup::Directory::config, container).appending(name), Log::config()),
        publisher_(std::move(publisher)) {}
  ConfigurationFile(const ConfigurationFile&) = delete;
  ConfigurationFile& operator=(const ConfigurationFile&) = delete;

  const AtomicJSONFile<Document>& file() const { return file_; }
  const FileURL& url() const { return file_.url(); }

  // The stored document, or `defaults` when there is none or it was corrupt
  // (the file layer has set a corrupt one aside and logged it).
  Loaded load(Document defaults) const {
    auto result = file_.load();
    if (result.isLoaded() && result.document) return Loaded{std::move(*result.document), false};
    return Loaded{std::move(defaults), result.isCorrupt()};
  }

  // Writes the document whether or not it changed, then broadcasts. A failed
  // write is logged ("Failed to save <name>") and broadcasts nothing; it does
  // not stop a broadcast that an earlier save scheduled. Never throws.
  void save(const Document& value) const noexcept {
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
};

}  // namespace palvex
