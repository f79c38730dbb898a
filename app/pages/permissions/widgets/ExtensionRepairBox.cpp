/*
 * Draws a tinted box that offers to repair the Files extension and shows how the last repair went.
 * A click on the button asks for confirmation through confirmRestartOfFiles, and a yes starts
 * PermissionCenter::repairExtension. The box keeps no progress of its own: the center announces
 * changes, and showModel reads the message, the busy state and the outcome from it again. Whoever
 * places the box decides with isWanted whether it should exist at all.
 */
#include "palvex/pages/permissions/widgets/ExtensionRepairBox.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/pages/permissions/FilesExtensionStatus.hpp"
#include "palvex/pages/permissions/PermissionCenter.hpp"
#include "palvex/pages/permissions/widgets/OutcomeLine.hpp"
#include "palvex/pages/permissions/widgets/RestartConfirmation.hpp"

namespace palvex {

namespace {
const QColor kOrange(255, 149, 0);
}  // namespace

// An extension that is already on keeps the box just while a repair outcome is held, so a repair
// that turned it on can still show its result. State on without an outcome gives false.
bool ExtensionRepairBox::isWanted(FilesExtensionState state, const PermissionCenter& permissions) {
  switch (state) {
    case FilesExtensionState::notInstalled:
      return false;
    case FilesExtensionState::installedNotLoaded:
      return true;
    case FilesExtensionState::on:
      return permissions.repairOutcome().has_value();
  }
  // Reached just for a value outside the three enumerators.
  return false;
}

ExtensionRepairBox::ExtensionRepairBox(PermissionCenter& permissions, QWidget* parent)
    : QWidget(parent),
      permissions_(permissions),
      message_(new QLabel(this)),
      repair_(makeButton("permissions.repair.action", ButtonStyle::tool, this)),
      busy_(new QProgressBar(this)),
      layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("permissions.repair"));
  layout_->setContentsMargins(8, 8, 8, 8);
  layout_->setSpacing(4);
  auto* title = new QLabel(text("permissions.repair.title"), this);
  title->setTextFormat(Qt::PlainText);
  title->setFont(PalvexTypography::captionStrong());
  message_->setObjectName(QStringLiteral("permissions.repair.message"));
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  message_->setFont(PalvexTypography::caption());
  message_->setForegroundRole(QPalette::PlaceholderText);
  busy_->setObjectName(QStringLiteral("permissions.repair.busy"));
  // A range of 0 to 0 makes Qt draw a bar without a known end, as no percentage is available.
  busy_->setRange(0, 0);
  busy_->setTextVisible(false);
  busy_->setFixedSize(60, 8);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addWidget(repair_, 0, Qt::AlignVCenter);
  row->addWidget(busy_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  layout_->addWidget(title);
  layout_->addWidget(message_);
  layout_->addLayout(row);

  // The confirmation is open while the event loop runs, and its parent is the window, so it can
  // outlive this box. The callback therefore tests a QPointer before it touches permissions_.
  QPointer<ExtensionRepairBox> self(this);
  QObject::connect(repair_, &QPushButton::clicked, this, [this, self] {
    confirmRestartOfFiles(window(), [self] {
      if (self) self->permissions_.repairExtension();
    });
  });
  observation_ = permissions_.observe([this] { showModel(); });
  showModel();
}

void ExtensionRepairBox::showModel() {
  message_->setText(text(permissions_.staleRegistrations().empty() ? "permissions.repair.message.unregistered"
                                                                   : "permissions.repair.message.stale"));
  repair_->setEnabled(!permissions_.isRepairing());
  busy_->setVisible(permissions_.isRepairing());
  const auto& outcome = permissions_.repairOutcome();
  // An unchanged outcome keeps its line. When failed turns into succeeded, this block deletes the
  // old line and the next one builds the new line in the same call; when the outcome is cleared,
  // the line just goes.
  if (outcome_ && (!outcome || outcome_->outcome() != *outcome)) {
    delete outcome_;
    outcome_ = nullptr;
  }
  if (outcome && !outcome_) {
    outcome_ = new OutcomeLine(*outcome, "permissions.repair.done", "permissions.repair.failed", this);
    layout_->addWidget(outcome_);
  }
}

void ExtensionRepairBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor background = kOrange;
  // The alpha is set on a copy, so the shared constant stays opaque.
  background.setAlphaF(0.08);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(shape, background);
}

}  // namespace palvex
