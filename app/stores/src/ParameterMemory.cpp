/*
 * Remembers parameter values by scope in a map guarded by a mutex and, if there is a file, writes
 * the map to it after each real change. Reads are answered from memory; remember updates memory
 * first and then saves. A failed save is logged and does not reach the caller.
 */
#include "palvex/stores/ParameterMemory.hpp"

#include <exception>

#include "Decoding.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

void to_json(Json& json, const RememberedParameters& record) {
  json = Json::object();
  json["schemaVersion"] = record.schemaVersion;
  json["scopes"] = record.scopes;
}

void from_json(const Json& json, RememberedParameters& record) {
  if (!json.is_object()) throw DecodingError("Expected the remembered parameters to be an object.");
  // Built in a separate object, so a decoding error halfway leaves the target record untouched.
  RememberedParameters out;
  out.schemaVersion = requireInteger(json, "schemaVersion");
  const Json& scopes = requireMember(json, "scopes");
  if (!scopes.is_object()) throw DecodingError("Expected an object for key \"scopes\".");
  for (const auto& [name, values] : scopes.items()) out.scopes.emplace(name, decoding::textMap(values, name));
  record = std::move(out);
}

std::shared_ptr<ParameterMemory> ParameterMemory::live(const FileURL& container) {
  return std::make_shared<ParameterMemory>(
      AppGroup::url(AppGroup::Directory::config, container).appending(RememberedParameters::fileName));
}

ParameterMemory::ParameterMemory(const FileURL& url) : file_(std::in_place, url, Log::config()) {
  const auto loaded = file_->load();
  state_ = loaded.valueOr(RememberedParameters());
  // Kept so that remember knows the map may be empty for want of a readable document.
  unreadable_ = loaded.isUnreadable();
}

ParameterValues ParameterMemory::values(std::string_view scope) const {
  std::lock_guard lock(mutex_);
  auto it = state_.scopes.find(std::string(scope));
  return it == state_.scopes.end() ? ParameterValues{} : it->second;
}

std::map<std::string, ParameterValues> ParameterMemory::scopes(std::string_view prefix) const {
  std::lock_guard lock(mutex_);
  std::map<std::string, ParameterValues> out;
  // The map is sorted, so keys sharing a prefix lie side by side. For prefix "b." and keys a.x,
  // b.x, b.y, c.x, the walk starts at b.x and stops at c.x.
  for (auto it = state_.scopes.lower_bound(std::string(prefix)); it != state_.scopes.end(); ++it) {
    if (!it->first.starts_with(prefix)) break;
    out.insert(*it);
  }
  return out;
}

void ParameterMemory::remember(const ParameterValues& values, const std::string& scope) {
  std::lock_guard lock(mutex_);
  if (file_ && unreadable_) {
    // The change goes onto the user's document, not onto the empty memory.
    const auto loaded = file_->load();
    unreadable_ = loaded.isUnreadable();
    // Replaces the whole map, including values remembered while the document could not be read.
    if (loaded.isLoaded()) state_ = *loaded.document;
  }
  // Follows the reload, so the comparison is with the stored values; an equal set needs no write.
  if (auto it = state_.scopes.find(scope); it != state_.scopes.end() && it->second == values) return;
  state_.scopes.insert_or_assign(scope, values);
  if (!file_) return;
  // Still unreadable: the value stays in memory for this run, and the document is not overwritten.
  if (unreadable_) {
    Log::config().error("Not saving remembered parameters: the stored document could not be read");
    return;
  }
  try {
    file_->save(state_);
  } catch (const std::exception& error) {
    Log::config().error("Could not save remembered parameters", error);
  } catch (...) {
    Log::config().error("Could not save remembered parameters");
  }
}

}  // namespace palvex
