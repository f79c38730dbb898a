/*
 * Fetches a list of apps on a worker thread and shows it as a scrolling column of clickable rows,
 * or as a line of text while loading, on failure, when no server is configured or when the list is
 * empty. The constructor builds the fixed frame, then showState() fills it from state_ and load()
 * starts the thread. The worker posts its results back to the main context: first the list to
 * finish(), which rebuilds the rows, then the decoded icons to setIcon(). Two things guard those
 * late calls: attempt_ drops results of an earlier load, and the cell behind self_ tells them when
 * the page is gone. The order of icons_ must match that of apps_, because icons are delivered by
 * index.
 */
#include "palvex/pages/products/widgets/ProductsPage.hpp"

#include <QBuffer>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/ElidingLabel.hpp"
#include "palvex/feedback/widgets/StatusChip.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/pages/products/FeaturedAppsResponse.hpp"
#include "palvex/platform/MainContext.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

constexpr int kIconSize = 40;
constexpr qreal kIconRadius = 10;
const QColor kInstalledColour(52, 199, 89);

QString outside(const std::string& value) { return QString::fromStdString(lossyUTF8(value)); }

// A label draws in the role that goes with its background: WindowText on a plain window,
// ButtonText inside a push button, as in the rows. Setting both lets one helper serve either
// place. The palette is changed as a copy, so its other roles stay as they were.
void textAndButtonColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::ButtonText, colour);
  widget->setPalette(palette);
}

QLabel* secondaryLabel(const QString& value, QWidget* parent) {
  auto* label = new QLabel(value, parent);
  // Plain text, so that markup characters in the value are shown and not interpreted.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  textAndButtonColour(label, PalvexColor::text2());
  return label;
}

}  // namespace

// The entry's icon in a rounded square; until an image is there, the square
// filled faintly with the text colour of the palette in use.
class FeaturedIconView final : public QWidget {
 public:
  explicit FeaturedIconView(QWidget* parent) : QWidget(parent) { setFixedSize(kIconSize, kIconSize); }
  // A null image brings the placeholder back, since paintEvent() and hasImage() both test
  // isNull().
  void setImage(const QImage& image) {
    image_ = image;
    update();
  }
  bool hasImage() const { return !image_.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, kIconSize, kIconSize), kIconRadius, kIconRadius);
    // The clip must be set before the image is drawn, as it is what cuts the square image to round
    // corners.
    painter.setClipPath(path);
    if (!image_.isNull()) {
      // The image is stretched to the square without keeping its proportions: an 80 by 40 image is
      // squeezed to 40 by 40.
      painter.drawImage(QRectF(0, 0, kIconSize, kIconSize), image_);
      return;
    }
    // Read from the palette at each paint instead of being stored, so a changed palette shows with
    // the next repaint.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.06f);
    painter.fillPath(path, fill);
  }

 private:
  QImage image_;
};

namespace {

// Outside text cut to at most `lines` lines of the given width, the last one
// elided. Plain text.
class LinesLabel final : public QLabel {
 public:
  // The text is not set here: the lines depend on the width, so the label stays empty until its
  // first resize. The Ignored policy lets the layout give it any width, so a long text cannot
  // widen the row.
  LinesLabel(const QString& text, int lines, QWidget* parent) : QLabel(parent), full_(text), lines_(lines) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  // Asks for no width, only for the height of the lines now shown: two lines at a line spacing of
  // 15 give 30.
  QSize sizeHint() const override { return {0, fontMetrics().lineSpacing() * shownLines_}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    relayout();
  }

 private:
  // Breaks the text into lines with QTextLayout, takes up to lines_ of them and sets them on the
  // label joined by line feeds. The breaks are thus fixed for this width and font, and
  // resizeEvent() has to compute them anew.
  void relayout() {
    // The width can be zero before the layout has run, so at least one pixel is used for breaking
    // and eliding.
    const int width = std::max(1, contentsRect().width());
    const QFontMetrics metrics(font());
    QTextLayout layout(singleLineText(full_), font());
    layout.beginLayout();
    QStringList shown;
    // textStart() and textLength() count in the text held by the layout, so the slices are cut
    // from that and not from full_.
    const QString flat = layout.text();
    for (int line = 0; line < lines_; ++line) {
      QTextLine textLine = layout.createLine();
      // The text is used up, so a short one takes fewer than lines_ lines.
      if (!textLine.isValid()) break;
      textLine.setLineWidth(width);
      const bool last = line == lines_ - 1;
      const int start = textLine.textStart();
      // When the last allowed line does not reach the end, all the remaining text is elided to the
      // width, not just this line's share. With 100 characters and lines of 40, the second starts
      // at 40 and ends at 80, before 100, so the 60 characters from 40 on are elided. Other lines
      // are taken as broken, without the space at the break.
      if (last && start + textLine.textLength() < flat.size()) {
        shown << metrics.elidedText(flat.mid(start), Qt::ElideRight, width);
      } else {
        shown << flat.mid(start, textLine.textLength()).trimmed();
      }
    }
    layout.endLayout();
    const int count = static_cast<int>(std::max<qsizetype>(1, shown.size()));
    const QString joined = shown.join(QLatin1Char('\n'));
    if (joined != text()) setText(joined);
    // The layout is told only when the number of lines changes. The new height causes another
    // resize, which at an unchanged width gives the same count and ends there; telling it each
    // time could go on for ever.
    if (count != shownLines_) {
      shownLines_ = count;
      updateGeometry();
    }
  }

  QString full_;
  int lines_;
  int shownLines_ = 1;
};

}  // namespace

// chinese_ reads the member dependencies_, because the parameter has been moved from by then;
// dependencies_ must therefore be declared before it. self_ is a shared cell holding the page's
// address, which callbacks reach through a weak pointer.
ProductsPage::ProductsPage(Dependencies dependencies, QWidget* parent)
    : QWidget(parent),
      dependencies_(std::move(dependencies)),
      chinese_(FeaturedApp::prefersChinese(dependencies_.languages)),
      self_(std::make_shared<ProductsPage*>(this)) {
  // A caller's own openLink is kept. With the default filled in, the click handler can call it
  // without testing for an empty function.
  if (!dependencies_.openLink) {
    dependencies_.openLink = [](const std::string& url) {
      QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    };
  }
  setObjectName(QStringLiteral("productsPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(8);
  auto* title = new QLabel(text("sidebar.products"), this);
  title->setFont(PalvexTypography::sheetTitle());
  auto* header = new QLabel(text("products.section"), this);
  header->setFont(PalvexTypography::captionStrong());
  textAndButtonColour(header, PalvexColor::text2());

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("products.list"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::StyledPanel);
  auto* body = new QWidget(scroll);
  body->setBackgroundRole(QPalette::Base);
  body->setAutoFillBackground(true);
  section_ = new QVBoxLayout(body);
  section_->setContentsMargins(12, 8, 12, 8);
  section_->setSpacing(4);
  // The stretch takes the spare height below the content. showState() inserts at position 0, above
  // it, so few rows stay at the top.
  section_->addStretch(1);
  scroll->setWidget(body);

  auto* footer = secondaryLabel(text("products.subtitle"), this);
  footer->setFont(PalvexTypography::caption());
  layout->addWidget(title);
  layout->addWidget(header);
  layout->addWidget(scroll, 1);
  layout->addWidget(footer);

  showState();
  load();
}

// The cell is cleared before the join, so a callback already posted finds a null page instead of a
// destroyed one. Assigning an empty jthread requests a stop and waits for the thread to end.
ProductsPage::~ProductsPage() {
  *self_ = nullptr;
  // Stops the fetch; the client ends at once and the thread is joined here.
  worker_ = {};
}

// False for a row out of range, and for one whose icon is still the placeholder. Outside the
// loaded state icons_ is empty, so the answer is false for any row.
bool ProductsPage::hasIcon(int row) const {
  return row >= 0 && row < static_cast<int>(icons_.size()) && icons_[static_cast<std::size_t>(row)]->hasImage();
}

QList<QPushButton*> ProductsPage::rows() const {
  QList<QPushButton*> found;
  if (!content_) return found;
  for (auto* button : content_->findChildren<QPushButton*>(QStringLiteral("products.row"))) found.push_back(button);
  return found;
}

void ProductsPage::retry() {
  state_ = State::loading;
  showState();
  load();
}

void ProductsPage::load() {
  // Raised before the old fetch is stopped, so whatever that one has posted carries an older
  // number. If attempt 1 is running, a retry makes this 2 and a late finish(1, ...) returns at
  // once.
  const std::uint64_t attempt = ++attempt_;
  // Assigning the new thread directly would also stop and join the old one, but only after the new
  // one had started, so two fetches would overlap. This call blocks until the old thread has
  // ended.
  worker_ = {};  // a running fetch is stopped and joined first
  std::weak_ptr<ProductsPage*> page = self_;
  // The thread gets its own copy of the loader and a weak pointer to the cell, not `this`, so it
  // touches no member of the page.
  worker_ = std::jthread([loader = dependencies_.loader, page, attempt](std::stop_token stop) {
    std::optional<std::vector<FeaturedApp>> apps;
    bool notConfigured = false;
    try {
      // A missing loader takes the same path as a server that is not configured.
      if (!loader) throw FeaturedAppsError(FeaturedAppsError::Kind::notConfigured);
      apps = loader->load(stop);
    } catch (const FeaturedAppsError& error) {
      // No server in this build is no failure: a retry could never succeed.
      notConfigured = error.kind() == FeaturedAppsError::Kind::notConfigured;
      if (!notConfigured) Log::app().error("featured apps failed to load", error);
    } catch (const std::exception& error) {
      Log::app().error("featured apps failed to load", error);
    }
    // A stopped load posts nothing, so cancelling does not show up as a failure.
    if (stop.stop_requested()) return;
    // The list is copied into the callback because the loop below still reads it. This is posted
    // ahead of the icons, since finish() creates the rows they go into.
    postToMainContext([page, attempt, apps, notConfigured] {
      if (auto self = page.lock(); self && *self) (*self)->finish(attempt, apps, notConfigured);
    });
    if (!apps) return;
    // The icons, one after the other, each handed to the page as it comes.
    for (std::size_t index = 0; index < apps->size(); ++index) {
      const auto& icon = (*apps)[index].icon;
      // Entries without an icon are passed over but still counted, so index stays equal to the row
      // number.
      if (!icon || stop.stop_requested()) continue;
      std::optional<QImage> image;
      // A failed icon is logged and leaves its placeholder, and the loop goes on with the next.
      // Cancellation ends the thread instead.
      try {
        if (const auto data = loader->iconData(*icon, stop)) image = decodeIcon(*data);
      } catch (const CancellationError&) {
        return;
      } catch (const std::exception& error) {
        Log::app().error("A featured app's icon could not be loaded", error);
      }
      if (!image || stop.stop_requested()) continue;
      postToMainContext([page, attempt, index, image = std::move(*image)] {
        if (auto self = page.lock(); self && *self) (*self)->setIcon(attempt, static_cast<int>(index), image);
      });
    }
  });
}

// Runs on the worker thread, which is why it yields a QImage: unlike QPixmap, that may be used
// outside the GUI thread. Returns nothing for data that cannot be decoded or is too large; a side
// of exactly maximumIconSide is accepted.
std::optional<QImage> ProductsPage::decodeIcon(const std::string& data) {
  QByteArray bytes(data.data(), static_cast<qsizetype>(data.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The size comes from the header; nothing larger is decoded.
  const QSize size = reader.size();
  // An image whose header gives no size is refused as well, as its size could not be judged before
  // decoding.
  if (!size.isValid() || size.width() > maximumIconSide || size.height() > maximumIconSide) return std::nullopt;
  QImage image;
  if (!reader.read(&image) || image.isNull()) return std::nullopt;
  // Checked again on the result, because the decoded size need not be the one the header
  // announced.
  if (image.width() > maximumIconSide || image.height() > maximumIconSide) return std::nullopt;
  return image;
}

// A list that arrived counts as loaded even when it is empty; showState() then shows the
// "products.empty" line.
void ProductsPage::finish(std::uint64_t attempt, std::optional<std::vector<FeaturedApp>> apps, bool notConfigured) {
  if (attempt != attempt_) return;
  if (apps) {
    apps_ = std::move(*apps);
    state_ = State::loaded;
  } else if (notConfigured) {
    state_ = State::notConfigured;
  } else {
    state_ = State::failed;
  }
  showState();
}

void ProductsPage::setIcon(std::uint64_t attempt, int index, const QImage& image) {
  if (attempt != attempt_ || index < 0 || index >= static_cast<int>(icons_.size())) return;
  icons_[static_cast<std::size_t>(index)]->setImage(image);
}

void ProductsPage::showState() {
  if (content_) {
    section_->removeWidget(content_);
    delete content_;
    content_ = nullptr;
  }
  // These pointers belonged to children of content_ and were deleted with it, so they must be
  // dropped before makeRow() adds new ones.
  icons_.clear();
  content_ = new QWidget(section_->parentWidget());
  auto* layout = new QVBoxLayout(content_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  switch (state_) {
    case State::loading: {
      auto* label = secondaryLabel(text("products.loading"), content_);
      label->setObjectName(QStringLiteral("products.loading"));
      layout->addWidget(label);
      break;
    }
    case State::notConfigured: {
      auto* label = secondaryLabel(text("products.notConfigured"), content_);
      label->setObjectName(QStringLiteral("products.notConfigured"));
      layout->addWidget(label);
      break;
    }
    case State::failed: {
      auto* row = new QHBoxLayout;
      auto* label = secondaryLabel(text("products.failed"), content_);
      label->setObjectName(QStringLiteral("products.failed"));
      // A single "&" in a button text marks a shortcut key and is not drawn, so it is doubled:
      // "Wait & retry" becomes "Wait && retry" and reads as intended. The accessible name takes
      // the text undoubled.
      auto* retry = new QPushButton(text("products.retry").replace('&', QStringLiteral("&&")), content_);
      retry->setObjectName(QStringLiteral("products.retry"));
      retry->setAccessibleName(text("products.retry"));
      // Written with `this->` because the local button named retry hides the method.
      connect(retry, &QPushButton::clicked, this, [this] { this->retry(); });
      row->addWidget(label, 1);
      row->addWidget(retry);
      layout->addLayout(row);
      break;
    }
    case State::loaded:
      if (apps_.empty()) {
        auto* label = secondaryLabel(text("products.empty"), content_);
        label->setObjectName(QStringLiteral("products.empty"));
        layout->addWidget(label);
      }
      for (std::size_t index = 0; index < apps_.size(); ++index) {
        layout->addWidget(makeRow(apps_[index], static_cast<int>(index)));
      }
      break;
  }
  section_->insertWidget(0, content_);
}

// Must be called in the order of apps_: each call appends its icon view to icons_, and that
// position is the index setIcon() uses.
QWidget* ProductsPage::makeRow(const FeaturedApp& app, int) {
  auto* button = new QPushButton(content_);
  button->setObjectName(QStringLiteral("products.row"));
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  const QString name = singleLineText(outside(app.name(chinese_)));
  button->setAccessibleName(name);
  auto* layout = new QHBoxLayout(button);
  layout->setContentsMargins(4, 6, 4, 6);
  layout->setSpacing(12);

  auto* icon = new FeaturedIconView(button);
  icon->setObjectName(QStringLiteral("products.row.icon"));
  icons_.push_back(icon);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* titleLine = new QHBoxLayout;
  titleLine->setSpacing(6);
  auto* title = new ElidingLabel(name, button);
  title->setObjectName(QStringLiteral("products.row.name"));
  QFont strong = PalvexTypography::body();
  strong.setWeight(QFont::Medium);
  title->setFont(strong);
  // Between one and five stars are drawn whatever the list says: 0 gives one, 9 gives five.
  auto* stars = new QLabel(QString(static_cast<int>(std::clamp<std::int64_t>(app.stars, 1, 5)), QChar(0x2605)), button);
  stars->setObjectName(QStringLiteral("products.row.stars"));
  stars->setFont(PalvexTypography::caption());
  textAndButtonColour(stars, PalvexColor::accent());
  titleLine->addWidget(title);
  titleLine->addWidget(stars);
  titleLine->addStretch(1);
  auto* intro = new LinesLabel(outside(app.intro(chinese_)), 2, button);
  intro->setObjectName(QStringLiteral("products.row.intro"));
  intro->setFont(PalvexTypography::caption());
  textAndButtonColour(intro, PalvexColor::text2());
  texts->addLayout(titleLine);
  texts->addWidget(intro);

  layout->addWidget(icon);
  layout->addLayout(texts, 1);
  const auto companion = app.companion();
  // Asked once while the row is built, so the chip changes only when showState() builds the rows
  // again. Without a companion or a locator the row gets the arrow.
  const bool installed =
      companion && dependencies_.locator && dependencies_.locator->installedURL(*companion).has_value();
  if (installed) {
    auto* chip = new StatusChip(text("products.installed"), kInstalledColour, StatusChip::Prominence::regular, button);
    chip->setObjectName(QStringLiteral("products.installed"));
    layout->addWidget(chip);
  } else {
    auto* arrow = new QLabel(QString(QChar(0x2197)), button);
    arrow->setObjectName(QStringLiteral("products.row.arrow"));
    textAndButtonColour(arrow, PalvexColor::text2());
    layout->addWidget(arrow);
  }
  // Lets clicks on the icon and the texts reach the button beneath. It must come after the last
  // child has been added, as it covers just those that exist now.
  for (auto* child : button->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
  // A push button sizes itself by its own text and icon, both unset here, not by the layout inside
  // it. The minimum of 40 + 16 = 56 leaves room for the icon and the margins of 6 above and below.
  button->setMinimumHeight(kIconSize + 16);

  // Captured by value, so the handler does not depend on apps_, which a later load replaces.
  // Without a homepage a click does nothing.
  const auto homepage = app.homepage(chinese_);
  connect(button, &QPushButton::clicked, this, [this, homepage] {
    // Only web addresses reach the browser (the list keeps no other kind).
    if (homepage && safeWebURL(*homepage)) dependencies_.openLink(*homepage);
  });
  return button;
}

}  // namespace palvex
