/*
 * Builds the page's sections once and afterwards keeps them in step with the tool source and the
 * optional companions object. Changes from either go through scheduleUpdate(), which gathers them
 * into one updateNow(); that call sets visibility and lets each section redraw what differs.
 * Showing the page resets its transient notes, reloads the model folders and starts a refresh,
 * after which polling begins; hiding it ends the polling. The counter showing_ tells a late
 * refresh answer whether it still belongs to the current showing.
 */
#include "palvex/pages/tools/widgets/ToolsPage.hpp"

#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "SectionViews.hpp"
#include "ToolRowView.hpp"
#include "ToolsWidgets.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/FormSection.hpp"
#include "palvex/feedback/widgets/StatusBadge.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"
#include "palvex/pages/tools/CapabilityState.hpp"
#include "palvex/pages/tools/DesktopHelpers.hpp"
#include "palvex/services/tools/ExternalToolCatalog.hpp"

namespace palvex {

using namespace ToolsWidgets;

namespace {

// Changes that arrive within one frame are drawn together.
constexpr int kFrameMs = 16;

}  // namespace

// Returns a chooser that does not block: it opens the dialog and returns, and the answer comes
// later through the callback. A cancelled dialog or an empty selection answers with no value, so
// the caller hears back in those cases too.
ToolsPage::ExecutableChooser ToolsPage::defaultChooser() {
  return [](QWidget* parent, std::function<void(std::optional<FileURL>)> done) {
    auto* dialog = new QFileDialog(parent, text("tools.choose.title"), QStringLiteral("/usr/local/bin"));
    // The dialog deletes itself after closing, so nobody has to keep the pointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Hidden and system entries are listed as well, so a tool inside a dot folder can be picked.
    dialog->setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
      const QStringList files = dialog->selectedFiles();
      if (result != QDialog::Accepted || files.isEmpty()) return done(std::nullopt);
      // The path is turned into the bytes the file system uses, and the explicit size carries them
      // over as they are.
      const QByteArray path = QFile::encodeName(files.front());
      done(FileURL::fromPath(std::string(path.constData(), static_cast<std::size_t>(path.size()))));
    });
    dialog->open();
  };
}

// Everything updateNow() touches, namely the refresh button, the sections, the takeover view and
// the Homebrew widgets, must exist before the observers are registered and the first update runs
// at the end.
ToolsPage::ToolsPage(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), dependencies_(std::move(dependencies)) {
  setObjectName(QStringLiteral("tools.page"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);

  auto* toolbar = new QHBoxLayout;
  toolbar->setContentsMargins(20, 12, 20, 0);
  toolbar->addWidget(sectionTitle(text("sidebar.tools"), this));
  toolbar->addStretch();
  refresh_ = makeButton("tools.action.refresh", ButtonStyle::tool, this);
  refresh_->setIcon(symbolIcon("arrow.clockwise"));
  connect(refresh_, &QPushButton::clicked, this, [this] { dependencies_.source->refresh(); });
  QPushButton* commands = makeButton("tools.action.homebrewGuide", ButtonStyle::tool, this);
  connect(commands, &QPushButton::clicked, this, [this] { showPackageGuide(); });
  toolbar->addWidget(commands);
  toolbar->addWidget(refresh_);
  outer->addLayout(toolbar);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 12, 20, 20);
  column->setSpacing(14);

  auto* intro = new FormSection(FormSection::Style::framed, {}, {}, content);
  intro->rows()->addWidget(label(text("tools.intro"), PalvexTypography::body(), Tone::secondary, true, intro));
  column->addWidget(intro);
  column->addWidget(label(text("tools.footer"), PalvexTypography::caption(), Tone::secondary, true, content));

  for (auto& [capability, descriptors] : ExternalToolCatalog::capabilities()) {
    auto* section = new CapabilitySectionView(*this, capability, descriptors, content);
    sections_.push_back(section);
    column->addWidget(section);
    // The takeover view sits directly below the archive section, so when updateNow() swaps their
    // visibility one appears in the other's place. It starts hidden.
    if (capability == ToolCapability::archive) {
      takeover_ = new CompanionTakeoverView(
          [companions = dependencies_.companions] {
            if (companions) companions->openBundlet();
          },
          content);
      takeover_->setVisible(false);
      column->addWidget(takeover_);
    }
  }

  // Homebrew is rare on Linux: its section shows only where a "brew" is.
  auto* homebrew = new FormSection(FormSection::Style::framed, {}, {}, content);
  homebrew_ = homebrew;
  homebrew->setObjectName(QStringLiteral("tools.homebrew"));
  homebrewRow_ = new QWidget(homebrew);
  // The layout installs itself on the row widget. updateHomebrew() relies on it being a
  // QHBoxLayout when it casts.
  new QHBoxLayout(homebrewRow_);
  homebrewRow_->layout()->setContentsMargins(0, 4, 0, 4);
  homebrew->rows()->addWidget(homebrewRow_);
  column->addWidget(homebrew);
  homebrewFooter_ = label(text("tools.homebrew.footer"), PalvexTypography::caption(), Tone::secondary, true, content);
  column->addWidget(homebrewFooter_);
  column->addStretch();
  scroll->setWidget(content);
  outer->addWidget(scroll);

  // The source is required, while companions may be null; in that case archives are never treated
  // as handed off.
  sourceObservation_ = dependencies_.source->observe([this] { scheduleUpdate(); });
  if (dependencies_.companions)
    companionObservation_ = dependencies_.companions->observe([this](const CompanionSnapshot&) { scheduleUpdate(); });
  // Draws the first state directly, since the observers only report later changes.
  updateNow();
}

ToolsPage::~ToolsPage() = default;

// Returns the first view found, or null when no section has one, so callers must check.
// speechModels() works the same way.
CustomModelsView* ToolsPage::customModels() const {
  for (CapabilitySectionView* section : sections_)
    if (section->customModels()) return section->customModels();
  return nullptr;
}

SpeechModelsView* ToolsPage::speechModels() const {
  for (CapabilitySectionView* section : sections_)
    if (section->speechModels()) return section->speechModels();
  return nullptr;
}

void ToolsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A repeated show event without a hide between them must not close the lists again or start
  // another refresh.
  if (watching_) return;
  watching_ = true;
  // Each show and each hide takes a new number. Show gives 1, hide 2, show again 3: a refresh
  // begun in the first showing compares 1 with 3 and starts no polling.
  const std::uint64_t showing = ++showing_;
  // Every showing starts with the tool lists closed and no copied note.
  copiedTool_.reset();
  for (CapabilitySectionView* section : sections_) section->toolList()->setExpanded(false);
  // Draws at once from what the source knows now, so the page is not waiting for the folder reads
  // and the refresh started below.
  updateNow();
  if (auto* models = customModels()) models->reload();
  if (auto* models = speechModels()) models->reload();
  // The store outlives the page, and a refresh can end after the page is gone.
  dependencies_.source->refresh([page = QPointer<ToolsPage>(this), showing] {
    // Only the showing that asked starts polling, and only while it lasts.
    if (!page || showing != page->showing_ || !page->watching_) return;
    // The returned handle is kept in watch_, and hideEvent() resets it to end the polling.
    page->watch_ = page->dependencies_.source->watchForChanges(page->dependencies_.pollInterval);
  });
}

void ToolsPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  watching_ = false;
  ++showing_;
  watch_.reset();
}

void ToolsPage::scheduleUpdate() {
  // Without a scheduler each change is drawn immediately, inside the call that reported it.
  if (!dependencies_.scheduler) return updateNow();
  // Later changes join the update already waiting. Three changes at 0, 5 and 12 ms lead to one
  // redraw, due 16 ms after the first.
  if (updatePending_) return;
  updatePending_ = true;
  pendingUpdate_ = dependencies_.scheduler->schedule(std::chrono::milliseconds(kFrameMs), [this] {
    // The flag is cleared before drawing, so a change reported during the update can schedule
    // another one instead of being lost.
    updatePending_ = false;
    updateNow();
  });
}

void ToolsPage::updateNow() {
  refresh_->setEnabled(!dependencies_.source->isRefreshing());
  const bool handedOff = dependencies_.companions && dependencies_.companions->isArchiveHandedOff();
  for (CapabilitySectionView* section : sections_) {
    if (section->capability() == ToolCapability::archive) {
      section->setVisible(!handedOff);
      // takeover_ is set here, because the constructor creates it whenever it adds an archive
      // section.
      takeover_->setVisible(handedOff);
    }
    // A hidden archive section is refreshed as well, so it is current when it comes back. The sum
    // counts redrawn parts, not updates.
    redraws_ += section->refresh();
  }
  updateHomebrew();
}

void ToolsPage::updateHomebrew() {
  const auto brew = dependencies_.source->homebrew();
  const std::optional<std::string> path = brew ? std::optional(brew->path()) : std::nullopt;
  // Before the first draw shownHomebrew_ is empty, which looks the same as "no brew found".
  // homebrewShown_ tells them apart; without it the section would not be hidden at the start on a
  // machine without brew.
  if (homebrewShown_ && path == shownHomebrew_) return;
  homebrewShown_ = true;
  shownHomebrew_ = path;
  ++redraws_;
  homebrew_->setVisible(path.has_value());
  homebrewFooter_->setVisible(path.has_value());
  QLayout* row = homebrewRow_->layout();
  // Empties the row until takeAt() returns null. Layout items do not own their widgets, so both
  // are deleted; for the stretch the widget is null, which delete accepts.
  while (QLayoutItem* item = row->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  auto* line = static_cast<QHBoxLayout*>(row);
  line->setSpacing(8);
  line->addWidget(label(text("tools.homebrew.header"), PalvexTypography::bodyStrong(), Tone::primary, false,
                        homebrewRow_));
  auto* badge = new StatusBadge(path ? "tools.homebrew.installed" : "tools.homebrew.missing",
                                path ? StatusBadge::Style::accent : StatusBadge::Style::neutral, homebrewRow_);
  badge->setObjectName(QStringLiteral("tools.homebrew.badge"));
  line->addWidget(badge);
  if (path) line->addWidget(label(qText(*path), PalvexTypography::caption(), Tone::tertiary, false));
  line->addStretch();
}

void ToolsPage::copyCommand(ExternalToolID tool, const std::string& command) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(qText(command));
  // Only one tool is remembered, so copying for a second tool moves the note to that row. The note
  // lasts until then or until the next showing.
  copiedTool_ = tool;
  updateNow();
}

void ToolsPage::showPackageGuide() {
  // One guide at a time: a second request brings the open one to the front.
  if (guide_) {
    guide_->raise();
    guide_->activateWindow();
    return;
  }
  auto* sheet = new QDialog(this);
  guide_ = sheet;
  sheet->setObjectName(QStringLiteral("tools.homebrew.guide"));
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setWindowTitle(text("tools.homebrew.guide.title"));
  // The sheet deletes itself on closing, so the pointer is cleared with it and the next request
  // builds a new sheet.
  connect(sheet, &QObject::destroyed, this, [this] { guide_ = nullptr; });

  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(14);
  QLabel* title = label(text("tools.homebrew.guide.title"), PalvexTypography::sheetTitle(), Tone::primary, false);
  column->addWidget(title);
  column->addWidget(label(text("tools.homebrew.guide.body"), PalvexTypography::body(), Tone::primary, true));

  // The command is worked out once, when the sheet opens, and the copy button keeps that same
  // value. With nothing to install, a plain sentence takes its place and copying is disabled.
  const std::optional<std::string> command = packageGuideCommand(*dependencies_.source);
  QLabel* line = label(command ? qText(*command) : text("tools.homebrew.guide.nothing"),
                       command ? PalvexTypography::mono() : PalvexTypography::caption(), Tone::primary, true);
  line->setObjectName(QStringLiteral("tools.homebrew.guide.command"));
  line->setTextInteractionFlags(Qt::TextSelectableByMouse);
  line->setContentsMargins(10, 10, 10, 10);
  line->setAutoFillBackground(true);
  line->setBackgroundRole(QPalette::Base);
  line->setForegroundRole(QPalette::Text);
  column->addWidget(line);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  QPushButton* copy = makeButton("tools.homebrew.guide.copy", ButtonStyle::tool, sheet);
  copy->setEnabled(command.has_value());
  // Buttons in a dialog can otherwise become the default when focused; turning this off on the
  // side buttons leaves Enter to OK.
  copy->setAutoDefault(false);
  QLabel* copied = label(text("tools.homebrew.guide.copied"), PalvexTypography::caption(), Tone::secondary, false);
  copied->setObjectName(QStringLiteral("tools.homebrew.guide.copied"));
  // Hidden explicitly, so opening the sheet does not show the note along with the other widgets.
  // It stays visible after the first copy.
  copied->setVisible(false);
  connect(copy, &QPushButton::clicked, sheet, [command, copied] {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(qText(command.value_or("")));
    copied->setVisible(true);
  });
  QPushButton* terminal = makeButton("tools.homebrew.guide.openTerminal", ButtonStyle::tool, sheet);
  terminal->setAutoDefault(false);
  connect(terminal, &QPushButton::clicked, sheet, [this] {
    // The terminal and web page openers are optional, and their buttons do nothing when none was
    // supplied.
    if (dependencies_.openTerminal) dependencies_.openTerminal();
  });
  QPushButton* site = makeButton("tools.homebrew.guide.site", ButtonStyle::tool, sheet);
  site->setAutoDefault(false);
  connect(site, &QPushButton::clicked, sheet, [this] {
    if (dependencies_.openWebPage) dependencies_.openWebPage(ToolsDesktop::packageSearchPage);
  });
  QPushButton* ok = makeButton("common.ok", ButtonStyle::primary, sheet);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, sheet, [this, sheet] {
    sheet->accept();
    // Whatever the user installed meanwhile shows at once.
    dependencies_.source->refresh();
  });
  // The copied note is a label, hence the list of plain widgets; it follows the three buttons, so
  // revealing it does not push them aside.
  for (QWidget* button : std::initializer_list<QWidget*>{copy, terminal, site, copied}) buttons->addWidget(button);
  buttons->addStretch();
  buttons->addWidget(ok);
  column->addLayout(buttons);
  sheet->setFixedWidth(520);
  sheet->open();
  ok->setFocus();
}

}  // namespace palvex
