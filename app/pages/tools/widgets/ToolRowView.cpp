/*
 * Turns a state snapshot into a column of widgets and routes clicks back out. State comes in
 * through setState(), which stores it before rebuild() throws away the old content widget and
 * builds a new one from it, with addHeader() filling the top line. Clicks never edit the snapshot:
 * they call the source or the page, and the row changes when a later setState() brings a different
 * state. Handlers capture the values they need, because the snapshot and the widgets are replaced
 * together.
 */
#include "ToolRowView.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ToolsWidgets.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/ElidingLabel.hpp"
#include "palvex/feedback/widgets/StatusBadge.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"
#include "palvex/pages/tools/widgets/ToolsPage.hpp"

namespace palvex {

using namespace ToolsWidgets;

namespace {

// Maps a menu entry to its text key. addHeader() uses the same key untranslated as the action's
// object name, so changing a key here renames the action too. A value outside the enum falls
// through to the final return.
const char* menuKey(ToolMenuItem item) {
  switch (item) {
    case ToolMenuItem::install:
      return "tools.action.install";
    case ToolMenuItem::installWithHomebrew:
      return "tools.action.installBrew";
    case ToolMenuItem::copyCommand:
      return "tools.action.copyBrew";
    case ToolMenuItem::choose:
      return "tools.action.choose";
    case ToolMenuItem::clearCustom:
      return "tools.action.clearCustom";
    case ToolMenuItem::remove:
      return "tools.action.remove";
    case ToolMenuItem::website:
      return "tools.action.website";
  }
  return "";
}

}  // namespace

// The outer layout is created once and lives as long as the row; rebuild() only swaps the single
// content widget inside it. The page is held by reference, so it must outlive the row.
ToolRowView::ToolRowView(ToolsPage& page, ExternalToolDescriptor descriptor, QWidget* parent)
    : QWidget(parent), page_(page), descriptor_(std::move(descriptor)) {
  setObjectName(QStringLiteral("tools.row.") + QString::fromLatin1(rawValue(descriptor_.id).data()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 6, 0, 6);
}

bool ToolRowView::setState(const ToolRowState& state) {
  // hasState_ makes the first call draw even when the given state equals a default-constructed
  // one; without it such a row would stay blank.
  if (hasState_ && state == state_) return false;
  state_ = state;
  hasState_ = true;
  rebuild();
  return true;
}

void ToolRowView::rebuild() {
  // Deleting the old content takes its buttons, menu and connections with it and removes it from
  // the outer layout. On the first call content_ is null, which delete accepts.
  delete content_;
  content_ = new QWidget(this);
  layout()->addWidget(content_);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  addHeader(*column);

  column->addWidget(label(qText(state_.usedBy), PalvexTypography::caption(), Tone::secondary, true));

  // The line is elided in the middle, so a long path keeps both its start and its file name. The
  // tooltip carries the path from the state, escaped because Qt would otherwise read markup-like
  // characters in it as rich text.
  if (state_.sourceLine) {
    auto* source = new ElidingLabel(qText(*state_.sourceLine), content_, Qt::ElideMiddle);
    source->setObjectName(QStringLiteral("tools.sourceLine"));
    source->setFont(PalvexTypography::caption());
    source->setToolTip(qText(state_.path).toHtmlEscaped());
    source->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(source);
  }
  for (const ToolPayloadLine& payload : state_.payloads) {
    auto* line = new QHBoxLayout;
    line->addWidget(label(qText(payload.text), PalvexTypography::caption(), Tone::secondary, true), 1);
    if (payload.canDownload) {
      QPushButton* download = smallButton("tools.payload.download", content_);
      // The name is copied for the handler: payload refers into state_, whose list is replaced by
      // the next setState() before the old button is deleted.
      const std::string name = payload.name;
      connect(download, &QPushButton::clicked, this,
              [this, name] { page_.dependencies().source->installPayload(descriptor_.id, name); });
      line->addWidget(download);
    }
    column->addLayout(line);
  }
  // Both command texts, here and in the runtime line below, can be selected with the mouse so that
  // they can be copied by hand.
  if (state_.packageCommand) {
    QLabel* command = label(qText(*state_.packageCommand), PalvexTypography::mono(), Tone::secondary, false);
    command->setObjectName(QStringLiteral("tools.packageCommand"));
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(command);
  }
  if (state_.runtimeCommand) {
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(label(text("tools.runtime.needs"), PalvexTypography::caption(), Tone::secondary, false));
    QLabel* command = label(qText(*state_.runtimeCommand), PalvexTypography::mono(), Tone::secondary, false);
    command->setObjectName(QStringLiteral("tools.runtime.command"));
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(command);
    line->addStretch();
    column->addLayout(line);
  }
  if (state_.progressLine == ToolProgressLine::spinner) {
    auto* line = new QHBoxLayout;
    auto* spinner = new QProgressBar(content_);
    // A range of 0 to 0 puts QProgressBar into its busy mode, used here because this kind of
    // progress has no fraction to show.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(80);
    spinner->setMaximumHeight(6);
    spinner->setTextVisible(false);
    line->addWidget(spinner);
    line->addWidget(label(text("tools.status.installingBrew"), PalvexTypography::caption(), Tone::secondary, false));
    line->addStretch();
    column->addLayout(line);
  } else if (state_.progressLine == ToolProgressLine::bar) {
    auto* bar = new QProgressBar(content_);
    bar->setObjectName(QStringLiteral("tools.progress"));
    bar->setRange(0, 1000);
    // The fraction becomes thousandths for a smoother bar: 0.425 gives 425. The cast cuts off the
    // rest, so 0.9996 gives 999 and the bar is full only at 1.0.
    bar->setValue(static_cast<int>(state_.progress * 1000));
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    column->addWidget(bar);
  }
  if (state_.failure) {
    auto* line = new QHBoxLayout;
    QLabel* failure = label(qText(*state_.failure), PalvexTypography::caption(), Tone::danger, true);
    failure->setObjectName(QStringLiteral("tools.failure"));
    line->addWidget(failure, 1);
    QPushButton* ok = smallButton("common.ok", content_);
    ok->setFlat(true);
    // OK does not hide the line itself. It tells the source to drop the failure, and the line goes
    // once a state without one arrives.
    connect(ok, &QPushButton::clicked, this, [this] { page_.dependencies().source->dismissFailure(descriptor_.id); });
    line->addWidget(ok);
    column->addLayout(line);
  }
  if (state_.isCopied) {
    QLabel* copied = label(text("tools.copied"), PalvexTypography::caption(), Tone::secondary, false);
    copied->setObjectName(QStringLiteral("tools.copied"));
    column->addWidget(copied);
  }
}

// Builds the name, the badge and the actions on one line. Every path out must add the header
// layout to the column, or its widgets would not be placed in the row.
void ToolRowView::addHeader(QVBoxLayout& column) {
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  QLabel* name = label(qText(state_.name), PalvexTypography::bodyStrong(), Tone::primary, false);
  header->addWidget(name);
  auto* badge = new StatusBadge(
      "", state_.badge.style == ToolBadgeStyle::accent ? StatusBadge::Style::accent : StatusBadge::Style::neutral,
      content_);
  badge->setObjectName(QStringLiteral("tools.badge"));
  // The badge text arrives ready-made in the state, so it is set here instead of being passed to
  // the constructor as a text key.
  badge->setText(qText(state_.badge.text));
  header->addWidget(badge);
  header->addStretch();

  // While an install runs, Cancel replaces both the primary button and the menu, so no second
  // action can be started from this row.
  if (state_.isInstalling) {
    QPushButton* cancel = smallButton("tools.action.cancel", content_);
    connect(cancel, &QPushButton::clicked, this, [this] { page_.dependencies().source->cancelInstall(descriptor_.id); });
    header->addWidget(cancel);
    column.addLayout(header);
    return;
  }
  // A null key means the state offers no primary action; the button is then left out and only the
  // menu follows.
  const char* primaryKey = nullptr;
  switch (state_.primary) {
    case ToolPrimaryAction::install:
      primaryKey = "tools.action.install";
      break;
    case ToolPrimaryAction::installWithHomebrew:
      primaryKey = "tools.action.installBrew";
      break;
    case ToolPrimaryAction::showGuide:
      primaryKey = "tools.action.homebrewGuide";
      break;
    case ToolPrimaryAction::none:
      break;
  }
  if (primaryKey) {
    QPushButton* primary = smallButton(primaryKey, content_, QStringLiteral("tools.primary"));
    // The handler keeps the action the button was labelled with, so a click does what the label
    // says and does not depend on what state_ holds by then.
    const ToolPrimaryAction action = state_.primary;
    connect(primary, &QPushButton::clicked, this, [this, action] {
      switch (action) {
        case ToolPrimaryAction::install:
          page_.dependencies().source->install(descriptor_.id);
          break;
        case ToolPrimaryAction::installWithHomebrew:
          page_.dependencies().source->installWithHomebrew(descriptor_.id);
          break;
        case ToolPrimaryAction::showGuide:
          page_.showPackageGuide();
          break;
        case ToolPrimaryAction::none:
          break;
      }
    });
    header->addWidget(primary);
  }

  auto* more = new QToolButton(content_);
  more->setObjectName(QStringLiteral("tools.menu"));
  more->setIcon(symbolIcon("ellipsis.circle"));
  more->setAutoRaise(true);
  // InstantPopup opens the menu on a press, as the button has no action of its own. The style
  // sheet then hides the arrow Qt would draw for the attached menu.
  more->setPopupMode(QToolButton::InstantPopup);
  more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
  // The button shows only an icon, so the tool's name is given to screen readers here.
  more->setAccessibleName(qText(descriptor_.name));
  more->setToolTip(QString::fromStdString(L10n::format("tools.action.more %@", descriptor_.name)).toHtmlEscaped());
  auto* menu = new QMenu(more);
  for (ToolMenuItem item : state_.menu) {
    // The website entry is set apart from the entries that act on the tool: install, choose,
    // website is drawn as install, choose, a line, website.
    if (item == ToolMenuItem::website) menu->addSeparator();
    QAction* action = menu->addAction(text(menuKey(item)));
    action->setObjectName(QString::fromLatin1(menuKey(item)));
    connect(action, &QAction::triggered, this, [this, item] { runMenuItem(item); });
  }
  more->setMenu(menu);
  header->addWidget(more);
  column.addLayout(header);
}

void ToolRowView::runMenuItem(ToolMenuItem item) {
  ToolsSource& source = *page_.dependencies().source;
  switch (item) {
    case ToolMenuItem::install:
      source.install(descriptor_.id);
      break;
    case ToolMenuItem::installWithHomebrew:
      source.installWithHomebrew(descriptor_.id);
      break;
    case ToolMenuItem::copyCommand:
      // Copying goes through the page, not the source, since the page owns the clipboard step and
      // remembers which tool shows the copied note. A tool without an apt command copies nothing.
      if (auto command = descriptor_.aptCommand()) page_.copyCommand(descriptor_.id, *command);
      break;
    case ToolMenuItem::choose:
      chooseExecutable();
      break;
    case ToolMenuItem::clearCustom:
      // An empty path is how a custom choice is cleared, which matters for the cancel case in
      // chooseExecutable().
      source.setCustomPath(std::nullopt, descriptor_.id);
      break;
    case ToolMenuItem::remove:
      source.uninstall(descriptor_.id);
      break;
    case ToolMenuItem::website:
      if (page_.dependencies().openWebPage) page_.dependencies().openWebPage(descriptor_.website);
      break;
  }
}

void ToolRowView::chooseExecutable() {
  // The chooser is an optional dependency; without one the menu entry does nothing.
  if (!page_.dependencies().chooseExecutable) return;
  // The row may be rebuilt or gone when the chooser answers; the source and
  // the identifier are all the answer needs.
  std::weak_ptr<ToolsSource> source = page_.dependencies().source;
  const ExternalToolID tool = descriptor_.id;
  page_.dependencies().chooseExecutable(window(), [source, tool](std::optional<FileURL> chosen) {
    // Cancelling must stop here: passing the empty value on would clear the custom path the user
    // already has.
    if (!chosen) return;
    // The weak pointer does not keep the source alive while the dialog is open. If the source is
    // gone by then, the answer is dropped.
    if (auto live = source.lock()) live->setCustomPath(std::move(chosen), tool);
  });
}

}  // namespace palvex
