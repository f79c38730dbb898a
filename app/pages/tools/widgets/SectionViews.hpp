#pragma once

// The sections of the tools page: one per capability, the archive companion's
// stand-in, and the two models sections. Each redraws only what changed.
// Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>

#include "palvex/feedback/widgets/FormSection.hpp"
#include "palvex/pages/tools/CapabilityState.hpp"
#include "palvex/pages/tools/CustomModelsState.hpp"
#include "palvex/pages/tools/FolderListing.hpp"
#include "palvex/pages/tools/SpeechModelsState.hpp"
#include "palvex/platform/Scheduler.hpp"

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace palvex {

class ToolsPage;
class ToolRowView;

// A disclosure: a flat arrow button that shows or hides its content.
class Disclosure final : public QWidget {
 public:
  Disclosure(const QString& title, const QString& name, QWidget* parent = nullptr);
  QToolButton* toggle() const { return toggle_; }
  QWidget* content() const { return content_; }
  QWidget* header() const { return header_; }
  bool isExpanded() const;
  void setExpanded(bool expanded);
  std::function<void(bool)> onToggled;

 private:
  QToolButton* toggle_;
  QWidget* header_;
  QWidget* content_;
};

class CustomModelsView;
class SpeechModelsView;

class CapabilitySectionView final : public FormSection {
 public:
  CapabilitySectionView(ToolsPage& page, ToolCapability capability, std::vector<ExternalToolDescriptor> descriptors,
                        QWidget* parent = nullptr);

  // Redraws what differs from the source now; the number of redrawn parts.
  int refresh();
  ToolCapability capability() const { return capability_; }
  const CapabilityState& state() const { return state_; }
  Disclosure* toolList() const { return tools_; }
  const std::vector<ToolRowView*>& rows() const { return rows_; }
  CustomModelsView* customModels() const { return customModels_; }
  SpeechModelsView* speechModels() const { return speechModels_; }

 private:
  void rebuildHeader();
  void rebuildStatus();

  ToolsPage& page_;
  ToolCapability capability_;
  std::vector<ExternalToolDescriptor> descriptors_;
  CapabilityState state_;
  bool hasState_ = false;
  bool hasLibreOffice_ = false;
  QWidget* header_ = nullptr;
  QWidget* status_ = nullptr;
  QVBoxLayout* statusSlot_ = nullptr;
  QVBoxLayout* headerSlot_ = nullptr;
  Disclosure* tools_ = nullptr;
  std::vector<ToolRowView*> rows_;
  std::vector<QWidget*> gainMarks_;
  CustomModelsView* customModels_ = nullptr;
  SpeechModelsView* speechModels_ = nullptr;
};

// Stands in for the archive capability while the companion application and
// its file manager extension handle archives.
class CompanionTakeoverView final : public FormSection {
 public:
  CompanionTakeoverView(std::function<void()> openCompanion, QWidget* parent = nullptr);
};

class CustomModelsView final : public QWidget {
 public:
  CustomModelsView(ToolsPage& page, FileURL root, QWidget* parent = nullptr);

  void reload() { listing_.reload(); }
  const CustomModelsState& state() const { return state_; }
  Disclosure* disclosure() const { return disclosure_; }
  bool hasLoaded() const { return listing_.hasLoaded(); }
  void copyPrompt();
  bool didCopyPrompt() const { return didCopyPrompt_; }

 private:
  void show(const CustomUpscaleModels::Listing& listing);

  ToolsPage& page_;
  FileURL root_;
  FolderListing<CustomUpscaleModels::Listing> listing_;
  CustomModelsState state_;
  Disclosure* disclosure_;
  QLabel* badge_;
  QWidget* lines_ = nullptr;
  QPushButton* copy_;
  bool didCopyPrompt_ = false;
  std::uint64_t copies_ = 0;
  std::vector<ScheduledCall> copyTimers_;
};

class SpeechModelsView final : public QWidget {
 public:
  SpeechModelsView(ToolsPage& page, FileURL folder, QWidget* parent = nullptr);

  void reload() { listing_.reload(); }
  const SpeechModelsState& state() const { return state_; }
  Disclosure* disclosure() const { return disclosure_; }
  QComboBox* picker() const { return picker_; }
  bool hasLoaded() const { return listing_.hasLoaded(); }
  // Called when the tool source changed: offers the extra models with the
  // speech tool's state, and reads the folder again once an install ends.
  void sourceChanged();

 private:
  void redraw();

  ToolsPage& page_;
  FileURL folder_;
  FolderListing<std::vector<SpeechModelFile>> listing_;
  SpeechModelsState state_;
  bool hasState_ = false;
  Observation settingsObservation_;
  Disclosure* disclosure_;
  QLabel* badge_;
  QComboBox* picker_;
  QLabel* hint_;
  QWidget* downloads_;
  bool filling_ = false;
  bool wasBusy_ = false;
  // The model whose download this view started, while it runs.
  std::optional<std::string> downloading_;
};

// A help text shown in a popup under a button.
void showHelpPopup(QWidget* anchor, std::string_view titleKey, std::string_view bodyKey, QSize size);

}  // namespace palvex
