#pragma once

// Owns the user's script actions ("custom-actions.json"): the ordered list for
// the settings page, the menu definitions of the enabled ones, and the action
// behind an identifier for the script runner. Every change writes the whole
// list (which tells the extension). Main thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "palvex/core/catalogue/CustomAction.hpp"
#include "palvex/stores/ConfigurationFile.hpp"
#include "palvex/stores/ConfigurationPublisher.hpp"
#include "palvex/stores/Observers.hpp"
#include "palvex/support/Date.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

class CustomActionStore {
 public:
  using Clock = std::function<Date()>;

  // Loads the document leniently; a missing or corrupt one gives an empty
  // list. Loading never writes. `now` stamps modifications.
  CustomActionStore(const FileURL& container, std::shared_ptr<ConfigurationPublisher> publisher,
                    Clock now = [] { return std::chrono::system_clock::now(); });
  CustomActionStore(const CustomActionStore&) = delete;
  CustomActionStore& operator=(const CustomActionStore&) = delete;

  const std::vector<CustomAction>& actions() const { return actions_; }
  // Replaces the list in memory; observers hear of it only when it differs.
  // Never writes.
  void setActions(std::vector<CustomAction> actions);

  // The catalogue entries of the enabled actions, in list order.
  std::vector<ActionDefinition> definitions() const;
  // The first action with this identifier, enabled or not.
  std::optional<CustomAction> action(const UUID& id) const;

  // Appends the action as it is and saves.
  void add(CustomAction action);
  // Replaces the first action with the same identifier, stamped modified now,
  // and saves; nothing happens when no action has that identifier.
  void update(CustomAction action);
  // Switches the first action with the identifier on or off, stamped modified
  // now, and saves; nothing happens when there is none or it already is so.
  void setEnabled(bool enabled, const UUID& id);
  // Moves the actions at `offsets` before the one at `destination` (positions
  // before the move) and saves.
  void move(const std::set<std::size_t>& offsets, std::size_t destination);
  // Removes every action with the identifier and saves, even when none was there.
  void remove(const UUID& id);

  const ConfigurationFile<CustomActions>& file() const { return file_; }

  [[nodiscard]] Observation observe(Observers<std::vector<CustomAction>>::Callback callback) {
    return observers_.add(std::move(callback));
  }

 private:
  // Takes the stored document as the value when the last load could not read
  // it and it can be read now (see ConfigurationFile); called before a change.
  void reloadIfUnreadable();
  std::vector<CustomAction>::const_iterator find(const UUID& id) const;
  void save();

  std::vector<CustomAction> actions_;
  ConfigurationFile<CustomActions> file_;
  Clock now_;
  Observers<std::vector<CustomAction>> observers_;
};

}  // namespace palvex
