#pragma once

// The main window's page of new-file templates: the enabled templates in menu
// order (drag or Alt+Up/Down to reorder), each with a remove button; an add
// menu that lists the disabled templates and "Custom Template…", which opens
// the add-template sheet. Removing a built-in template switches it off and
// offers Undo for 4 seconds, which puts the whole list back as it was;
// removing one of the user's deletes it for good (the window's Undo brings it
// back). Each time the page is shown it hands the store the window's undo
// manager; Ctrl+Z and Ctrl+Shift+Z on the page undo and redo through it.
// Main thread.

#include <memory>
#include <optional>
#include <vector>

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "palvex/feedback/widgets/UndoToast.hpp"
#include "palvex/pages/templates/TemplateDraft.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/stores/NewFileTemplateStore.hpp"
#include "palvex/stores/UndoManager.hpp"

class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QShortcut;

namespace palvex {

class AddRowButton;
class RowListView;

// The add-template sheet: name, extension and content; Add hands them over,
// resolved (the default name, "txt"). An extension that would make an
// unusable file name shows its problem and disables Add.
class TemplateSheet final : public QDialog {
  Q_OBJECT

 public:
  TemplateSheet(std::function<void(const TemplateDraft&)> onAdd, QWidget* parent = nullptr);
  const TemplateDraft& draft() const { return draft_; }

 private:
  void update();

  std::function<void(const TemplateDraft&)> onAdd_;
  TemplateDraft draft_;
  QLabel* problem_;
  QPushButton* add_;
};

class NewFileTemplatesPage final : public QWidget {
  Q_OBJECT

 public:
  NewFileTemplatesPage(NewFileTemplateStore& store, std::shared_ptr<UndoManager> undoManager,
                       std::shared_ptr<Scheduler> scheduler, QWidget* parent = nullptr);
  ~NewFileTemplatesPage() override;

  RowListView* list() const { return list_; }
  QMenu* addMenu() const { return addMenu_; }
  TemplateSheet* sheet() const { return sheet_; }
  QMessageBox* confirmation() const { return confirmation_; }
  UndoToast* toast() const { return undoToast_.toast(); }

  void askToRemove(int row);
  void openSheet();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void reload();
  QWidget* makeRow(int row);
  void rebuildAddMenu();
  void showToast(const NewFileTemplate& removed, std::vector<NewFileTemplate> snapshot);

  NewFileTemplateStore& store_;
  std::shared_ptr<UndoManager> undoManager_;
  TimedUndoToast undoToast_;
  QShortcut* undoShortcut_ = nullptr;  // only where the window has no Undo of its own
  QShortcut* redoShortcut_ = nullptr;
  Observation observation_;
  RowListView* list_;
  AddRowButton* add_;
  QMenu* addMenu_;
  QPointer<TemplateSheet> sheet_;
  QPointer<QMessageBox> confirmation_;
  std::vector<NewFileTemplate> toastSnapshot_;
};

}  // namespace palvex
