/*
 * Builds the capability sections of the tools page: a framed section per capability, a replacement
 * section that only offers to open a companion, and foldout lists of model files. Constructors lay
 * out the fixed parts; refresh, show and redraw then turn the page's data into a state value,
 * compare it with the one kept from the last drawing, and rebuild widgets when it differs. User
 * actions go out through the page's dependencies and are not drawn directly, so the source,
 * settings or listing must change before the view does. The model lists read their folder again
 * when unfolded, on a rescan, and, for speech models, when an install ends.
 */
#include "SectionViews.hpp"

#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "ToolRowView.hpp"
#include "ToolsWidgets.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/StatusBadge.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"
#include "palvex/pages/tools/DesktopHelpers.hpp"
#include "palvex/pages/tools/widgets/ToolsPage.hpp"
#include "palvex/services/tools/ExternalToolCatalog.hpp"

namespace palvex {

using namespace ToolsWidgets;

namespace {

// The mark before a gain of a capability: the accent tick while the
// capability works, a plain dash while it is off (nothing it adds is there).
// Drawn from the current palette, so it follows the appearance.
class GainMark final : public QWidget {
 public:
  explicit GainMark(QWidget* parent) : QWidget(parent) {
    // The size is fixed at 12 by 12 so both marks take the same room and the text beside them does
    // not shift when the capability changes. Mouse events pass through to the widget beneath.
    setFixedSize(12, 12);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setProperty("gainOn", on_);
  }
  void setOn(bool on) {
    // An unchanged value asks for no repaint, so refresh may call this freely. The gainOn property
    // is kept equal to on_ and makes the state readable from outside the class.
    if (on == on_) return;
    on_ = on;
    setProperty("gainOn", on);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (on_) {
      // The pixmap is requested for the device pixel ratio at paint time, so the tick stays sharp
      // when the window moves to a screen with another scale.
      painter.drawPixmap(0, 0, tintedSymbol("checkmark", PalvexColor::accent(), size(), devicePixelRatioF()));
      return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(PalvexColor::text3(), 1.5, Qt::SolidLine, Qt::RoundCap));
    // The dash leaves 3 pixels free on each side and sits at half height: in the 12 by 12 widget
    // it runs from (3, 6) to (9, 6).
    painter.drawLine(QPointF(3, height() / 2.0), QPointF(width() - 3, height() / 2.0));
  }

 private:
  bool on_ = true;
};

// Swaps the one widget a slot layout holds. The first call passes a null `old`, which delete
// accepts; later the deleted widget drops out of the layout by itself. The caller must store the
// returned pointer as the next `old`, since the previous one is dangling after this.
QWidget* replaceIn(QVBoxLayout* slot, QWidget* old, QWidget* fresh) {
  delete old;
  slot->addWidget(fresh);
  return fresh;
}

// Every style other than accent is drawn as neutral.
StatusBadge* badgeFor(const ToolBadge& badge, QWidget* parent) {
  auto* view = new StatusBadge(
      "", badge.style == ToolBadgeStyle::accent ? StatusBadge::Style::accent : StatusBadge::Style::neutral, parent);
  view->setObjectName(QStringLiteral("tools.capability.badge"));
  view->setText(qText(badge.text));
  return view;
}

// The disclosure a models view opens with, titled with the text of `titleKey`
// and followed by a hidden count badge named `badgeName`; returns the layout
// of its content.
QVBoxLayout* modelsDisclosure(QWidget& view, std::string_view titleKey, const QString& badgeName,
                              Disclosure*& disclosure, QLabel*& badge) {
  auto* column = new QVBoxLayout(&view);
  column->setContentsMargins(0, 4, 0, 0);
  disclosure = new Disclosure(text(titleKey), keyName(titleKey), &view);
  badge = new StatusBadge("", StatusBadge::Style::neutral, disclosure->header());
  badge->setObjectName(badgeName);
  badge->setVisible(false);
  // The header row of a Disclosure holds the toggle at index 0 and a stretch at index 1. Inserting
  // at 1 puts the badge between them, next to the title; appending it would push it to the far
  // right. The cast relies on Disclosure giving its header a QHBoxLayout.
  static_cast<QHBoxLayout*>(disclosure->header()->layout())->insertWidget(1, badge);
  column->addWidget(disclosure);

  auto* content = new QVBoxLayout(disclosure->content());
  // The left margin of 18 indents the content under the title, the same indent the tool list of a
  // capability section uses.
  content->setContentsMargins(18, 4, 0, 0);
  content->setSpacing(8);
  return content;
}

QLabel* pathLine(const FileURL& folder, QWidget* parent) {
  QLabel* path = label(qText(folder.path()), PalvexTypography::caption(), Tone::tertiary, true, parent);
  path->setObjectName(QStringLiteral("tools.models.path"));
  // The path can be selected with the mouse, so a user can copy it without opening the folder.
  path->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return path;
}

}  // namespace

// ---------------------------------------------------------------------------

Disclosure::Disclosure(const QString& title, const QString& name, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  header_ = new QWidget(this);
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  toggle_ = new QToolButton(header_);
  toggle_->setObjectName(name);
  toggle_->setText(title);
  toggle_->setAccessibleName(title);
  toggle_->setCheckable(true);
  toggle_->setAutoRaise(true);
  toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle_->setArrowType(Qt::RightArrow);
  toggle_->setFont(PalvexTypography::secondary());
  row->addWidget(toggle_);
  row->addStretch();
  column->addWidget(header_);
  content_ = new QWidget(this);
  // The content starts hidden to agree with the unchecked toggle and its right arrow. The handler
  // below runs only on a change, so it would not correct a mismatch at the start.
  content_->setVisible(false);
  column->addWidget(content_);
  connect(toggle_, &QToolButton::toggled, this, [this](bool expanded) {
    toggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    content_->setVisible(expanded);
    // The callback comes last, when the arrow and the content already show the new state. It is
    // optional and is looked up at each toggle, so an owner can assign it after construction, as
    // both models views do.
    if (onToggled) onToggled(expanded);
  });
}

bool Disclosure::isExpanded() const { return toggle_->isChecked(); }

// Goes through the toggle, so expanding from code has the same effects as a click, onToggled
// included. Setting the state it already has emits no signal, and so does not trigger another
// reload.
void Disclosure::setExpanded(bool expanded) { toggle_->setChecked(expanded); }

// ---------------------------------------------------------------------------

CapabilitySectionView::CapabilitySectionView(ToolsPage& page, ToolCapability capability,
                                             std::vector<ExternalToolDescriptor> descriptors, QWidget* parent)
    : FormSection(Style::framed, {}, {}, parent),
      page_(page),
      capability_(capability),
      descriptors_(std::move(descriptors)) {
  // The constructor adds the header and status slots empty, only to fix the order from top to
  // bottom: header, gains, status, tools, models. refresh fills them, so the section has no title
  // or status until it has been called once.
  setObjectName(QString::fromStdString(titleKey(capability)));
  headerSlot_ = new QVBoxLayout;
  headerSlot_->setContentsMargins(0, 0, 0, 0);
  FormSection::rows()->addLayout(headerSlot_);

  auto* gains = new QVBoxLayout;
  gains->setSpacing(5);
  gains->setContentsMargins(0, 2, 0, 2);
  for (const std::string& key : gainKeys(capability)) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* mark = new GainMark(this);
    mark->setObjectName(QStringLiteral("tools.capability.gain.mark"));
    // The marks are kept as plain QWidget pointers and cast back to GainMark in refresh, so
    // nothing but a GainMark may be added to gainMarks_.
    gainMarks_.push_back(mark);
    row->addWidget(mark, 0, Qt::AlignTop);
    row->addWidget(label(text(key), PalvexTypography::secondary(), Tone::primary, true, this), 1);
    gains->addLayout(row);
  }
  FormSection::rows()->addLayout(gains);

  statusSlot_ = new QVBoxLayout;
  statusSlot_->setContentsMargins(0, 0, 0, 0);
  FormSection::rows()->addLayout(statusSlot_);

  tools_ = new Disclosure(text("tools.capability.details"),
                          QStringLiteral("tools.capability.details.") + QString::fromLatin1(rawValue(capability).data()),
                          this);
  auto* list = new QVBoxLayout(tools_->content());
  list->setContentsMargins(18, 0, 0, 0);
  list->setSpacing(0);
  for (std::size_t i = 0; i < descriptors_.size(); ++i) {
    // Lines go between rows and not before the first, so three tools get two lines. The loop reads
    // descriptors_ because the constructor's parameter has been moved from by now.
    if (i > 0) {
      auto* line = new QFrame(tools_->content());
      line->setFrameShape(QFrame::HLine);
      line->setFrameShadow(QFrame::Plain);
      line->setForegroundRole(QPalette::Midlight);
      list->addWidget(line);
    }
    auto* row = new ToolRowView(page_, descriptors_[i], tools_->content());
    rows_.push_back(row);
    list->addWidget(row);
  }
  FormSection::rows()->addWidget(tools_);

  // The two models views exist only for their own capability. For the others the pointers stay
  // null, which is why refresh tests speechModels_ before using it.
  if (capability == ToolCapability::speech) {
    speechModels_ = new SpeechModelsView(page_, page_.dependencies().speechModelsFolder, this);
    FormSection::rows()->addWidget(speechModels_);
  }
  if (capability == ToolCapability::upscale) {
    customModels_ = new CustomModelsView(page_, page_.dependencies().customModelsRoot, this);
    FormSection::rows()->addWidget(customModels_);
  }
}

// Computes the state afresh from the source and returns how many pieces were redrawn: the header,
// the status and each changed tool row count as one. A first call on a section whose three rows
// all report a change returns 1 + 1 + 3 = 5. Redraws inside the models views are not in this
// number; they report themselves through the page's countRedraw.
int CapabilitySectionView::refresh() {
  const ToolsSource& source = *page_.dependencies().source;
  int redrawn = 0;
  CapabilityState state = capabilityState(capability_, descriptors_, source);
  const bool office = source.hasLibreOffice();
  if (!hasState_ || state.badge != state_.badge || state.installAllTitle != state_.installAllTitle ||
      state.title != state_.title) {
    state_ = state;
    rebuildHeader();
    ++redrawn;
  }
  if (!hasState_ || state != state_ || office != hasLibreOffice_) {
    for (QWidget* mark : gainMarks_) static_cast<GainMark*>(mark)->setOn(!state.isOff);
    state_ = std::move(state);
    hasLibreOffice_ = office;
    rebuildStatus();
    ++redrawn;
  }
  // Set only after the header and status checks, so that the first call builds both, even if the
  // computed state happens to equal a default one.
  hasState_ = true;
  for (ToolRowView* row : rows_) {
    // The lookup counts on every row having been made from an entry of descriptors_. Removing a
    // descriptor after construction would leave its row with nothing to find.
    const auto found = std::find_if(descriptors_.begin(), descriptors_.end(),
                                    [&](const ExternalToolDescriptor& d) { return d.id == row->tool(); });
    if (row->setState(toolRowState(*found, source, page_.copiedTool()))) ++redrawn;
  }
  if (speechModels_) speechModels_->sourceChanged();
  return redrawn;
}

// Draws from state_, so refresh stores the new state before calling. The whole row is built anew
// because the install button may come or go along with the title and badge.
void CapabilitySectionView::rebuildHeader() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(sectionTitle(qText(state_.title), header));
  row->addWidget(badgeFor(state_.badge, header));
  row->addStretch();
  if (state_.installAllTitle) {
    auto* button = smallButton("", header, QStringLiteral("tools.capability.installAll"));
    button->setText(qText(*state_.installAllTitle));
    button->setAccessibleName(button->text());
    // The handler passes state_ as it stands at the click, not as it was when the button was made.
    connect(button, &QPushButton::clicked, this, [this] { installAll(state_, *page_.dependencies().source); });
    row->addWidget(button);
  }
  header_ = replaceIn(headerSlot_, header_, header);
}

// Reads state_ and hasLibreOffice_, both of which refresh must have stored first. The parts are
// independent of each other: a section can show the installing row, the package note and several
// pickers at once, or end up with an empty widget when none applies.
void CapabilitySectionView::rebuildStatus() {
  auto* status = new QWidget(this);
  auto* column = new QVBoxLayout(status);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  if (state_.isInstalling) {
    auto* row = new QHBoxLayout;
    auto* spinner = new QProgressBar(status);
    // A range of 0 to 0 turns the bar into a busy indicator without a percentage; the progress of
    // a single tool is not shown here.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(60);
    spinner->setMaximumHeight(6);
    row->addWidget(spinner);
    row->addWidget(label(text("tools.status.installing"), PalvexTypography::caption(), Tone::secondary, false));
    row->addStretch();
    column->addLayout(row);
  }
  if (state_.needsPackages) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(label(text("tools.capability.brewNote"), PalvexTypography::caption(), Tone::secondary, true),
                   1);
    QPushButton* guide = smallButton("tools.action.homebrewGuide", status);
    connect(guide, &QPushButton::clicked, this, [this] { page_.showPackageGuide(); });
    row->addWidget(guide);
    column->addLayout(row);
  }
  // The office row belongs to the document capability and is shown whether or not LibreOffice is
  // present. Presence changes the badge, and absence adds the download button.
  if (capability_ == ToolCapability::document) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(badgeFor({L10n::string(hasLibreOffice_ ? "tools.libreOffice.installed" : "tools.libreOffice.missing"),
                             hasLibreOffice_ ? ToolBadgeStyle::accent : ToolBadgeStyle::neutral},
                            status));
    row->addWidget(label(text("tools.libreOffice.note"), PalvexTypography::caption(), Tone::secondary, true), 1);
    if (!hasLibreOffice_) {
      QPushButton* download = smallButton("tools.libreOffice.download", status);
      connect(download, &QPushButton::clicked, this, [this] {
        if (page_.dependencies().openWebPage) page_.dependencies().openWebPage(ToolsDesktop::officeDownloadPage);
      });
      row->addWidget(download);
    }
    column->addLayout(row);
  }
  for (const ToolSlotPicker& picker : state_.pickers) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(label(text("tools.preferred"), PalvexTypography::secondary(), Tone::primary, false));
    const QString slotTitle = text(titleKey(picker.slot));
    row->addWidget(label(slotTitle, PalvexTypography::secondary(), Tone::secondary, false));
    auto* box = new QComboBox(status);
    box->setObjectName(QString::fromStdString(titleKey(picker.slot)));
    box->setAccessibleName(text("tools.preferred") + QLatin1Char(' ') + slotTitle);
    for (const ToolSlotOption& option : picker.options) box->addItem(qText(option.title));
    box->setCurrentIndex(static_cast<int>(picker.selected));
    // The handler gets its own copies because `picker` refers into state_, which a later refresh
    // can replace while the combo box still exists.
    const ToolSlot slot = picker.slot;
    const std::vector<ToolSlotOption> options = picker.options;
    const std::size_t selected = picker.selected;
    connect(box, &QComboBox::activated, this, [this, slot, options, selected](int index) {
      // The activated signal also fires when the user picks the entry already shown, so that index
      // is ignored. With three options and selected at 1, choosing index 1 does nothing, while
      // index 2 stores the choice of options[2] for this slot.
      if (index < 0 || static_cast<std::size_t>(index) >= options.size() || static_cast<std::size_t>(index) == selected)
        return;
      page_.dependencies().source->setPreference(options[static_cast<std::size_t>(index)].choice, slot);
    });
    row->addWidget(box);
    row->addStretch();
    column->addLayout(row);
  }
  status_ = replaceIn(statusSlot_, status_, status);
}

// ---------------------------------------------------------------------------

CompanionTakeoverView::CompanionTakeoverView(std::function<void()> openCompanion, QWidget* parent)
    : FormSection(Style::framed, {}, {}, parent) {
  setObjectName(QStringLiteral("tools.companion"));
  // The section carries the archive capability's title but has no tool rows and keeps no state, so
  // it never needs a refresh. If openCompanion is empty, the button is still shown and a click
  // does nothing.
  FormSection::rows()->addWidget(sectionTitle(text(titleKey(ToolCapability::archive)), this));
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  auto* words = new QVBoxLayout;
  words->setSpacing(4);
  words->addWidget(label(text("companion.bundlet.takeover"), PalvexTypography::bodyStrong(), Tone::primary, true));
  words->addWidget(
      label(text("companion.bundlet.takeover.detail"), PalvexTypography::secondary(), Tone::secondary, true));
  row->addLayout(words, 1);
  QPushButton* open = smallButton("companion.bundlet.open", this);
  connect(open, &QPushButton::clicked, this, [openCompanion = std::move(openCompanion)] {
    if (openCompanion) openCompanion();
  });
  row->addWidget(open, 0, Qt::AlignTop);
  FormSection::rows()->addLayout(row);
}

// ---------------------------------------------------------------------------

void showHelpPopup(QWidget* anchor, std::string_view titleKey, std::string_view bodyKey, QSize size) {
  // The popup is a window of its own that closes on a click outside and then deletes itself, so no
  // caller keeps a pointer to it. Having the anchor as parent also ends it when the anchor is
  // destroyed.
  auto* popup = new QFrame(anchor, Qt::Popup);
  // The length is passed along with the pointer because a string view need not end in a null
  // character.
  popup->setObjectName(QString::fromLatin1(titleKey.data(), static_cast<qsizetype>(titleKey.size())));
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->setFrameShape(QFrame::StyledPanel);
  auto* outer = new QVBoxLayout(popup);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(popup);
  // The content follows the width of the scroll area, and a text taller than `size` scrolls.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(8);
  column->addWidget(sectionTitle(text(titleKey), content));
  QLabel* body = label(text(bodyKey), PalvexTypography::secondary(), Tone::primary, true, content);
  body->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(body);
  column->addStretch();
  scroll->setWidget(content);
  outer->addWidget(scroll);
  popup->resize(size);
  // A popup is placed in screen coordinates, so the anchor's bottom left corner is mapped to
  // global first; the popup opens directly below the button.
  popup->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
  popup->show();
}

// ---------------------------------------------------------------------------

CustomModelsView::CustomModelsView(ToolsPage& page, FileURL root, QWidget* parent)
    : QWidget(parent),
      page_(page),
      root_(std::move(root)),
      listing_([root = root_] { return CustomUpscaleModels::load(root); }) {
  // The loader given to listing_ holds its own copy of the root and does not reach back into this
  // view. That copy is taken from root_ while members are being initialised, so root_ must be
  // declared before listing_.
  setObjectName(QStringLiteral("tools.customModels"));
  auto* content = modelsDisclosure(*this, "tools.customModels.title", QStringLiteral("tools.customModels.count"),
                                   disclosure_, badge_);
  lines_ = new QWidget(disclosure_->content());
  new QVBoxLayout(lines_);
  lines_->layout()->setContentsMargins(0, 0, 0, 0);
  content->addWidget(lines_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  QPushButton* open = smallButton("tools.customModels.openFolder", disclosure_->content());
  connect(open, &QPushButton::clicked, this, [this] {
    if (page_.dependencies().revealFolder) page_.dependencies().revealFolder(root_, {});
  });
  QPushButton* rescan = smallButton("tools.customModels.rescan", disclosure_->content());
  connect(rescan, &QPushButton::clicked, this, [this] { reload(); });
  QPushButton* help = smallButton("customActions.help.open", disclosure_->content());
  connect(help, &QPushButton::clicked, this, [help] {
    showHelpPopup(help, "tools.customModels.help.title", "tools.customModels.help.body", QSize(460, 440));
  });
  copy_ = smallButton("customActions.aiPrompt.copy", disclosure_->content());
  connect(copy_, &QPushButton::clicked, this, [this] { copyPrompt(); });
  for (QPushButton* button : {open, rescan, help, copy_}) buttons->addWidget(button);
  buttons->addStretch();
  content->addLayout(buttons);
  content->addWidget(pathLine(root_, disclosure_->content()));

  listing_.onChange([this] { show(listing_.value()); });
  disclosure_->onToggled = [this](bool expanded) {
    if (expanded) reload();
  };
  // A blank listing is drawn at once so the section has content before anything has been loaded.
  // This must stay last, since show uses the badge and lines_ created above.
  show({});
}

void CustomModelsView::show(const CustomUpscaleModels::Listing& listing) {
  CustomModelsState state = customModelsState(listing);
  // Before the first load this draws regardless of the state, which lets the constructor's blank
  // drawing through. Afterwards an equal state leaves the existing lines alone, so a rescan that
  // finds the same models neither flickers nor counts as a redraw.
  if (listing_.hasLoaded() && state == state_ && lines_->layout()->count() > 0) return;
  state_ = std::move(state);
  page_.countRedraw();
  badge_->setVisible(state_.countBadge.has_value());
  if (state_.countBadge) badge_->setText(qText(*state_.countBadge));

  QLayout* layout = lines_->layout();
  // takeAt hands ownership of the item to the caller, and deleting an item does not delete its
  // widget, so both are deleted here.
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (state_.isEmpty) {
    QLabel* empty = label(text("tools.customModels.empty"), PalvexTypography::caption(), Tone::secondary, false);
    empty->setObjectName(QStringLiteral("tools.customModels.empty"));
    layout->addWidget(empty);
  }
  for (const CustomModelLine& model : state_.models) {
    auto* row = new QWidget(lines_);
    row->setObjectName(QStringLiteral("tools.customModels.model"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* icon = new QLabel(row);
    icon->setPixmap(symbolIcon("cube").pixmap(14, 14));
    icon->setFixedWidth(16);
    line->addWidget(icon);
    line->addWidget(label(qText(model.name), PalvexTypography::body(), Tone::primary, false, row));
    line->addWidget(label(qText(model.caption), PalvexTypography::caption(), Tone::secondary, false, row));
    line->addStretch();
    layout->addWidget(row);
  }
  // Problems come after the models and do not replace them, so one bad entry leaves the usable
  // models listed.
  for (const std::string& problem : state_.problems) {
    auto* row = new QWidget(lines_);
    row->setObjectName(QStringLiteral("tools.customModels.problem"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(symbolIcon("exclamationmark.triangle").pixmap(12, 12));
    line->addWidget(icon, 0, Qt::AlignTop);
    line->addWidget(label(qText(problem), PalvexTypography::caption(), Tone::warning, true, row), 1);
    layout->addWidget(row);
  }
}

// Puts the prompt for this root on the clipboard and confirms on the button itself for two
// seconds. Without a scheduler there is nothing to restore the label, so it keeps the confirmation
// text.
void CustomModelsView::copyPrompt() {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(qText(customModelsPrompt(root_)), QClipboard::Clipboard);
  didCopyPrompt_ = true;
  copy_->setText(text("customActions.aiPrompt.copied"));
  if (!page_.dependencies().scheduler) return;
  copyTimers_.push_back(page_.dependencies().scheduler->schedule(std::chrono::seconds(2), [this] {
    didCopyPrompt_ = false;
    copy_->setText(text("customActions.aiPrompt.copy"));
  }));
}

// ---------------------------------------------------------------------------

SpeechModelsView::SpeechModelsView(ToolsPage& page, FileURL folder, QWidget* parent)
    : QWidget(parent),
      page_(page),
      folder_(std::move(folder)),
      listing_([folder = folder_, load = page.dependencies().loadSpeechModels] {
        // The load function is copied out of the dependencies at construction, so replacing it
        // there later has no effect on this view. Without one the folder simply counts as having
        // no models.
        return load ? load(folder) : std::vector<SpeechModelFile>{};
      }) {
  setObjectName(QStringLiteral("tools.whisperModels"));
  auto* content = modelsDisclosure(*this, "tools.whisperModels.title", QStringLiteral("tools.whisperModels.badge"),
                                   disclosure_, badge_);
  auto* pickerRow = new QHBoxLayout;
  pickerRow->addWidget(label(text("tools.whisperModels.picker"), PalvexTypography::secondary(), Tone::primary,
                             false, disclosure_->content()));
  picker_ = new QComboBox(disclosure_->content());
  picker_->setObjectName(QStringLiteral("tools.whisperModels.picker"));
  picker_->setAccessibleName(text("tools.whisperModels.picker"));
  picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  pickerRow->addWidget(picker_);
  pickerRow->addStretch();
  content->addLayout(pickerRow);
  hint_ = label({}, PalvexTypography::caption(), Tone::secondary, true, disclosure_->content());
  hint_->setObjectName(QStringLiteral("tools.whisperModels.hint"));
  content->addWidget(hint_);
  downloads_ = new QWidget(disclosure_->content());
  downloads_->setObjectName(QStringLiteral("tools.whisperModels.downloads"));
  auto* downloadLines = new QVBoxLayout(downloads_);
  downloadLines->setContentsMargins(0, 0, 0, 0);
  downloadLines->setSpacing(4);
  content->addWidget(downloads_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  QPushButton* open = smallButton("tools.customModels.openFolder", disclosure_->content());
  connect(open, &QPushButton::clicked, this, [this] {
    if (page_.dependencies().revealFolder)
      page_.dependencies().revealFolder(folder_, "Could not create the whisper models folder");
  });
  QPushButton* rescan = smallButton("tools.customModels.rescan", disclosure_->content());
  connect(rescan, &QPushButton::clicked, this, [this] { reload(); });
  QPushButton* help = smallButton("customActions.help.open", disclosure_->content());
  connect(help, &QPushButton::clicked, this, [help] {
    showHelpPopup(help, "tools.whisperModels.help.title", "tools.whisperModels.help.body", QSize(440, 380));
  });
  for (QPushButton* button : {open, rescan, help}) buttons->addWidget(button);
  buttons->addStretch();
  content->addLayout(buttons);
  content->addWidget(pathLine(folder_, disclosure_->content()));

  connect(picker_, &QComboBox::activated, this, [this](int index) {
    // The index is looked up in state_.options, which works because redraw fills the picker from
    // that list in the same order. Calls made while the picker is being refilled are ignored.
    if (filling_ || index < 0 || static_cast<std::size_t>(index) >= state_.options.size()) return;
    // The name is copied before the settings change, because the settings observer calls redraw,
    // which can replace state_ and the options in it.
    const std::string chosen = state_.options[static_cast<std::size_t>(index)].fileName;
    if (page_.dependencies().settings)
      page_.dependencies().settings->update([&](AppSettings& settings) { settings.transcriptionModel = chosen; });
  });
  listing_.onChange([this] { redraw(); });
  if (page_.dependencies().settings)
    settingsObservation_ = page_.dependencies().settings->observe([this](const AppSettings&) { redraw(); });
  disclosure_->onToggled = [this](bool expanded) {
    if (expanded) reload();
  };
  // The first drawing comes after all widgets exist, as redraw touches the picker, the hint, the
  // badge and the download lines.
  redraw();
}

// Combines the listed files, the chosen model in the settings, the known downloads and the running
// install into one state. The listing, the settings and the source each call this on a change, so
// it has to be cheap when nothing differs; the comparison below takes care of that. Without
// settings the choice is empty, and without a naming function a model is shown under its file
// name.
void SpeechModelsView::redraw() {
  const std::string chosen = page_.dependencies().settings ? page_.dependencies().settings->settings().transcriptionModel
                                                          : std::string();
  const auto name = page_.dependencies().speechModelName
                        ? page_.dependencies().speechModelName
                        : std::function<std::string(const std::string&)>([](const std::string& file) { return file; });
  const ToolsSource::Activity activity = page_.dependencies().source->activity(ExternalToolID::whisper);
  std::optional<SpeechModelInstall> downloading;
  // The activity tells that an install runs and how far it is, but the file name comes from
  // downloading_, which the download button set. Progress not yet known counts as 0.
  if (activity.kind() == ToolsSource::Activity::Kind::installing)
    downloading = SpeechModelInstall{downloading_.value_or(""), activity.progress().value_or(0)};
  SpeechModelsState state = speechModelsState(
      listing_.value(), chosen, name, ExternalToolCatalog::descriptor(ExternalToolID::whisper).payloads, downloading);
  // hasState_ forces the first drawing even when the computed state equals a default one.
  if (hasState_ && state == state_) return;
  state_ = std::move(state);
  hasState_ = true;
  page_.countRedraw();
  filling_ = true;
  picker_->clear();
  for (const SpeechModelOption& option : state_.options) picker_->addItem(qText(option.title));
  picker_->setCurrentIndex(static_cast<int>(state_.selected));
  filling_ = false;
  hint_->setText(qText(state_.hint));
  badge_->setVisible(state_.badge.has_value());
  if (state_.badge) badge_->setText(qText(*state_.badge));

  QLayout* lines = downloads_->layout();
  while (QLayoutItem* item = lines->takeAt(0)) {
    delete item->widget();
    delete item->layout();
    delete item;
  }
  for (const SpeechModelDownload& download : state_.downloads) {
    auto* line = new QWidget(downloads_);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label(qText(download.title), PalvexTypography::caption(), Tone::secondary, false, line));
    // A line with progress is the one being downloaded and gets a bar with a cancel button; the
    // others get a download button, disabled when canDownload is false.
    if (download.progress) {
      auto* bar = new QProgressBar(line);
      bar->setObjectName(QStringLiteral("tools.progress"));
      bar->setRange(0, 1000);
      // The fraction is scaled to the range of 0 to 1000 for finer steps than whole percent, and
      // the rest is cut off: 0.4567 gives 456.
      bar->setValue(static_cast<int>(*download.progress * 1000));
      bar->setTextVisible(false);
      bar->setFixedSize(120, 6);
      row->addWidget(bar);
      QPushButton* cancel = smallButton("tools.action.cancel", line);
      connect(cancel, &QPushButton::clicked, this,
              [this] { page_.dependencies().source->cancelInstall(ExternalToolID::whisper); });
      row->addWidget(cancel);
    } else {
      QPushButton* get = smallButton("tools.payload.download", line);
      get->setAccessibleName(text("tools.payload.download") + QStringLiteral(" ") + qText(download.title));
      get->setEnabled(download.canDownload);
      connect(get, &QPushButton::clicked, this, [this, name = download.fileName] {
        // The name is stored before the install starts, so that a redraw caused by the start
        // already knows which line is being downloaded.
        downloading_ = name;
        page_.dependencies().source->installPayload(ExternalToolID::whisper, name);
      });
      row->addWidget(get);
    }
    row->addStretch();
    lines->addWidget(line);
  }
  // With no downloads the container is hidden, so it takes no space above the buttons.
  downloads_->setVisible(!state_.downloads.empty());
}

void SpeechModelsView::sourceChanged() {
  // A model download that has just ended has put a file in the folder.
  const bool busy =
      page_.dependencies().source->activity(ExternalToolID::whisper).kind() == ToolsSource::Activity::Kind::installing;
  // Reacts to the change from busy to idle, not to being idle: the sequence busy, busy, idle
  // reloads once, at the third call. A cancelled or failed install ends the same way and also
  // reloads. Clearing downloading_ keeps the old name from being attached to a later install.
  if (wasBusy_ && !busy) {
    downloading_.reset();
    reload();
  }
  // Stored only after the comparison above, which needs the value from the previous call. The
  // redraw that follows runs on every source change, since progress moves while busy stays the
  // same.
  wasBusy_ = busy;
  redraw();
}

}  // namespace palvex
