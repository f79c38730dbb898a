#pragma once

// The editor sheet's popovers: the file-type scope editor, the icon picker
// and the help text. Each is a popup frame anchored to the button that opens
// it; they keep no pending edits: every change reaches the sheet at once
// through its callback. Main thread.

#include <functional>
#include <string>

#include <QFrame>

#include "palvex/core/catalogue/FileKind.hpp"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace palvex {

class FileTypeScopeEditor final : public QFrame {
  Q_OBJECT

 public:
  FileTypeScopeEditor(const FileTypeScope& scope, std::function<void(const FileTypeScope&)> changed,
                      QWidget* parent = nullptr);
  const FileTypeScope& scope() const { return scope_; }

 private:
  void setLimited(bool limited);
  void emitChange();

  FileTypeScope scope_;
  std::function<void(const FileTypeScope&)> changed_;
  QRadioButton* all_;
  QRadioButton* only_;
  QWidget* choices_;
  QLineEdit* extensions_;
};

class CustomActionIconPicker final : public QFrame {
  Q_OBJECT

 public:
  CustomActionIconPicker(const std::string& symbol, std::function<void(const std::string&)> chosen,
                         std::function<void()> openBrowser, QWidget* parent = nullptr);
  const std::string& symbol() const { return symbol_; }

 private:
  void choose(const std::string& symbol);
  void typed(const QString& text);
  void showTyped();

  std::string symbol_;
  std::function<void(const std::string&)> chosen_;
  QLineEdit* field_;
  QLabel* preview_;
  QLabel* hint_;
  std::vector<QToolButton*> cells_;
};

class CustomActionHelpPopover final : public QFrame {
  Q_OBJECT

 public:
  explicit CustomActionHelpPopover(QWidget* parent = nullptr);
};

}  // namespace palvex
