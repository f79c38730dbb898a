/*
 * Puts an ExternalToolStore behind the ToolsSource interface, so that the page and its state
 * functions can run on the real store or on a fake. Queries and requests go straight through to
 * the store, and no state is kept besides the pointer to it.
 */
#include "palvex/pages/tools/ToolsSource.hpp"

#include <utility>

namespace palvex {

namespace {

// Being local to this file, the class is reached only through storeToolsSource, and callers depend
// on the interface alone.
class StoreSource final : public ToolsSource {
 public:
  explicit StoreSource(std::shared_ptr<ExternalToolStore> store) : store_(std::move(store)) {}

  std::optional<InstalledTool> installation(ExternalToolID tool) const override { return store_->installation(tool); }
  Activity activity(ExternalToolID tool) const override { return store_->activity(tool); }
  std::optional<std::string> customPath(ExternalToolID tool) const override { return store_->customPath(tool); }
  bool isRefreshing() const override { return store_->isRefreshing(); }
  std::optional<FileURL> homebrew() const override { return store_->homebrew(); }
  bool hasLibreOffice() const override { return store_->hasLibreOffice(); }
  ToolChoice preference(ToolSlot slot) const override { return store_->preference(slot); }
  std::vector<ToolChoice> choices(ToolSlot slot) const override { return store_->choices(slot); }

  Observation observe(std::function<void()> changed) override {
    // The store hands itself to its observers, but the interface's callback takes no argument, so
    // the wrapper drops it. Observers read what changed back through the getters. The callback is
    // moved into the lambda, which then owns it.
    return store_->observe([changed = std::move(changed)](const ExternalToolStore&) { changed(); });
  }

  void refresh(Done done) override { store_->refresh(std::move(done)); }
  Observation watchForChanges(std::chrono::milliseconds interval) override {
    return store_->watchForChanges(interval);
  }
  void install(ExternalToolID tool) override { store_->install(tool); }
  void installWithHomebrew(ExternalToolID tool) override { store_->installWithHomebrew(tool); }
  void installPayload(ExternalToolID tool, std::string payloadName) override {
    store_->installPayload(tool, std::move(payloadName));
  }
  void cancelInstall(ExternalToolID tool) override { store_->cancelInstall(tool); }
  void dismissFailure(ExternalToolID tool) override { store_->dismissFailure(tool); }
  void uninstall(ExternalToolID tool) override { store_->uninstall(tool); }
  void setCustomPath(std::optional<FileURL> executable, ExternalToolID tool) override {
    store_->setCustomPath(std::move(executable), tool);
  }
  void setPreference(const ToolChoice& choice, ToolSlot slot) override { store_->setPreference(choice, slot); }

 private:
  std::shared_ptr<ExternalToolStore> store_;
};

}  // namespace

// The source shares ownership of the store, so the store lives at least as long as the source
// does.
std::shared_ptr<ToolsSource> storeToolsSource(std::shared_ptr<ExternalToolStore> store) {
  return std::make_shared<StoreSource>(std::move(store));
}

}  // namespace palvex
