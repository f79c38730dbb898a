#pragma once

// The main window's page of the user's script actions: every stored action,
// on or off, in stored order, each with its symbol, name, summary, a switch,
// an edit button and a delete button. Add and Edit open the editor sheet;
// Save adds or updates the action in the store. Dragging rows (or Alt+Up and
// Alt+Down) reorders them; Delete asks to delete the focused row and Return
// opens its editor. The page keeps no copy of the list: it shows the store's
// and follows its changes. Main thread.

#include <functional>
#include <optional>

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "palvex/pages/customactions/widgets/CustomActionSheet.hpp"
#include "palvex/stores/CustomActionStore.hpp"

class QLabel;

namespace palvex {

class AddRowButton;
class RowListView;
class TwoLineLabel;

class CustomActionsPage final : public QWidget {
  Q_OBJECT

 public:
  CustomActionsPage(CustomActionStore& store, CustomActionSheetServices services, QWidget* parent = nullptr);

  RowListView* list() const { return list_; }
  // The editor sheet while it is open.
  CustomActionSheet* sheet() const { return sheet_; }
  // The delete confirmation while it is open.
  QMessageBox* confirmation() const { return confirmation_; }

  void addAction();
  void editAction(int row);
  void askToDelete(int row);

 private:
  void reload();
  QWidget* makeRow(int row);
  void openSheet(CustomActionDraft draft);

  CustomActionStore& store_;
  CustomActionSheetServices services_;
  Observation observation_;
  TwoLineLabel* empty_;
  RowListView* list_;
  AddRowButton* add_;
  QLabel* footer_;
  QPointer<CustomActionSheet> sheet_;
  QPointer<QMessageBox> confirmation_;
};

}  // namespace palvex
