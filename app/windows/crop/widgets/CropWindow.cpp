/*
 * Builds the crop window and carries its decision back to the waiting prompt. prepareCropWindow()
 * turns the picture into a raster and returns an opener that shares it; openCropWindow() then
 * builds the dialog, puts the content in it and binds it to the prompt. Inside, one CropModel
 * holds selection and zoom: canvas drags, the slider and Select All edit it, and its change
 * callback runs refresh(), which updates readout, slider and canvas. Crop and Save As write a
 * shared answer and then accept the dialog; a dialog that ends otherwise leaves the answer empty.
 */
#include "palvex/windows/crop/widgets/CropWindow.hpp"

#include <cmath>

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/HostedContent.hpp"
#include "palvex/feedback/widgets/PromptPanel.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/support/Text.hpp"
#include "palvex/windows/crop/CropModel.hpp"

namespace palvex {

namespace {

QRectF qRect(const CropRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// The picture at the current zoom with the selection drawn over it; pointer
// drags edit the model.
class CropCanvas final : public QWidget {
 public:
  // The model is held by reference. It belongs to CropContent, whose members are destroyed before
  // its child widgets, so the canvas must not touch the model or the image bytes while it is being
  // destroyed.
  explicit CropCanvas(CropModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("crop.canvas"));
    setAccessibleName(text("crop.title"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    const CropRaster& raster = *model_.image();
    if (raster.width > 0 && raster.height > 0) {
      // A view of the window's own bytes; nothing is copied here. Opaque
      // rows are read as RGBX, which scales without a converted copy of the
      // whole picture first.
      source_ = QImage(raster.rgba.data(), raster.width, raster.height, raster.stride,
                       raster.opaque ? QImage::Format_RGBX8888 : QImage::Format_RGBA8888);
    }
    resizeToModel();
  }

  // A size of 524.87 x 420 points, from 1001 x 801 pixels, gives 525 x 420. An empty picture still
  // gets 1 x 1.
  void resizeToModel() {
    const CropSize size = model_.displaySize();
    // Rounded, not raised: 420.00000000000006 points is 420.
    setFixedSize(std::max(1, static_cast<int>(std::lround(size.width))),
                 std::max(1, static_cast<int>(std::lround(size.height))));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSize shown = size();
    if (!source_.isNull()) {
      // The raster doesn't change, so the size alone tells whether the scaled copy is stale; a
      // selection drag repaints without scaling.
      if (cached_.size() != shown) cached_ = scaledImage(shown);
      painter.drawPixmap(0, 0, cached_);
    }
    const QRectF selection = qRect(model_.viewRect());
    QPainterPath dimming;
    // With odd-even filling the selection, covered by both rectangles, stays clear and the rest is
    // dimmed. Winding would darken both.
    dimming.setFillRule(Qt::OddEvenFill);
    dimming.addRect(QRectF(QPointF(0, 0), QSizeF(shown)));
    dimming.addRect(selection);
    painter.fillPath(dimming, QColor(0, 0, 0, static_cast<int>(0.45 * 255)));
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selection);
    painter.setPen(QPen(PalvexColor::accent(), 1.5));
    painter.setBrush(Qt::white);
    for (CropHandle handle : allCropHandles) {
      const CropPoint at = handlePosition(handle, model_.viewRect());
      painter.drawEllipse(QPointF(at.x, at.y), 5, 5);
    }
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    start_ = event->position();
    // What the drag does is settled here, at the press. Applying it with no movement shows a new
    // selection at once, at its minimum size.
    drag_ = model_.drag({start_.x(), start_.y()});
    model_.apply(*drag_, {0, 0});
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!drag_) return;
    // Measured from the press and not from the last event, so rounding doesn't add up and moving
    // back restores the selection.
    const QPointF moved = event->position() - start_;
    model_.apply(*drag_, {moved.x(), moved.y()});
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) drag_.reset();
  }

 private:
  // From the largest copy made so far when it is at least as large, so that
  // zooming out never rescales the whole picture again.
  QPixmap scaledImage(const QSize& shown) {
    const QImage& from =
        (!base_.isNull() && base_.width() >= shown.width() && base_.height() >= shown.height()) ? base_ : source_;
    // shown is already the rounded size. Keeping the aspect ratio could come out a pixel short of
    // it, and paintEvent() would then find the cache stale on each repaint.
    QImage scaled = from.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Only a copy made from the picture itself becomes the base, so blur doesn't build up from
    // copy to copy. For 4000 x 3000, zoom 4 stores 2240 x 1680, and going back to zoom 1 scales
    // that down to 560 x 420.
    if (&from == &source_ && (base_.isNull() || scaled.width() > base_.width())) base_ = scaled;
    return QPixmap::fromImage(scaled);
  }

  CropModel& model_;
  QImage source_;
  QImage base_;
  QPixmap cached_;
  QPointF start_;
  // Set from a left press to its release; moves without it are ignored.
  std::optional<CropDrag> drag_;
};

// Returns as soon as the dialog is open; the answer comes later through chosen, with the file or
// with none.
void chooseWithFileDialog(QWidget* parent, const CropSaveRequest& request, CropWindowDependencies::Chosen chosen) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(QStringLiteral("crop.saveDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setDirectory(QFile::decodeName(QByteArray::fromStdString(request.directory.path())));
  dialog->setMimeTypeFilters({QString::fromStdString(request.mimeType)});
  dialog->setDefaultSuffix(QString::fromStdString(request.defaultSuffix));
  // A bare name, taken within the directory set above, so this comes after setDirectory().
  dialog->selectFile(QFile::decodeName(QByteArray::fromStdString(request.suggestedName)));
  // An accepted dialog sends fileSelected and then finished. Both slots share one callback and the
  // first to run empties it, so finished reports none only when no file was chosen.
  auto once = std::make_shared<CropWindowDependencies::Chosen>(std::move(chosen));
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [once](const QString& file) {
    // The file name as bytes, exactly as the file system takes it.
    auto url = FileURL::fromPath(QFile::encodeName(file).toStdString());
    if (auto done = std::exchange(*once, nullptr)) done(url);
  });
  QObject::connect(dialog, &QDialog::finished, dialog, [once](int) {
    if (auto done = std::exchange(*once, nullptr)) done(std::nullopt);
  });
  dialog->open();
}

class CropContent final : public QWidget {
 public:
  // The 640 of the scroll area and a margin of 20 on each side.
  static constexpr int kWidth = 680;

  // The fixed width, and as high as the content needs at that width (a long
  // name or text never widens the window).
  QSize sizeHint() const override {
    // The wrapped hint makes the height depend on the width, which the plain size hint wouldn't
    // take into account.
    const int height =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth) : layout()->totalSizeHint().height();
    return {kWidth, height};
  }

  CropContent(std::unique_ptr<CropModel> model, QDialog* panel) : model_(std::move(model)) {
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("crop.scroll"));
    // The picture at zoom 1 (at most 640 x 420) and its padding fit without
    // scrolling.
    scroll_->setFixedSize(640, 436);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* holder = new QWidget();
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(8, 8, 8, 8);
    // The holder follows the canvas's fixed size, so a resizeToModel() also changes what the
    // scroll area can scroll.
    holderLayout->setSizeConstraint(QLayout::SetFixedSize);
    canvas_ = new CropCanvas(*model_, holder);
    holderLayout->addWidget(canvas_);
    // The control background of whatever palette the window is drawn with.
    scroll_->setBackgroundRole(QPalette::Base);
    holder->setBackgroundRole(QPalette::Base);
    scroll_->setWidget(holder);
    layout->addWidget(scroll_);

    auto* zoomRow = new QHBoxLayout();
    zoomRow->setSpacing(12);
    auto* zoomLabel = new QLabel(text("crop.zoom"), this);
    colour(zoomLabel, PalvexColor::text2());
    zoom_ = new QSlider(Qt::Horizontal, this);
    zoom_->setObjectName(QStringLiteral("crop.zoom"));
    zoom_->setAccessibleName(text("crop.zoom"));
    zoom_->setRange(100, 400);  // hundredths: as good as continuous
    zoom_->setFixedWidth(140);
    zoomLabel->setBuddy(zoom_);
    connect(zoom_, &QSlider::valueChanged, this, [this](int value) { model_->setZoom(value / 100.0); });
    QPushButton* selectAll = makeButton("crop.selectAll", ButtonStyle::tool, this);
    // Push buttons in a dialog are auto-default, and one with the focus would take Return away
    // from the overwrite button.
    selectAll->setAutoDefault(false);
    connect(selectAll, &QPushButton::clicked, this, [this] { model_->selectAll(); });
    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("crop.size"));
    readout_->setFont(PalvexTypography::mono());
    readout_->setTextFormat(Qt::PlainText);
    colour(readout_, PalvexColor::text2());
    zoomRow->addWidget(zoomLabel);
    zoomRow->addWidget(zoom_);
    zoomRow->addWidget(selectAll);
    zoomRow->addStretch(1);
    zoomRow->addWidget(readout_);
    layout->addLayout(zoomRow);

    auto* hint = new QLabel(text("crop.hint"), this);
    hint->setFont(PalvexTypography::caption());
    hint->setWordWrap(true);
    colour(hint, PalvexColor::text3());
    layout->addWidget(hint);

    auto* buttons = new QHBoxLayout();
    QPushButton* cancel = makeButton("common.cancel", ButtonStyle::tool, this);
    cancel->setAutoDefault(false);
    saveAs_ = makeButton("crop.saveAs", ButtonStyle::tool, this);
    saveAs_->setAutoDefault(false);
    overwrite_ = makeButton("crop.overwrite", ButtonStyle::primary, this);
    overwrite_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(saveAs_);
    buttons->addWidget(overwrite_);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, panel, &QDialog::reject);

    // This comes last, as refresh() uses the readout, the slider and the canvas. The model reports
    // changes only, so the first state is shown by the direct call.
    model_->setOnChange([this] { refresh(); });
    refresh();
  }

  CropModel& model() { return *model_; }
  CropCanvas* canvas() const { return canvas_; }
  QPushButton* saveAsButton() const { return saveAs_; }
  QPushButton* overwriteButton() const { return overwrite_; }
  QSlider* zoomSlider() const { return zoom_; }

 private:
  void refresh() {
    const CropRect selection = standardized(model_->selection());
    readout_->setText(QStringLiteral("%1 × %2 px")
                          .arg(static_cast<long long>(selection.width))
                          .arg(static_cast<long long>(selection.height)));
    // Without this, setValue() could call setZoom() from inside the model's own change callback.
    const QSignalBlocker blocker(zoom_);
    // Rounded, as 1.15 * 100 is 114.99999999999999 and would be cut to 114.
    zoom_->setValue(static_cast<int>(std::lround(model_->zoom() * 100)));
    canvas_->resizeToModel();
    // A moved selection can leave the canvas size as it was, so the repaint has to be asked for.
    canvas_->update();
  }

  std::unique_ptr<CropModel> model_;
  QScrollArea* scroll_ = nullptr;
  CropCanvas* canvas_ = nullptr;
  QSlider* zoom_ = nullptr;
  QLabel* readout_ = nullptr;
  QPushButton* saveAs_ = nullptr;
  QPushButton* overwrite_ = nullptr;
};

}  // namespace

CropWindowOpener prepareCropWindow(const FileURL& url, const Picture& picture, CropWindowDependencies dependencies) {
  // The raster has its own pixels, so the caller may drop the picture while the window is open.
  // The opener and the model share this one raster.
  auto image = std::make_shared<const CropRaster>(CropRaster::from(picture));
  return [url, image, dependencies = std::move(dependencies)](const auto& prompt) {
    openCropWindow(prompt, url, image, dependencies);
  };
}

QDialog* openCropWindow(const std::shared_ptr<PendingPrompt<CropDecision>>& prompt, const FileURL& url,
                        std::shared_ptr<const CropRaster> image, CropWindowDependencies dependencies) {
  if (!dependencies.chooseSaveFile) dependencies.chooseSaveFile = chooseWithFileDialog;
  const QString title = text("crop.title") + QStringLiteral(" · ") +
                        QString::fromStdString(singleLineDisplayText(url.lastPathComponent(), 80));
  QDialog* panel = HostedContent::makePromptPanel(title);
  panel->setObjectName(QStringLiteral("crop.window"));
  auto* content = new CropContent(std::make_unique<CropModel>(url, std::move(image)), panel);
  // Empty until a button fills it, so Escape, Cancel and the close box give no decision. It has to
  // be filled before accept(), which ends the dialog.
  auto answer = std::make_shared<std::optional<CropDecision>>();
  QObject::connect(content->overwriteButton(), &QPushButton::clicked, content, [panel, content, answer] {
    *answer = CropDecision::overwrite(content->model().fileRect());
    panel->accept();
  });
  QObject::connect(content->saveAsButton(), &QPushButton::clicked, content,
                   [panel = QPointer<QDialog>(panel), content = QPointer<CropContent>(content), answer,
                    choose = dependencies.chooseSaveFile, url] {
                     // The chooser may answer long after the click. The QPointers turn null if the
                     // window was deleted meanwhile, and isVisible() catches one that is closed
                     // but still there. The rectangle is read when the file arrives, not at the
                     // click.
                     choose(panel, CropSaveRequest::forSource(url),
                            [panel, content, answer](std::optional<FileURL> file) {
                              // Cancelled, or the window went meanwhile: nothing changes.
                              if (!file || !panel || !content || !panel->isVisible()) return;
                              *answer = CropDecision::savingAs(content->model().fileRect(), *file);
                              panel->accept();
                            });
                   });
  HostedContent::install(content, *panel);
  bindPromptPanel<CropDecision>(prompt, panel, [answer] { return *answer; });
  showPromptPanel(*panel);
  // The arrow keys zoom right away; a slider doesn't take Return, so that still reaches the
  // default button.
  content->zoomSlider()->setFocus(Qt::OtherFocusReason);
  return panel;
}

}  // namespace palvex
