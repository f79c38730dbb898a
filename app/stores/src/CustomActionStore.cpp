/*
 * Keeps an ordered list of custom actions in memory and writes it to a file after edits. Each edit
 * first calls reloadIfUnreadable(), changes a copy of the list, hands it to setActions(), which
 * swaps it in and notifies observers, and then saves. Working on a copy lets setActions() compare
 * the old list with the new one.
 */
#include "palvex/stores/CustomActionStore.hpp"

#include <algorithm>
#include <utility>

#include "palvex/stores/ListMoves.hpp"

namespace palvex {

CustomActionStore::CustomActionStore(const FileURL& container, std::shared_ptr<ConfigurationPublisher> publisher,
                                     Clock now)
    : file_(CustomActions::fileName, container, std::move(publisher)), now_(std::move(now)) {
  actions_ = file_.load(CustomActions()).value.actions;
}

void CustomActionStore::reloadIfUnreadable() {
  if (auto stored = file_.reloadIfUnreadable()) setActions(std::move(stored->actions));
}

// An equal list is dropped without a notification. The callers that edit still save afterwards, so
// removing an unknown id writes the file but notifies nobody.
void CustomActionStore::setActions(std::vector<CustomAction> actions) {
  if (actions == actions_) return;
  actions_ = std::move(actions);
  observers_.notify(actions_);
}

std::vector<ActionDefinition> CustomActionStore::definitions() const {
  std::vector<ActionDefinition> out;
  for (const auto& action : actions_)
    if (action.isEnabled) out.push_back(action.definition());
  return out;
}

std::vector<CustomAction>::const_iterator CustomActionStore::find(const UUID& id) const {
  return std::find_if(actions_.begin(), actions_.end(), [&](const CustomAction& action) { return action.id == id; });
}

std::optional<CustomAction> CustomActionStore::action(const UUID& id) const {
  const auto found = find(id);
  if (found == actions_.end()) return std::nullopt;
  return *found;
}

void CustomActionStore::save() {
  CustomActions document;
  document.schemaVersion = CustomActions::currentSchemaVersion;
  document.actions = actions_;
  file_.save(document);
}

void CustomActionStore::add(CustomAction action) {
  reloadIfUnreadable();
  auto copy = actions_;
  copy.push_back(std::move(action));
  setActions(std::move(copy));
  save();
}

void CustomActionStore::update(CustomAction action) {
  // The reload has to come before find(), because it can replace the list and leave the iterator
  // dangling.
  reloadIfUnreadable();
  const auto found = find(action.id);
  // An unknown id is ignored: it is neither added nor saved.
  if (found == actions_.end()) return;
  auto copy = actions_;
  action.modifiedAt = now_();
  // The iterator points into actions_, not the copy, so it is turned into an index: the third
  // action gives 2.
  copy[static_cast<std::size_t>(found - actions_.begin())] = std::move(action);
  setActions(std::move(copy));
  save();
}

void CustomActionStore::setEnabled(bool enabled, const UUID& id) {
  reloadIfUnreadable();
  const auto found = find(id);
  // Setting the value it already has leaves the modification time alone.
  if (found == actions_.end() || found->isEnabled == enabled) return;
  auto copy = actions_;
  auto& target = copy[static_cast<std::size_t>(found - actions_.begin())];
  target.isEnabled = enabled;
  target.modifiedAt = now_();
  setActions(std::move(copy));
  save();
}

void CustomActionStore::move(const std::set<std::size_t>& offsets, std::size_t destination) {
  reloadIfUnreadable();
  auto copy = actions_;
  lists::move(copy, offsets, destination);
  setActions(std::move(copy));
  save();
}

void CustomActionStore::remove(const UUID& id) {
  reloadIfUnreadable();
  auto copy = actions_;
  std::erase_if(copy, [&](const CustomAction& action) { return action.id == id; });
  setActions(std::move(copy));
  save();
}

}  // namespace palvex
