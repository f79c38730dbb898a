#pragma once

// The values a user last confirmed in an action's option prompt, grouped by
// scope ("upscale", "upscale.model.<key>", "customAction.<UUID>", ...), so the
// next prompt of the same kind opens with them. Kept in
// "remembered-parameters.json" in the "config" folder; it belongs to the
// application alone, so nothing is broadcast when it changes.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "palvex/core/channel/DocumentNames.hpp"
#include "palvex/support/AtomicJSONFile.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/Json.hpp"

namespace palvex {

using ParameterValues = std::map<std::string, std::string>;

// The document. Both keys are required when reading.
struct RememberedParameters {
  static constexpr std::string_view fileName = DocumentNames::rememberedParameters;
  static constexpr std::int64_t currentSchemaVersion = 1;

  std::int64_t schemaVersion = currentSchemaVersion;
  std::map<std::string, ParameterValues> scopes;

  bool operator==(const RememberedParameters&) const = default;
};

void to_json(Json& json, const RememberedParameters& record);
void from_json(const Json& json, RememberedParameters& record);

// What an execution context holds. Safe to call from any thread.
class ParameterRemembering {
 public:
  virtual ~ParameterRemembering() = default;
  // The scope's values; empty when the scope was never stored.
  virtual ParameterValues values(std::string_view scope) const = 0;
  // Every stored scope whose name begins with `prefix` (case-sensitive).
  virtual std::map<std::string, ParameterValues> scopes(std::string_view prefix) const = 0;
  // Replaces the scope's values and saves; reports no error.
  virtual void remember(const ParameterValues& values, const std::string& scope) = 0;
};

// One operation at a time; each remember() has written the file before the
// next operation starts.
class ParameterMemory final : public ParameterRemembering {
 public:
  // The memory on "<container>/config/remembered-parameters.json".
  static std::shared_ptr<ParameterMemory> live(const FileURL& container);

  // Loads the document at `url`: a missing or corrupt one (set aside and
  // logged) gives an empty memory, and so does one that cannot be read (left
  // in place and logged; remember() reads it again before it writes, and
  // writes nothing while it still cannot be read). Loading never writes.
  explicit ParameterMemory(const FileURL& url);
  // A memory without a file, which never writes.
  ParameterMemory() = default;

  ParameterValues values(std::string_view scope) const override;
  std::map<std::string, ParameterValues> scopes(std::string_view prefix) const override;
  // Equal values for an existing scope change nothing and write nothing. A
  // failed write is logged; the values stay in memory for the rest of the run.
  void remember(const ParameterValues& values, const std::string& scope) override;

 private:
  mutable std::mutex mutex_;
  std::optional<AtomicJSONFile<RememberedParameters>> file_;
  RememberedParameters state_;
  bool unreadable_ = false;  // the last load found the document but could not read it
};

}  // namespace palvex
