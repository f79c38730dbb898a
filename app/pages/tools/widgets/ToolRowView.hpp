#pragma once

// One tool's row on the tools page: draws a ToolRowState and sends the row's
// actions to the page's source. setState() rebuilds the row only when the
// state differs from the one shown. Main thread.

#include <functional>
#include <string>

#include <QWidget>

#include "palvex/pages/tools/ToolRowState.hpp"
#include "palvex/services/tools/ExternalToolDescriptor.hpp"

class QVBoxLayout;

namespace palvex {

class ToolsPage;

class ToolRowView final : public QWidget {
 public:
  ToolRowView(ToolsPage& page, ExternalToolDescriptor descriptor, QWidget* parent = nullptr);

  // True when the row was redrawn.
  bool setState(const ToolRowState& state);
  const ToolRowState& state() const { return state_; }
  ExternalToolID tool() const { return descriptor_.id; }

 private:
  void rebuild();
  void addHeader(QVBoxLayout& column);
  void runMenuItem(ToolMenuItem item);
  void chooseExecutable();

  ToolsPage& page_;
  ExternalToolDescriptor descriptor_;
  ToolRowState state_;
  bool hasState_ = false;
  QWidget* content_ = nullptr;
};

}  // namespace palvex
