#pragma once

// What the tools page reads from, and asks of, the application's tool store.
// The page sees the store only through this interface, so its sections can be
// drawn and driven over a scripted source in tests; `storeToolsSource` hands
// out the live one. Main thread only, like the store.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/stores/ExternalToolStore.hpp"
#include "palvex/stores/Observers.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

class ToolsSource {
 public:
  using Activity = ExternalToolStore::Activity;
  using Done = std::function<void()>;

  virtual ~ToolsSource() = default;

  virtual std::optional<InstalledTool> installation(ExternalToolID tool) const = 0;
  virtual Activity activity(ExternalToolID tool) const = 0;
  virtual std::optional<std::string> customPath(ExternalToolID tool) const = 0;
  virtual bool isRefreshing() const = 0;
  virtual std::optional<FileURL> homebrew() const = 0;
  virtual bool hasLibreOffice() const = 0;
  virtual ToolChoice preference(ToolSlot slot) const = 0;
  virtual std::vector<ToolChoice> choices(ToolSlot slot) const = 0;

  // Called after anything above changed, never for a value set equal to the
  // one it replaces.
  [[nodiscard]] virtual Observation observe(std::function<void()> changed) = 0;

  virtual void refresh(Done done = {}) = 0;
  // Polls until the observation is dropped.
  [[nodiscard]] virtual Observation watchForChanges(std::chrono::milliseconds interval) = 0;
  virtual void install(ExternalToolID tool) = 0;
  virtual void installWithHomebrew(ExternalToolID tool) = 0;
  virtual void installPayload(ExternalToolID tool, std::string payloadName) = 0;
  virtual void cancelInstall(ExternalToolID tool) = 0;
  virtual void dismissFailure(ExternalToolID tool) = 0;
  virtual void uninstall(ExternalToolID tool) = 0;
  virtual void setCustomPath(std::optional<FileURL> executable, ExternalToolID tool) = 0;
  virtual void setPreference(const ToolChoice& choice, ToolSlot slot) = 0;
};

// The live source over the application's store; keeps the store alive.
std::shared_ptr<ToolsSource> storeToolsSource(std::shared_ptr<ExternalToolStore> store);

}  // namespace palvex
