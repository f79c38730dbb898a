#pragma once

// The window-modal sheet in which the user writes a new script action or
// changes one: name, symbol, target, file types, script, the parameters the
// script declares (with the "# @param" lines that cannot be read), output,
// notifications and time-out. It edits its own draft and hands the finished
// action to `onSave`; it never runs, checks or writes the script, and nothing
// reaches the store until Save. Escape cancels; Return saves, except in the
// script editor, where it starts a new line.
//
// The script is parsed at most once per turn of the event loop, however fast
// it changes, so a very long script stays responsive. Main thread.

#include <functional>
#include <memory>
#include <optional>

#include <QDialog>
#include <QPointer>

#include "palvex/core/catalogue/CustomAction.hpp"
#include "palvex/feedback/PendingPrompt.hpp"
#include "palvex/pages/customactions/CustomActionDraft.hpp"
#include "palvex/pages/customactions/widgets/CustomActionPopovers.hpp"
#include "palvex/platform/Scheduler.hpp"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace palvex {

struct CustomActionSheetServices {
  // Whether notifications may be posted. Blocks on the session bus: it is
  // called on a thread of its own, and its answer comes back to the sheet.
  std::function<bool()> notificationsAuthorized;
  // Opens a browser of the desktop's icons.
  std::function<void()> openSymbolBrowser;
  // Puts text on the clipboard. Default: the desktop's clipboard.
  std::function<void(const std::string&)> copyText;
  // The timer that turns "copied" back into "copy".
  std::shared_ptr<Scheduler> scheduler;
  // Stamps the saved action.
  std::function<Date()> now;
  // Brings the notification answer back. Default: the main context.
  PostToMain postToMain;
};

class CustomActionSheet final : public QDialog {
  Q_OBJECT

 public:
  // `stored` finds the stored action with an id (for its creation date).
  CustomActionSheet(CustomActionDraft draft, CustomActionSheetServices services,
                    std::function<std::optional<CustomAction>(const UUID&)> stored,
                    std::function<void(const CustomAction&)> onSave, QWidget* parent = nullptr);
  ~CustomActionSheet() override;

  // The draft with everything typed so far.
  const CustomActionDraft& draft();
  // Parses the script now if a parse is pending (tests, Save).
  void refreshNow();
  FileTypeScopeEditor* fileTypesPopover() const { return fileTypes_; }
  CustomActionIconPicker* iconPopover() const { return iconPicker_; }

 private:
  QWidget* buildHeader();
  QWidget* buildForm();
  QWidget* buildFooter();
  void scheduleRefresh();
  void refresh();
  void rebuildParameters();
  void updateControls();
  void setSymbol(const std::string& symbol);
  void notifiesToggled(bool on);
  void copyPrompt();
  void save();

  CustomActionDraft draft_;
  CustomActionSheetServices services_;
  std::function<std::optional<CustomAction>(const UUID&)> stored_;
  std::function<void(const CustomAction&)> onSave_;
  bool refreshPending_ = false;
  bool notificationsDenied_ = false;
  std::string parsedScript_;
  ScheduledCall copiedReset_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  QLabel* titleIcon_ = nullptr;
  QLabel* title_ = nullptr;
  QPushButton* copyButton_ = nullptr;
  QPushButton* helpButton_ = nullptr;
  QLineEdit* name_ = nullptr;
  QPushButton* iconButton_ = nullptr;
  QWidget* fileTypesRow_ = nullptr;
  QPushButton* fileTypesButton_ = nullptr;
  QCheckBox* multiple_ = nullptr;
  QCheckBox* perItem_ = nullptr;
  QPlainTextEdit* script_ = nullptr;
  QWidget* parametersSection_ = nullptr;
  QVBoxLayout* parametersLayout_ = nullptr;
  QCheckBox* asksParameters_ = nullptr;
  QCheckBox* notify_ = nullptr;
  QCheckBox* notifyWithOutput_ = nullptr;
  QComboBox* timeout_ = nullptr;
  QLabel* notifyDenied_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPointer<FileTypeScopeEditor> fileTypes_;
  QPointer<CustomActionIconPicker> iconPicker_;
};

}  // namespace palvex
