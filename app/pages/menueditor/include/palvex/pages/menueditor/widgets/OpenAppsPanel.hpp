#pragma once

// The quick options of the open-with actions: the installed terminals (for
// the terminal action) or editors and applications (for the others) of the
// open-with store, each switched on or off with its check box. For editors
// and applications it also adds an application from its desktop file,
// removes the user's own ones and edits where one is offered (folders, all
// files, file kinds, extensions) in a scope editor under the list. Every
// change goes to the store at once. The list rescans the known applications
// once when the panel is made and on "menuEditor.openApps.rescan".
// Application names are outside text and shown literally. Main thread.

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/stores/Observers.hpp"
#include "palvex/support/FileURL.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QStandardItemModel;
class QToolButton;
class QPushButton;

namespace palvex {

class OpenAppStore;

class OpenAppsPanel final : public QWidget {
  Q_OBJECT

 public:
  // Asks the user for a desktop file and calls `done` once with it, or with
  // none when the user cancels. The default opens a file dialog on
  // "/usr/share/applications" (with open(), not a nested loop).
  using DesktopFileChooser =
      std::function<void(QWidget* parent, std::function<void(std::optional<FileURL>)> done)>;
  static void chooseDesktopFile(QWidget* parent, std::function<void(std::optional<FileURL>)> done);

  OpenAppsPanel(const std::string& title, OpenAppQuery query, OpenAppStore& store, DesktopFileChooser chooser,
                QWidget* parent = nullptr);
  ~OpenAppsPanel() override;

  // The application whose scope editor is open.
  const std::optional<std::string>& expanded() const { return expanded_; }
  // Opens or closes the scope editor of an application.
  void toggleScopeEditor(const std::string& bundleIdentifier);
  // Adds the application of a desktop file and opens its scope editor;
  // nothing happens for a file that cannot be read.
  void addDesktopFile(const FileURL& file);
  // Selects a listed application and opens its scope editor.
  void openScopeEditor(const std::string& bundleIdentifier);
  // Called with the added application's identifier when the chooser's
  // answer comes after this panel has gone (the chooser's opening closes the
  // popup the panel sits in), so that the owner can show the panel again
  // with that application's scope editor open.
  void setOnAddedWhileClosed(std::function<void(const std::string& bundleIdentifier)> added) {
    addedWhileClosed_ = std::move(added);
  }

 private:
  void rebuildList();
  void showScopeEditor();
  void storeScope();
  std::optional<std::string> currentIdentifier() const;
  void updateButtons();

  OpenAppQuery query_;
  OpenAppStore& store_;
  DesktopFileChooser chooser_;
  std::function<void(const std::string&)> addedWhileClosed_;
  std::optional<std::string> expanded_;
  bool filling_ = false;

  QListView* list_ = nullptr;
  QStandardItemModel* items_ = nullptr;
  QLabel* empty_ = nullptr;
  QToolButton* types_ = nullptr;
  QToolButton* remove_ = nullptr;
  QWidget* scopeEditor_ = nullptr;
  QCheckBox* folders_ = nullptr;
  QCheckBox* allFiles_ = nullptr;
  std::vector<std::pair<FileKind, QCheckBox*>> kinds_;
  QLineEdit* extensions_ = nullptr;
  Observation storeObservation_;
};

}  // namespace palvex
