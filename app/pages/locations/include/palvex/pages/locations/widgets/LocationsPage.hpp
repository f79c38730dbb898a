#pragma once

// The main window's page of favourite folders: the stored favourites in
// order (drag or Alt+Up/Down to reorder), each with its name, its path (with
// "~" for the home folder) and a remove button; "Add Folder…" opens a folder
// chooser in which several folders can be chosen at once. A chosen folder
// that is gone by then, or whose name could not be read, is not stored and
// the page says so. Removing asks first and offers Undo for 4 seconds, which
// puts the whole list back as it was. Main thread.

#include <functional>
#include <memory>
#include <vector>

#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "palvex/feedback/widgets/UndoToast.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/stores/FavoriteLocationsStore.hpp"

class QLabel;

namespace palvex {

class AddRowButton;
class RowListView;

class LocationsPage final : public QWidget {
  Q_OBJECT

 public:
  // Shows a folder chooser over `parent` and calls `done` with the chosen
  // folders (nothing when it was cancelled). Must not block.
  using FolderChooser = std::function<void(QWidget* parent, std::function<void(const QStringList&)> done)>;
  // Qt's own dialog, several folders at once.
  static FolderChooser defaultChooser();

  LocationsPage(FavoriteLocationsStore& store, std::shared_ptr<Scheduler> scheduler, FolderChooser chooser = {},
                QWidget* parent = nullptr);

  RowListView* list() const { return list_; }
  QMessageBox* confirmation() const { return confirmation_; }
  UndoToast* toast() const { return undoToast_.toast(); }
  // The line that tells of folders that were not added; hidden when none.
  QLabel* notice() const { return notice_; }

  void addLocations();
  void add(const QStringList& folders);
  void askToRemove(int row);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* makeRow(int row);
  void showToast(const FavoriteLocation& removed, std::vector<FavoriteLocation> snapshot);

  FavoriteLocationsStore& store_;
  TimedUndoToast undoToast_;
  FolderChooser chooser_;
  Observation observation_;
  RowListView* list_;
  AddRowButton* add_;
  QLabel* notice_;
  QPointer<QMessageBox> confirmation_;
  std::vector<FavoriteLocation> toastSnapshot_;
};

}  // namespace palvex
