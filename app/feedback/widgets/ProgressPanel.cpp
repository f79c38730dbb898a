/*
 * Shows running operations as rows in a small frameless window at the bottom right of a screen.
 * Showing or updating the panel matches the given rows to existing row widgets by id, then
 * measures and places the window again. A Cancel click travels from the row to the panel, which
 * passes the row's current id to the handler stored by the last show. The factory at the end joins
 * such a panel to a presenter and the main scheduler.
 */
#include "palvex/feedback/widgets/ProgressPanel.hpp"

#include <algorithm>
#include <exception>

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPoint>
#include <QProgressBar>
#include <QPushButton>
#include <QRect>
#include <QResizeEvent>
#include <QScreen>
#include <QSize>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/ProgressPresenter.hpp"
#include "palvex/feedback/widgets/Card.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/ToastPanel.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace {

constexpr int kScreenInset = 16;
constexpr int kProgressSteps = 1000;
const QRect kFallbackScreenArea(0, 0, 1440, 900);

// Rows hold one line each: line and paragraph breaks in a title become spaces.
QString oneLine(const std::string& text) {
  // Characters are swapped one for one, so "\r\n" becomes two spaces and the length stays the
  // same.
  QString line = QString::fromStdString(text);
  for (QChar& character : line) {
    const char16_t code = character.unicode();
    if (code == u'\n' || code == u'\r' || code == u'\t' || code == 0x2028 || code == 0x2029 || code == 0x0b ||
        code == 0x0c || code == 0x85) {
      character = QChar(u' ');
    }
  }
  return line;
}

// A one-line plain-text label that asks for its full width but accepts less,
// showing its text cut short with an ellipsis, so a long title never widens
// the panel.
class ElidedLabel final : public QLabel {
 public:
  explicit ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }

  void setFullText(const QString& text) {
    if (text == fullText_) return;
    fullText_ = text;
    // Assistive tools get the whole text even while the label shows a shortened one.
    setAccessibleName(text);
    elide();
    // The size hint depends on the full text, so the layout must ask again even if the shortened
    // text came out unchanged.
    updateGeometry();
  }

  // Measured from the full text, not the shown one: otherwise a label once cut short would ask
  // only for the shortened width and would not grow back when room returns.
  QSize sizeHint() const override {
    return {fontMetrics().horizontalAdvance(fullText_) + 1, QLabel::sizeHint().height()};
  }
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    elide();
  }

 private:
  void elide() { setText(fontMetrics().elidedText(fullText_, Qt::ElideRight, std::max(0, width()))); }

  QString fullText_;
};

// A small ring with a gap that turns while the progress is unknown.
class Spinner final : public QWidget {
 public:
  explicit Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(14, 14);
    timer_.setInterval(80);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      // 30 degrees every 80 ms makes a full turn in 12 steps, just under a second.
      angle_ = (angle_ + 30) % 360;
      update();
    });
  }

 protected:
  // The timer runs only between show and hide, so a row whose progress is known, or a hidden
  // panel, causes no repaints.
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    timer_.start();
  }
  void hideEvent(QHideEvent* event) override {
    QWidget::hideEvent(event);
    timer_.stop();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(QColor(255, 255, 255, 60), 2));
    painter.drawEllipse(ring);
    // A bright 100 degree arc lies over the faint ring; the negated start angle turns it clockwise
    // as the angle grows.
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles counter-clockwise in sixteenths of a degree.
    painter.drawArc(ring, -angle_ * 16, 100 * 16);
  }

 private:
  QTimer timer_;
  int angle_ = 0;
};

}  // namespace

// One operation: the row (spinner, title over progress text, Cancel) and,
// once the progress is known, a bar under it.
class ProgressPanel::RowBlock final : public QWidget {
 public:
  RowBlock(QWidget* parent, ProgressPanel& panel) : QWidget(parent) {
    setObjectName(QStringLiteral("progress.row"));
    auto* block = new QVBoxLayout(this);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(6);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    block->addLayout(row);

    spinner_ = new Spinner(this);
    spinner_->setObjectName(QStringLiteral("progress.spinner"));
    row->addWidget(spinner_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    title_ = new ElidedLabel(this);
    title_->setObjectName(QStringLiteral("progress.title"));
    title_->setFont(PalvexTypography::bodyStrong());
    setTextColour(title_, Qt::white);
    detail_ = new ElidedLabel(this);
    detail_->setObjectName(QStringLiteral("progress.detail"));
    detail_->setFont(PalvexTypography::caption());
    setTextColour(detail_, QColor(255, 255, 255, 178));
    texts->addWidget(title_);
    texts->addWidget(detail_);
    // The texts take all spare width, which keeps Cancel at the right edge whatever the title's
    // length.
    row->addLayout(texts, 1);
    row->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));

    // A single "&" in the translation would be taken as a mnemonic mark and vanish from the
    // button, so it is doubled.
    cancel_ =
        new QPushButton(QString::fromStdString(L10n::string("common.cancel")).replace('&', QStringLiteral("&&")), this);
    cancel_->setObjectName(QStringLiteral("common.cancel"));
    cancel_->setFont(PalvexTypography::captionStrong());
    cancel_->setFlat(true);
    // The panel never takes the focus, so neither does its button.
    cancel_->setFocusPolicy(Qt::NoFocus);
    cancel_->setCursor(Qt::PointingHandCursor);
    const QString action = PalvexColor::toastAction().name();
    cancel_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                          "padding: 2px 0px; }"
                                          "QPushButton:pressed { color: white; }")
                               .arg(action));
    row->addWidget(cancel_, 0, Qt::AlignVCenter);
    // The id is read at the click, not captured here, because the row receives it only later in
    // setRow. The panel reference stays valid since the row is a descendant of the panel and is
    // deleted with it at the latest.
    QObject::connect(cancel_, &QPushButton::clicked, this, [this, &panel] { panel.cancelPressed(id_); });

    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("progress.bar"));
    bar_->setRange(0, kProgressSteps);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(4);
    bar_->setStyleSheet(
        QStringLiteral("QProgressBar { background: rgba(255, 255, 255, 56); border: none; "
                       "border-radius: 2px; }"
                       "QProgressBar::chunk { background: white; border-radius: 2px; }"));
    block->addWidget(bar_);
  }

  const UUID& id() const { return id_; }

  void setRow(const ProgressRow& row) {
    id_ = row.id;
    const QString title = oneLine(row.title);
    title_->setFullText(title);
    detail_->setFullText(oneLine(row.detail));
    cancel_->setAccessibleName(QString::fromStdString(L10n::format("progress.cancel %@", title.toStdString())));
    // Exactly one of the two indicators is visible: the spinner without a fraction, the bar with
    // one. An operation may switch either way between updates.
    spinner_->setVisible(!row.fraction);
    bar_->setVisible(row.fraction.has_value());
    if (row.fraction) {
      // Clamping comes before the scaling, so 1.2 fills the bar at 1000 and does not exceed its
      // range; adding 0.5 rounds to the nearest step, as 0.4567 gives 457.
      bar_->setValue(static_cast<int>(std::clamp(*row.fraction, 0.0, 1.0) * kProgressSteps + 0.5));
      bar_->setAccessibleName(title);
    }
  }

 private:
  UUID id_;
  Spinner* spinner_ = nullptr;
  ElidedLabel* title_ = nullptr;
  ElidedLabel* detail_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QProgressBar* bar_ = nullptr;
};

ProgressPanel::ProgressPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::NoDropShadowWindowHint) {
  setObjectName(QStringLiteral("progress.panel"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(margin, margin, margin, margin);
  // The layout holds the window at its size hint, and the card's width is fixed, so only the
  // height changes as rows come and go.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  card_ = new Card(Card::Style::notice, this);
  card_->setFixedWidth(contentWidth);
  outer->addWidget(card_);
  cardLayout_ = new QVBoxLayout(card_);
  cardLayout_->setContentsMargins(14, 10, 14, 10);
  cardLayout_->setSpacing(8);
}

ProgressPanel::~ProgressPanel() = default;

// Rows and position are settled before the window is shown, so it does not first appear with old
// content or in an old place.
void ProgressPanel::showPanel(const std::vector<ProgressRow>& rows, CancelHandler cancel) {
  cancel_ = std::move(cancel);
  setRows(rows);
  sizeAndPlace();
  show();
}

// Keeps the current cancel handler and does not bring back a hidden panel.
void ProgressPanel::updatePanel(const std::vector<ProgressRow>& rows) {
  setRows(rows);
  sizeAndPlace();
}

// Rows and handler are kept, so a later show can reuse the widgets of operations that are still
// listed.
void ProgressPanel::hidePanel() { hide(); }

void ProgressPanel::setRows(const std::vector<ProgressRow>& rows) {
  // A row keeps its widgets while its operation stays listed: progress
  // arrives many times a second, and a Cancel button rebuilt between press
  // and release would swallow the click.
  std::vector<RowBlock*> unused = blocks_;
  std::vector<RowBlock*> kept;
  kept.reserve(rows.size());
  for (const ProgressRow& row : rows) {
    auto reusable =
        std::find_if(unused.begin(), unused.end(), [&row](RowBlock* block) { return block->id() == row.id; });
    RowBlock* block = nullptr;
    if (reusable != unused.end()) {
      block = *reusable;
      // Taking the block out of the list means it serves one row only; a repeated id gets a second
      // block.
      unused.erase(reusable);
    } else {
      block = new RowBlock(card_, *this);
    }
    block->setRow(row);
    kept.push_back(block);
  }
  for (RowBlock* block : unused) {
    // Deletion waits for the event loop, but the size is measured right after this method, so the
    // block must leave the layout and be hidden now.
    cardLayout_->removeWidget(block);
    block->hide();
    // Later: this may run inside the click of that row's Cancel button.
    block->deleteLater();
  }
  // Taking every kept block out and adding it again gives the layout the order of the rows. With
  // A, B shown and B, C given, B is reused, C is new and A goes.
  for (RowBlock* block : kept) cardLayout_->removeWidget(block);
  for (RowBlock* block : kept) {
    cardLayout_->addWidget(block);
    // A child created under a visible parent starts hidden, and a layout leaves hidden widgets out
    // of its size, so this must come before measuring.
    block->show();
  }
  blocks_ = std::move(kept);
}

// Activating the layouts, the card's first and then the window's, applies pending changes at once;
// otherwise the size hint could still describe the previous rows. The origin depends on the size,
// so the move comes last. The screen is looked up each time, so an update can move the panel to
// the screen the pointer is now on.
void ProgressPanel::sizeAndPlace() {
  cardLayout_->activate();
  layout()->activate();
  const QSize size = sizeHint();
  resize(size);
  move(progressPanelOrigin(progressPanelScreenArea(), size));
}

void ProgressPanel::cancelPressed(const UUID& id) {
  // This runs inside a Qt signal, where an exception must not escape into the event loop, so
  // failures end in the log. An empty handler is skipped.
  try {
    // A copy: the handler may show the panel again, which replaces it.
    if (auto cancel = cancel_) cancel(id);
  } catch (const std::exception& error) {
    Log::app().error("Cancelling an operation from the progress panel failed", error);
  } catch (...) {
    Log::app().error("Cancelling an operation from the progress panel failed");
  }
}

QPoint progressPanelOrigin(const std::optional<QRect>& availableArea, const QSize& size) {
  const QRect area = availableArea.value_or(kFallbackScreenArea);
  // The bottom right corner: the top of a maximised window holds its title,
  // its menu and its close button, which the panel would cover for as long
  // as the work runs.
  const int x = area.x() + area.width() - size.width() - kScreenInset;
  // For a 300 by 80 panel in a 1440 by 900 area at the origin, x is 1124 and y is 804.
  int y = area.y() + area.height() - size.height() - kScreenInset;
  const QRect lane = toastLane(area);
  // A panel that would overlap the toasts moves up until its bottom is 16 above their lane. The
  // bound below then keeps the top inside the area, so a panel too tall to fit runs over at the
  // bottom and its first rows stay visible.
  if (QRect(QPoint(x, y), size).intersects(lane)) y = lane.y() - size.height() - kScreenInset;
  return {x, std::max(y, area.y() + kScreenInset)};
}

std::optional<QRect> progressPanelScreenArea() {
  // No screen is found when the pointer lies outside them all, hence the primary one; with no
  // screen at all the caller falls back to a fixed area.
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  return screen->availableGeometry();
}

// Creates a widget, so the application object must exist first. The panel gets no parent here,
// which leaves its lifetime to the shared pointer alone.
std::shared_ptr<ProgressPresenter> makeApplicationProgressPresenter() {
  return std::make_shared<ProgressPresenter>(MainContextScheduler::shared(), std::make_shared<ProgressPanel>());
}

}  // namespace palvex
