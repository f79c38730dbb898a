#include "palvex/feedback/widgets/ToastPanel.hpp"

#include <algorithm>
#include <exception>

#include <QCursor>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "Capsule.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/ToastPresenter.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace {

constexpr Qt::WindowFlags kWindowFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
// Room around the capsule for its shadow, inside the window.
constexpr int kShadowMargin = 20;
constexpr int kPaddingAcross = 14;
constexpr int kPaddingDown = 8;
constexpr int kSpacing = 8;
constexpr int kBottomGap = 96;

QLabel* makeTextLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(false);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  return label;
}

}  // namespace

QRect toastArea(const QPoint& pointer, const QList<ToastScreenArea>& screens) {
  for (const ToastScreenArea& screen : screens) {
    if (screen.geometry.contains(pointer)) return screen.available;
  }
  if (!screens.isEmpty()) return screens.front().available;
  return QRect(0, 0, 1280, 800);
}

QPoint toastOrigin(const QSize& size, const QRect& area) {
  return QPoint(area.x() + (area.width() - size.width()) / 2, area.y() + area.height() - kBottomGap - size.height());
}

QRect toastLane(const QRect& area) {
  const int text = QFontMetrics(PalvexTypography::control()).lineSpacing();
  const int detail = QFontMetrics(PalvexTypography::caption()).lineSpacing();
  // The text column (two lines, the detail, the spacing between them) within
  // the capsule's padding and the window's shadow margin.
  const int tallest = 2 * kShadowMargin + 2 * kPaddingDown + 2 * text + 2 + detail;
  const int width = std::min(ToastPanel::widest, area.width());
  const int bottom = area.y() + area.height() - kBottomGap;
  return QRect(area.x() + (area.width() - width) / 2, bottom - tallest, width, tallest);
}

ToastPanel::ToastPanel() : QWidget(nullptr, kWindowFlags | Qt::WindowTransparentForInput) {
  setObjectName(QStringLiteral("toast"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin);
  outer->setSizeConstraint(QLayout::SetFixedSize);

  capsule_ = new CapsuleFrame(PalvexColor::toastBackground(), this);
  auto* shadow = new QGraphicsDropShadowEffect(capsule_);
  shadow->setColor(QColor(0, 0, 0, static_cast<int>(0.25 * 255 + 0.5)));
  shadow->setBlurRadius(10);
  shadow->setOffset(0, 4);
  capsule_->setGraphicsEffect(shadow);
  outer->addWidget(capsule_);

  auto* row = new QHBoxLayout(capsule_);
  row->setContentsMargins(kPaddingAcross, kPaddingDown, kPaddingAcross, kPaddingDown);
  row->setSpacing(kSpacing);

  icon_ = new QLabel(capsule_);
  icon_->setObjectName(QStringLiteral("toast.symbol"));
  row->addWidget(icon_, 0, Qt::AlignVCenter);

  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  text_ = makeTextLabel(capsule_);
  text_->setObjectName(QStringLiteral("toast.text"));
  detail_ = makeTextLabel(capsule_);
  detail_->setObjectName(QStringLiteral("toast.detail"));
  column->addWidget(text_);
  column->addWidget(detail_);
  row->addLayout(column);

  const QString undoTitle = QString::fromStdString(L10n::string("common.undo"));
  undo_ = new CapsuleButton(undoTitle, PalvexTypography::captionStrong(), PalvexColor::toastAction(), whiteAt(0.14),
                            std::nullopt, QMargins(9, 2, 9, 2), capsule_);
  undo_->setObjectName(QStringLiteral("common.undo"));
  undo_->setAccessibleName(undoTitle);
  undo_->setFocusPolicy(Qt::NoFocus);
  connect(undo_, &QPushButton::clicked, this, &ToastPanel::pressUndo);
  row->addWidget(undo_, 0, Qt::AlignVCenter);
}

ToastPanel::~ToastPanel() = default;

void ToastPanel::showToast(const ToastContent& content, std::function<void()> undoPressed) {
  const bool offersUndo = static_cast<bool>(undoPressed);
  undoPressed_ = std::move(undoPressed);

  QList<ToastScreenArea> screens;
  for (QScreen* screen : QGuiApplication::screens())
    screens.push_back({screen->geometry(), screen->availableGeometry()});
  const QRect area = toastArea(QCursor::pos(), screens);

  // A plain toast lets clicks through to what lies beneath; the flag changes
  // only when it has to. Setting it empties the X11 window's input region,
  // and clearing it again gives nothing back: a toast that takes clicks after
  // a plain one gets its window made afresh.
  if (windowFlags().testFlag(Qt::WindowTransparentForInput) == offersUndo) {
    hide();
    setWindowFlag(Qt::WindowTransparentForInput, !offersUndo);
    if (offersUndo) destroy();
  }
  layOut(content, offersUndo, area);
  move(toastOrigin(size(), area));
  show();
  raise();
}

void ToastPanel::hideToast() {
  undoPressed_ = nullptr;
  hide();
}

void ToastPanel::layOut(const ToastContent& content, bool offersUndo, const QRect& area) {
  const QFont textFont = PalvexTypography::control();
  const QFont detailFont = PalvexTypography::caption();
  text_->setFont(textFont);
  detail_->setFont(detailFont);
  colour(text_, Qt::white);
  colour(detail_, whiteAt(0.72));

  const int symbolSize = QFontMetrics(textFont).height();
  const QPixmap symbol =
      tintedSymbol(content.symbol, content.isError ? PalvexColor::danger() : PalvexColor::toastAction(),
                   QSize(symbolSize, symbolSize), devicePixelRatioF());
  icon_->setPixmap(symbol);
  icon_->setVisible(!symbol.isNull());
  undo_->setVisible(offersUndo);

  // What is left for the texts once the margins, the symbol and the button
  // have their room.
  const int widest = std::min(ToastPanel::widest, area.width());
  int textWidth = widest - 2 * kShadowMargin - 2 * kPaddingAcross;
  if (!symbol.isNull()) textWidth -= symbolSize + kSpacing;
  if (offersUndo) textWidth -= undo_->sizeHint().width() + kSpacing;
  textWidth = std::max(textWidth, 24);

  text_->setText(elideToLines(singleLineText(qText(content.text)), textFont, textWidth, 2));
  text_->setMaximumWidth(textWidth);
  detail_->setVisible(content.detail.has_value());
  detail_->setText(content.detail ? elideToLines(singleLineText(qText(*content.detail)), detailFont, textWidth, 1)
                                  : QString());
  detail_->setMaximumWidth(textWidth);

  // Size changes of the labels reach the window's layout by posted events;
  // settle the size now, inner layout first, so that the toast is placed at
  // its final size.
  for (QLayout* settling : {capsule_->layout(), layout()}) {
    settling->invalidate();
    settling->activate();
  }
}

void ToastPanel::pressUndo() {
  // A copy: the call may replace or clear the callback.
  const auto callback = undoPressed_;
  if (!callback) return;
  try {
    callback();
  } catch (const std::exception& error) {
    Log::app().error("Undo button failed", error);
  } catch (...) {
    Log::app().error("Undo button failed: unknown exception");
  }
}

std::unique_ptr<ToastPresenter> makeApplicationToastPresenter() {
  return std::make_unique<ToastPresenter>(MainContextScheduler::shared(), std::make_shared<ToastPanel>());
}

}  // namespace palvex
