/*
 * Slides a capsule with a text and an undo button up from the host's bottom edge and down again,
 * fading it on the way. Arrival and removal share one routine that first ends a transition still
 * under way, so a removal can take over half-way through an arrival. The timed variant keeps at
 * most one current toast on its host: showing a new one dismisses the old, and a press on undo or
 * the end of the offer dismisses it too.
 */
#include "palvex/feedback/widgets/UndoToast.hpp"

#include <optional>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPoint>
#include <QPropertyAnimation>

#include "Capsule.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"

namespace palvex {

namespace {

constexpr auto kTransitionName = "undoToast.transition";

// Moves and fades `toast` from where it stands now (or from `from`) to `to`;
// a transition still running is stopped where it is.
void animate(UndoToast& toast, std::optional<QPoint> from, QPoint to, std::optional<qreal> fromOpacity, qreal toOpacity,
             bool deleteWhenDone) {
  // The running group is found as a named child of the toast, so no pointer to it is stored. It is
  // deleted at once, not later, so that the next call finds just the new group.
  if (auto* running = toast.findChild<QAbstractAnimation*>(kTransitionName, Qt::FindDirectChildrenOnly)) {
    running->disconnect();
    running->stop();
    delete running;
  }
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(toast.graphicsEffect());
  // A toast at rest has no effect, as its arrival took it off; the new one starts opaque so that a
  // fade out begins at 1.
  if (!effect) {
    effect = new QGraphicsOpacityEffect(&toast);
    effect->setOpacity(1.0);
    toast.setGraphicsEffect(effect);
  }
  if (from) toast.move(*from);
  if (fromOpacity) effect->setOpacity(*fromOpacity);

  const PalvexAnimation motion = PalvexAnimation::toast();
  auto* group = new QParallelAnimationGroup(&toast);
  group->setObjectName(kTransitionName);
  auto* move = new QPropertyAnimation(&toast, "pos", group);
  // Read after the overrides above: a removal that interrupts an arrival at opacity 0.4 fades from
  // 0.4 to 0 and moves from where the toast is, without a jump.
  move->setStartValue(toast.pos());
  move->setEndValue(to);
  auto* fade = new QPropertyAnimation(effect, "opacity", group);
  fade->setStartValue(effect->opacity());
  fade->setEndValue(toOpacity);
  for (QPropertyAnimation* animation : {move, fade}) {
    animation->setDuration(motion.durationMs);
    animation->setEasingCurve(motion.curve);
    group->addAnimation(animation);
  }
  // With the toast as context, the connection goes when the toast does, so the captured reference
  // is not used after that.
  QObject::connect(group, &QAbstractAnimation::finished, &toast, [&toast, group, deleteWhenDone] {
    group->deleteLater();
    if (deleteWhenDone) {
      toast.deleteLater();
    } else {
      // The effect draws the toast off screen first; not needed once it stands.
      toast.setGraphicsEffect(nullptr);
    }
  });
  group->start();
}

}  // namespace

UndoToast::UndoToast(const QString& text, const QString& undoTitleKey, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("undoToast"));
  // Maximum lets the toast get narrower than its size hint but not wider; the label then elides
  // its text.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 4, 6, 4);
  row->setSpacing(8);

  label_ = new ElidingLabel(text, this);
  label_->setFont(PalvexTypography::caption());
  QPalette palette = label_->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  label_->setPalette(palette);
  row->addWidget(label_, 1, Qt::AlignVCenter);

  const QString title = QString::fromStdString(L10n::string(undoTitleKey.toStdString()));
  button_ = new CapsuleButton(title, PalvexTypography::caption(), PalvexColor::toastAction(), whiteAt(0.14),
                              whiteAt(0.22), QMargins(9, 2, 9, 2), this);
  button_->setObjectName(undoTitleKey);
  button_->setAccessibleName(title);
  connect(button_, &QPushButton::clicked, this, &UndoToast::undoRequested);
  row->addWidget(button_, 0, Qt::AlignVCenter);

  // Uses the full text, so a screen reader gets it even where the label shows it elided.
  setAccessibleName(label_->fullText() + QLatin1Char(' ') + title);
}

UndoToast::~UndoToast() = default;

void UndoToast::setText(const QString& text) {
  label_->setFullText(text);
  setAccessibleName(label_->fullText() + QLatin1Char(' ') + button_->accessibleName());
}

QString UndoToast::text() const { return label_->fullText(); }

void UndoToast::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  fillCapsule(painter, QRectF(rect()), PalvexColor::toastBackground());
}

void insertUndoToast(QWidget& host, UndoToast& toast, const QPoint& position) {
  if (toast.parentWidget() != &host) toast.setParent(&host);
  // WA_Resized is set once a size was given explicitly; such a size is kept.
  if (!toast.testAttribute(Qt::WA_Resized)) toast.adjustSize();
  toast.show();
  toast.raise();
  // Starts with its top at the host's bottom edge, just out of sight.
  animate(toast, QPoint(position.x(), host.height()), position, 0.0, 1.0, false);
}

void removeUndoToast(UndoToast& toast) {
  // Without a parent the toast moves down by its own height: from y 100 with height 30 to 130.
  const int bottom = toast.parentWidget() ? toast.parentWidget()->height() : toast.y() + toast.height();
  animate(toast, std::nullopt, QPoint(toast.x(), bottom), std::nullopt, 0.0, true);
}

// Centred, 16 pixels above the bottom: a 300 by 30 toast in an 800 by 600 host lands at (250,
// 554).
QPoint undoToastPosition(const QWidget& host, const QWidget& toast) {
  return QPoint((host.width() - toast.width()) / 2, host.height() - toast.height() - 16);
}

TimedUndoToast::TimedUndoToast(QWidget& host, std::shared_ptr<Scheduler> scheduler, std::chrono::milliseconds offer)
    : host_(host), scheduler_(std::move(scheduler)), offer_(offer) {}

void TimedUndoToast::show(const QString& text, const QString& objectName, std::function<void()> undo) {
  dismiss();
  auto* toast = new UndoToast(text, QStringLiteral("common.undo"), &host_);
  toast->setObjectName(objectName);
  // Dismissing within the click is possible because the button's toast is deleted only after its
  // way out.
  QObject::connect(toast, &UndoToast::undoRequested, toast, [this, undo = std::move(undo)] {
    undo();
    dismiss();
  });
  toast_ = toast;
  // The position depends on the size, so this comes first.
  toast->resize(toast->sizeHint());
  insertUndoToast(host_, *toast, undoToastPosition(host_, *toast));
  timer_ = scheduler_->schedule(offer_, [this] { dismiss(); });
}

void TimedUndoToast::dismiss() {
  // Cancelled first, so that an earlier toast's timer cannot dismiss the next one.
  timer_.cancel();
  if (toast_) removeUndoToast(*toast_);
  // Forgotten while it still slides out, so a second dismiss or a place leaves it alone.
  toast_ = nullptr;
}

void TimedUndoToast::place() {
  if (toast_) toast_->move(undoToastPosition(host_, *toast_));
}

}  // namespace palvex
