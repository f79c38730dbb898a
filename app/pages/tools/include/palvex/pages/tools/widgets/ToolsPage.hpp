#pragma once

// The main window's page of outside command-line tools. Per capability (video,
// images, archives, PDF, documents, upscaling, speech): what the tools add,
// how many are ready, a button that installs the rest where a verified
// download (or Homebrew) can, the tool of each slot, and a collapsible list of
// tool rows with their state, source and actions. Below: the custom upscale
// models and speech models sections, and a Homebrew line where a "brew"
// exists. Missing tools that the distribution packages are installed by the
// user: the install-commands sheet (from the toolbar) shows the one "sudo apt
// install …" line for all of them, to copy into a terminal. The page itself
// installs nothing; it asks the tool source.
//
// While the page is on screen it refreshes the tools once and then has the
// source poll every second; hiding it stops the polling. A change redraws only
// the rows and sections whose state changed, at most once per frame. Main
// thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "palvex/pages/tools/SpeechModelsState.hpp"
#include "palvex/pages/tools/ToolsSource.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/stores/CompanionHandoffMonitor.hpp"
#include "palvex/stores/SettingsStore.hpp"
#include "palvex/support/FileURL.hpp"

class QPushButton;
class QDialog;

namespace palvex {

class CapabilitySectionView;
class CompanionTakeoverView;
class CustomModelsView;
class SpeechModelsView;

class ToolsPage final : public QWidget {
  Q_OBJECT

 public:
  // Shows a chooser for an executable over `parent` and calls `done` with the
  // chosen file (nothing when cancelled). Must not block.
  using ExecutableChooser = std::function<void(QWidget* parent, std::function<void(std::optional<FileURL>)> done)>;
  // Qt's file dialog, from /usr/local/bin, hidden files shown.
  static ExecutableChooser defaultChooser();

  struct Dependencies {
    std::shared_ptr<ToolsSource> source;
    std::shared_ptr<SettingsStore> settings;
    // The archive companion; none leaves the archive section as it is.
    CompanionHandoffMonitor* companions = nullptr;
    std::shared_ptr<Scheduler> scheduler;
    ExecutableChooser chooseExecutable;
    std::function<bool(const std::string& url)> openWebPage;
    std::function<bool()> openTerminal;
    std::function<bool(const FileURL& folder, const std::string& failureMessage)> revealFolder;
    FileURL customModelsRoot;
    FileURL speechModelsFolder;
    // Read on a worker thread.
    std::function<std::vector<SpeechModelFile>(const FileURL& folder)> loadSpeechModels;
    std::function<std::string(const std::string& fileName)> speechModelName;
    std::chrono::milliseconds pollInterval{1000};
  };

  explicit ToolsPage(Dependencies dependencies, QWidget* parent = nullptr);
  ~ToolsPage() override;

  QPushButton* refreshButton() const { return refresh_; }
  // The install-commands sheet while it is open.
  QDialog* packageGuide() const { return guide_; }
  void showPackageGuide();
  // Whether the source is being polled.
  bool isWatching() const { return watching_; }
  // How many times rows or sections were redrawn since the page was made.
  int redrawCount() const { return redraws_; }
  const std::vector<CapabilitySectionView*>& sections() const { return sections_; }
  const Dependencies& dependencies() const { return dependencies_; }
  // The tool whose install command was copied last; its row says so.
  std::optional<ExternalToolID> copiedTool() const { return copiedTool_; }
  void copyCommand(ExternalToolID tool, const std::string& command);
  void countRedraw() { ++redraws_; }
  CustomModelsView* customModels() const;
  SpeechModelsView* speechModels() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void scheduleUpdate();
  void updateNow();
  void updateHomebrew();

  Dependencies dependencies_;
  Observation sourceObservation_;
  Observation companionObservation_;
  Observation watch_;
  bool watching_ = false;
  std::uint64_t showing_ = 0;
  bool updatePending_ = false;
  ScheduledCall pendingUpdate_;
  int redraws_ = 0;
  std::optional<ExternalToolID> copiedTool_;
  std::vector<CapabilitySectionView*> sections_;
  CompanionTakeoverView* takeover_ = nullptr;
  QWidget* homebrew_ = nullptr;
  QWidget* homebrewRow_ = nullptr;
  QWidget* homebrewFooter_ = nullptr;
  std::optional<std::string> shownHomebrew_;
  bool homebrewShown_ = false;
  QPushButton* refresh_ = nullptr;
  QDialog* guide_ = nullptr;
};

}  // namespace palvex
