#pragma once

// Owns the new-file templates ("new-file-templates.json"): loads them, brings
// them up to date with the built-in templates, applies the templates page's
// changes, writes each one (which tells the extension) and records each as
// one undoable step. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/core/channel/NewFileTemplates.hpp"
#include "palvex/stores/ConfigurationFile.hpp"
#include "palvex/stores/ConfigurationPublisher.hpp"
#include "palvex/stores/Observers.hpp"
#include "palvex/stores/UndoManager.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class NewFileTemplateStore {
 public:
  // Loads the document (the built-in templates when it is missing or
  // corrupt) and reconciles it with the built-in templates. Writes the result
  // when the document is missing by now, or when reconciling changed it.
  NewFileTemplateStore(const FileURL& container, std::shared_ptr<ConfigurationPublisher> publisher);
  ~NewFileTemplateStore();
  NewFileTemplateStore(const NewFileTemplateStore&) = delete;
  NewFileTemplateStore& operator=(const NewFileTemplateStore&) = delete;

  const std::vector<NewFileTemplate>& templates() const { return templates_; }
  // Replaces the list in memory; observers hear of it only when it differs.
  // Never writes and registers no undo.
  void setTemplates(std::vector<NewFileTemplate> templates);

  std::vector<NewFileTemplate> enabled() const;
  std::vector<NewFileTemplate> disabled() const;
  // The enabled templates as menus offer them.
  std::vector<TemplateChoice> choices() const;

  const std::shared_ptr<UndoManager>& undoManager() const { return undoManager_; }
  void setUndoManager(std::shared_ptr<UndoManager> undoManager);

  // Changes. Each one that changes the list writes it (schema version 1) and
  // registers an undo that restores the previous list through replace(), so
  // undoing registers the redo. A change that changes nothing does nothing.

  // Switches the first template with `id` on or off. A template switched off
  // goes to the end of the list; one switched on goes right after the last
  // other enabled template (to the front when there is none).
  void setEnabled(bool enabled, std::string_view id);
  // Moves the first template with `id`, as it is, to position `enabledIndex`
  // among the enabled templates (negative: first; past the end: after the
  // last enabled one; to the front when none is enabled).
  void move(std::string_view id, std::int64_t enabledIndex);
  // Removes the user's templates with `id`; built-in ones stay.
  void deleteUserTemplate(std::string_view id);
  void replace(std::vector<NewFileTemplate> templates);
  // A new enabled template of the user's, placed after the last enabled
  // template. White space is trimmed from both ends of the name and the
  // extension, then dots from both ends of the extension; nothing is refused.
  NewFileTemplate addUserTemplate(std::string_view name, std::string_view fileExtension,
                                  std::string initialContent);

  const ConfigurationFile<NewFileTemplates>& file() const { return file_; }

  [[nodiscard]] Observation observe(Observers<std::vector<NewFileTemplate>>::Callback callback) {
    return observers_.add(std::move(callback));
  }

 private:
  // Takes the stored document as the value when the last load could not read
  // it and it can be read now (see ConfigurationFile); called before a change.
  void reloadIfUnreadable();
  template <typename Change>
  void mutate(Change&& change);

  std::vector<NewFileTemplate> templates_;
  ConfigurationFile<NewFileTemplates> file_;
  std::shared_ptr<UndoManager> undoManager_;
  Observers<std::vector<NewFileTemplate>> observers_;
  // Undo steps hold this weakly, so a step outliving the store does nothing.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace palvex
