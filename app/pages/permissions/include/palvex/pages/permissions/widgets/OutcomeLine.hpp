#pragma once

// The one-line result of a repair: a green check with the success text, or
// an orange warning with the failure text, in the caption font and the
// secondary colour; the text wraps. Main thread.

#include <string_view>

#include <QWidget>

#include "palvex/pages/permissions/PermissionCenter.hpp"

class QLabel;

namespace palvex {

class OutcomeLine : public QWidget {
  Q_OBJECT

 public:
  OutcomeLine(PermissionCenter::Outcome outcome, std::string_view successKey, std::string_view failureKey,
              QWidget* parent = nullptr);

  QLabel* textLabel() const { return text_; }
  PermissionCenter::Outcome outcome() const { return outcome_; }

 private:
  PermissionCenter::Outcome outcome_;
  QLabel* text_;
};

}  // namespace palvex
