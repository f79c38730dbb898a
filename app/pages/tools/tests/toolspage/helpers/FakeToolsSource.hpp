/*
 * Stands in for the tools store in tests. Reads are answered from public maps and flags, while the
 * install, path and preference commands only append one line of text to calls and leave those maps
 * untouched. A test edits the fields and then calls changed(), because editing a field alone
 * notifies nobody. Refreshes complete inside the call unless they are held for a later
 * endHeldRefreshes().
 */
#pragma once

// A tools source whose values the test sets and whose calls it records.

#include <map>
#include <string>
#include <vector>

#include "palvex/pages/tools/ToolsSource.hpp"
#include "palvex/stores/Observers.hpp"

namespace palvex::testing {

class FakeToolsSource final : public ToolsSource {
 public:
  std::map<ExternalToolID, InstalledTool> installed;
  std::map<ExternalToolID, Activity> activities;
  std::map<ExternalToolID, std::string> customPaths;
  std::map<ToolSlot, ToolChoice> preferences;
  std::map<ToolSlot, std::vector<ToolChoice>> slotChoices;
  std::optional<FileURL> brew;
  bool libreOffice = false;
  bool refreshing = false;
  std::vector<std::string> calls;
  // Goes up in watchForChanges() and down when the observation it returned ends, so 0 means that
  // nobody is polling.
  int watching = 0;
  // Set, a refresh's completion waits for endHeldRefreshes().
  bool holdRefreshes = false;
  std::vector<Done> held;

  void changed() { observers_.notify(*this); }

  // A tool without an entry reads as not installed, and find() adds none for a tool that was
  // merely asked about.
  std::optional<InstalledTool> installation(ExternalToolID tool) const override {
    auto found = installed.find(tool);
    return found == installed.end() ? std::nullopt : std::optional(found->second);
  }
  Activity activity(ExternalToolID tool) const override {
    auto found = activities.find(tool);
    return found == activities.end() ? Activity::idle() : found->second;
  }
  std::optional<std::string> customPath(ExternalToolID tool) const override {
    auto found = customPaths.find(tool);
    return found == customPaths.end() ? std::nullopt : std::optional(found->second);
  }
  bool isRefreshing() const override { return refreshing; }
  std::optional<FileURL> homebrew() const override { return brew; }
  bool hasLibreOffice() const override { return libreOffice; }
  ToolChoice preference(ToolSlot slot) const override {
    auto found = preferences.find(slot);
    return found == preferences.end() ? ToolChoice::automatic() : found->second;
  }
  std::vector<ToolChoice> choices(ToolSlot slot) const override {
    auto found = slotChoices.find(slot);
    return found == slotChoices.end() ? std::vector<ToolChoice>{} : found->second;
  }
  Observation observe(std::function<void()> callback) override {
    return observers_.add([callback = std::move(callback)](const FakeToolsSource&) { callback(); });
  }
  void refresh(Done done) override {
    calls.push_back("refresh");
    // A refresh without a completion is recorded but never held, so every entry in held can be
    // called.
    if (!done) return;
    if (holdRefreshes)
      held.push_back(std::move(done));
    else
      done();
  }
  // Ends the refreshes held so far, as a store ends a round later on.
  void endHeldRefreshes() {
    // Moved out first, so a completion that starts another held refresh appends to the emptied
    // list and not to the vector being walked.
    auto ending = std::move(held);
    held.clear();
    for (auto& done : ending) done();
  }
  Observation watchForChanges(std::chrono::milliseconds interval) override {
    calls.push_back("watch " + std::to_string(interval.count()));
    ++watching;
    // Captures this, so the source must outlive the observation it hands out.
    return Observation([this] { --watching; });
  }
  void install(ExternalToolID tool) override { record("install", tool); }
  void installWithHomebrew(ExternalToolID tool) override { record("installWithHomebrew", tool); }
  void installPayload(ExternalToolID tool, std::string name) override { record("installPayload " + name, tool); }
  void cancelInstall(ExternalToolID tool) override { record("cancelInstall", tool); }
  void dismissFailure(ExternalToolID tool) override { record("dismissFailure", tool); }
  void uninstall(ExternalToolID tool) override { record("uninstall", tool); }
  void setCustomPath(std::optional<FileURL> executable, ExternalToolID tool) override {
    record("setCustomPath " + (executable ? executable->path() : std::string("none")), tool);
  }
  void setPreference(const ToolChoice& choice, ToolSlot slot) override {
    calls.push_back("setPreference " + choice.rawValue() + " " + std::string(rawValue(slot)));
  }

 private:
  // The tool comes last: install() for qpdf gives "install qpdf", and a payload's name stands
  // between the two.
  void record(const std::string& what, ExternalToolID tool) {
    calls.push_back(what + " " + std::string(rawValue(tool)));
  }
  Observers<FakeToolsSource> observers_;
};

}  // namespace palvex::testing
