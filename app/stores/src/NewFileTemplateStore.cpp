/*
 * Manages the ordered list of templates for new files, with enabled and disabled ones in a single
 * list told apart by a flag. Loaded documents are reconciled with the built-in templates first.
 * Edits run as small functions inside mutate, which compares the result with the current list and,
 * if it differs, swaps it in, notifies observers, saves and registers an undo. Positions given by
 * callers count enabled templates, and move translates them into positions in the whole list.
 */
#include "palvex/stores/NewFileTemplateStore.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

using Templates = std::vector<NewFileTemplate>;

// Where a template joins the enabled ones: right after the last enabled
// template, or at the front when none is enabled.
std::size_t afterLastEnabled(const Templates& list) {
  // Counts down with index one above the element looked at, which avoids running an unsigned value
  // below zero. For on, off, on, off the result is 3, just after the second enabled template.
  for (std::size_t index = list.size(); index > 0; --index)
    if (list[index - 1].isEnabled) return index;
  return 0;
}

Templates::const_iterator findID(const Templates& list, std::string_view id) {
  return std::find_if(list.begin(), list.end(), [&](const NewFileTemplate& item) { return item.id == id; });
}

// Dots inside the text stay: "..tar.gz." becomes "tar.gz", and text made of dots alone becomes
// empty.
std::string trimmingDots(std::string text) {
  const auto first = text.find_first_not_of('.');
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of('.');
  return text.substr(first, last - first + 1);
}

}  // namespace

NewFileTemplateStore::NewFileTemplateStore(const FileURL& container,
                                           std::shared_ptr<ConfigurationPublisher> publisher)
    : file_(NewFileTemplates::fileName, container, std::move(publisher)) {
  auto result = file_.load(DefaultNewFileTemplates::make());
  const NewFileTemplates loaded = std::move(result.value);
  const NewFileTemplates reconciled = DefaultNewFileTemplates::reconcile(loaded);
  // Both the loaded and the reconciled document are kept until the save below, which needs them to
  // tell whether reconciling changed anything.
  templates_ = reconciled.templates;
  // A corrupt document has been set aside by now and counts as missing.
  if (!result.unreadable && (file_.file().load().isMissing() || reconciled != loaded)) file_.save(reconciled);
}

void NewFileTemplateStore::reloadIfUnreadable() {
  if (auto stored = file_.reloadIfUnreadable()) setTemplates(DefaultNewFileTemplates::reconcile(*stored).templates);
}

NewFileTemplateStore::~NewFileTemplateStore() {
  // Undo actions point at this store and must not outlive it.
  if (undoManager_) undoManager_->removeAllActions(this);
}

void NewFileTemplateStore::setTemplates(std::vector<NewFileTemplate> templates) {
  if (templates == templates_) return;
  templates_ = std::move(templates);
  observers_.notify(templates_);
}

std::vector<NewFileTemplate> NewFileTemplateStore::enabled() const {
  Templates out;
  std::copy_if(templates_.begin(), templates_.end(), std::back_inserter(out),
               [](const NewFileTemplate& item) { return item.isEnabled; });
  return out;
}

std::vector<NewFileTemplate> NewFileTemplateStore::disabled() const {
  Templates out;
  std::copy_if(templates_.begin(), templates_.end(), std::back_inserter(out),
               [](const NewFileTemplate& item) { return !item.isEnabled; });
  return out;
}

std::vector<TemplateChoice> NewFileTemplateStore::choices() const {
  std::vector<TemplateChoice> out;
  for (const auto& item : templates_)
    if (item.isEnabled) out.push_back(item.choice());
  return out;
}

void NewFileTemplateStore::setUndoManager(std::shared_ptr<UndoManager> undoManager) {
  undoManager_ = std::move(undoManager);
}

template <typename Change>
void NewFileTemplateStore::mutate(Change&& change) {
  // This comes before the copy is taken; otherwise the change would be built on the stand-by list
  // and replace the user's own.
  reloadIfUnreadable();
  Templates copy = templates_;
  change(copy);
  if (copy == templates_) return;
  // The old list is taken before setTemplates overwrites it, as it is what an undo brings back.
  Templates previous = templates_;
  setTemplates(std::move(copy));
  NewFileTemplates document;
  document.schemaVersion = NewFileTemplates::currentSchemaVersion;
  document.templates = templates_;
  file_.save(document);
  // Registered even when the save failed: the change stands in memory.
  if (undoManager_) {
    undoManager_->registerUndo(this, [this, alive = std::weak_ptr<int>(lifetime_), previous = std::move(previous)] {
      // Undoing calls replace, which passes through mutate again and registers the reverse step.
      // Nothing happens if the store is already gone.
      if (alive.lock()) replace(previous);
    });
  }
}

void NewFileTemplateStore::setEnabled(bool enabled, std::string_view id) {
  mutate([&](Templates& list) {
    const auto found = findID(list, id);
    if (found == list.end()) return;
    // The item is copied out first because erasing it invalidates the iterator.
    NewFileTemplate item = *found;
    list.erase(found);
    item.isEnabled = enabled;
    // Computed after the erase, so the item's old place does not count. A disabled template goes
    // to the very end of the list.
    const std::size_t at = enabled ? afterLastEnabled(list) : list.size();
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  });
}

void NewFileTemplateStore::move(std::string_view id, std::int64_t enabledIndex) {
  mutate([&](Templates& list) {
    const auto found = findID(list, id);
    if (found == list.end()) return;
    NewFileTemplate item = *found;
    list.erase(found);
    // Gathered without the moved item, so enabledIndex means its place among the remaining enabled
    // templates. With A on, B off, C on, D on, moving A to 1 leaves B, C, D with enabled positions
    // 1 and 2; A goes in at 2, giving B, C, A, D.
    std::vector<std::size_t> enabledPositions;
    for (std::size_t index = 0; index < list.size(); ++index)
      if (list[index].isEnabled) enabledPositions.push_back(index);
    std::size_t at = 0;
    if (!enabledPositions.empty()) {
      // A negative index means before the first enabled template, and one past the end means right
      // after the last. With no other enabled template the item goes to the front.
      if (enabledIndex < 0)
        at = enabledPositions.front();
      else if (static_cast<std::uint64_t>(enabledIndex) < enabledPositions.size())
        at = enabledPositions[static_cast<std::size_t>(enabledIndex)];
      else
        at = enabledPositions.back() + 1;
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  });
}

void NewFileTemplateStore::deleteUserTemplate(std::string_view id) {
  mutate([&](Templates& list) {
    // A built-in template is kept even if its id matches.
    std::erase_if(list, [&](const NewFileTemplate& item) { return item.id == id && !item.isBuiltIn; });
  });
}

void NewFileTemplateStore::replace(std::vector<NewFileTemplate> templates) {
  mutate([&](Templates& list) { list = std::move(templates); });
}

NewFileTemplate NewFileTemplateStore::addUserTemplate(std::string_view name, std::string_view fileExtension,
                                                      std::string initialContent) {
  NewFileTemplate item =
      NewFileTemplate::user(trimmed(name), trimmingDots(trimmed(fileExtension)), std::move(initialContent));
  mutate([&](Templates& list) {
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(afterLastEnabled(list)), item);
  });
  return item;
}

}  // namespace palvex
