/*
 * Builds a popup for one action, whose parameter kind picks the body: an OpenAppsPanel, the
 * display choice for custom actions, or check boxes for a multiple choice with an optional default
 * behaviour. Clicks are written to the view model, and refresh() reads the state back into the
 * widgets with filling_ set, so that this is not taken for input. The constructor runs a builder
 * before refresh(), which goes by the widgets that exist. The OpenAppsPanel body skips both, as
 * that panel follows its store by itself.
 */
#include "palvex/pages/menueditor/widgets/QuickOptionsPopover.hpp"

#include <variant>

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "MenuTexts.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/pages/menueditor/MenuEditorRows.hpp"
#include "palvex/pages/menueditor/MenuEditorViewModel.hpp"
#include "palvex/stores/OpenAppStore.hpp"

namespace palvex {

namespace {

QLabel* caption(std::string_view key, QWidget* parent) {
  auto* label = new QLabel(text(key), parent);
  label->setFont(PalvexTypography::caption());
  label->setWordWrap(true);
  return label;
}

}  // namespace

// The view model is kept by reference and must outlive the popup; the definition is the popup's
// own copy.
QuickOptionsPopover::QuickOptionsPopover(MenuEditorViewModel& viewModel, ActionDefinition definition,
                                         OpenAppsPanel::DesktopFileChooser chooser, QWidget* parent)
    : QFrame(parent, Qt::Popup), viewModel_(viewModel), definition_(std::move(definition)) {
  setObjectName(QStringLiteral("menuEditor.quickOptions"));
  setFrameShape(QFrame::StyledPanel);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);

  const auto* quick = definition_.parameterKind.quickSpec();
  if (quick != nullptr) {
    if (const auto* apps = std::get_if<QuickOpenApps>(quick)) {
      // The panel's window() is this popup, so its chooser is parented to the window underneath.
      outer->addWidget(new OpenAppsPanel(actionTitle(definition_), apps->query,
                                         viewModel_.environment().openApps(), std::move(chooser), this));
      return;
    }
  }
  auto* content = new QWidget(this);
  content->setFixedWidth(216);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(10);
  auto* title = new QLabel(content);
  title->setTextFormat(Qt::PlainText);
  title->setFont(PalvexTypography::bodyStrong());
  // 188 is the room left in the column: the fixed width of 216 less the margins of 14 on both
  // sides. A longer title ends in an ellipsis, and its tool tip below shows it in full.
  title->setText(QFontMetrics(title->font())
                     .elidedText(QString::fromStdString(actionTitle(definition_)).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                 Qt::ElideRight, 188));
  title->setToolTip(QString::fromStdString(actionTitle(definition_)).toHtmlEscaped());
  layout->addWidget(title);
  outer->addWidget(content);
  if (quick != nullptr && std::holds_alternative<QuickCustomActions>(*quick)) {
    buildCustomActions(content);
  } else {
    buildOptions(content);
  }
  refresh();
}

// Leaves the popup with just its title when the action has no multiple choice.
void QuickOptionsPopover::buildOptions(QWidget* content) {
  const auto* quick = definition_.parameterKind.quickSpec();
  const auto* choice = quick != nullptr ? std::get_if<QuickMultiChoice>(quick) : nullptr;
  if (choice == nullptr) return;
  // The cast holds because the constructor gave `content` a QVBoxLayout.
  auto* layout = static_cast<QVBoxLayout*>(content->layout());
  auto* list = new QVBoxLayout;
  list->setSpacing(4);
  list->addWidget(caption("menuEditor.popover.includedOptions", content));
  for (const auto& option : choice->options) {
    auto* box = new QCheckBox(buttonText(text(option.titleKey)), content);
    box->setObjectName(QString::fromStdString(option.titleKey));
    box->setAccessibleName(text(option.titleKey));
    list->addWidget(box);
    // Kept in the order the options are offered; refresh() and the fixed behaviour below take the
    // first enabled one from it.
    options_.emplace_back(option.id, box);
    // setChecked() in refresh() fires this as well, and without the test would write the view
    // model's own state back to it.
    connect(box, &QCheckBox::toggled, this, [this, id = option.id](bool checked) {
      if (!filling_) viewModel_.setOption(id, checked, definition_);
    });
  }
  layout->addLayout(list);
  // behavior_ stays null from here, which tells refresh() to skip the behaviour section.
  if (!choice->rememberable) return;

  behavior_ = new QWidget(content);
  auto* section = new QVBoxLayout(behavior_);
  section->setContentsMargins(0, 0, 0, 0);
  section->setSpacing(4);
  section->addWidget(caption("menuEditor.popover.defaultBehavior", behavior_));
  auto* group = new QButtonGroup(behavior_);
  auto radio = [&](std::string_view key) {
    auto* button = new QRadioButton(text(key), behavior_);
    button->setObjectName(keyName(key));
    button->setAccessibleName(text(key));
    group->addButton(button);
    section->addWidget(button);
    return button;
  };
  ask_ = radio("menuEditor.behavior.ask");
  remember_ = radio("menuEditor.behavior.remember");
  // The key has a "%@" that refresh() fills with the title of the first enabled option.
  fixed_ = radio("menuEditor.behavior.fixed %@");
  layout->addWidget(behavior_);
  connect(group, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
    if (filling_) return;
    if (button == ask_) {
      viewModel_.setBehavior(QuickBehavior::askEveryTime(), definition_);
    } else if (button == remember_) {
      viewModel_.setBehavior(QuickBehavior::rememberLast(), definition_);
    } else {
      // Fixes the behaviour on the first enabled option in the offered order: with a, b, c offered
      // and b and c enabled, that is b. With none enabled nothing is stored.
      const auto enabled = viewModel_.enabledOptionIDs(definition_);
      for (const auto& [id, box] : options_) {
        if (enabled.contains(id)) {
          viewModel_.setBehavior(QuickBehavior::fixed(id), definition_);
          break;
        }
      }
    }
  });
}

// Offers two exclusive ways to show custom actions, in a submenu or inline; the view model keeps
// them as one flag.
void QuickOptionsPopover::buildCustomActions(QWidget* content) {
  auto* layout = static_cast<QVBoxLayout*>(content->layout());
  auto* choice = new QVBoxLayout;
  choice->setSpacing(4);
  choice->addWidget(caption("menuEditor.popover.customActionsDisplay", content));
  auto* group = new QButtonGroup(content);
  submenu_ = new QRadioButton(text("menuEditor.customActions.display.submenu"), content);
  submenu_->setObjectName(QStringLiteral("menuEditor.customActions.display.submenu"));
  submenu_->setAccessibleName(text("menuEditor.customActions.display.submenu"));
  inline_ = new QRadioButton(text("menuEditor.customActions.display.inline"), content);
  inline_->setObjectName(QStringLiteral("menuEditor.customActions.display.inline"));
  inline_->setAccessibleName(text("menuEditor.customActions.display.inline"));
  group->addButton(submenu_);
  group->addButton(inline_);
  choice->addWidget(submenu_);
  choice->addWidget(inline_);
  layout->addLayout(choice);
  layout->addWidget(caption("menuEditor.popover.customActionsHint", content));
  connect(group, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
    if (!filling_) viewModel_.setCustomActionsInline(button == inline_, definition_);
  });
}

// Reads everything afresh from the view model, so it can be run again after any change there. A
// popup without one of the sections skips that part.
void QuickOptionsPopover::refresh() {
  filling_ = true;
  if (submenu_ != nullptr) {
    const bool isInline = viewModel_.isCustomActionsInline(definition_);
    inline_->setChecked(isInline);
    submenu_->setChecked(!isInline);
  }
  const auto enabled = viewModel_.enabledOptionIDs(definition_);
  // Points into options_, which does not change while this runs.
  const std::string* first = nullptr;
  for (const auto& [id, box] : options_) {
    box->setChecked(enabled.contains(id));
    if (first == nullptr && enabled.contains(id)) first = &id;
  }
  if (behavior_ != nullptr) {
    // With no option enabled there is nothing to ask about or to fix on, so the whole section
    // goes.
    behavior_->setVisible(first != nullptr);
    if (first != nullptr) {
      const QuickOption* option = nullptr;
      // behavior_ is built only for a QuickMultiChoice, so the specification is present and
      // std::get cannot throw here.
      for (const auto& candidate : std::get<QuickMultiChoice>(*definition_.parameterKind.quickSpec()).options)
        if (candidate.id == *first) option = &candidate;
      // If the choice has no option with this id, the id itself is looked up as the title key.
      fixed_->setText(buttonText(QString::fromStdString(
          L10n::format("menuEditor.behavior.fixed %@", L10n::string(option ? option->titleKey : *first)))));
      const QuickBehavior behavior = viewModel_.behavior(definition_);
      // A fixed behaviour on an option that is no longer the first one on
      // matches none of the three choices.
      auto* group = ask_->group();
      // An exclusive group refuses to uncheck its checked button. Say the behaviour is fixed on a,
      // and a is then disabled so that b comes first: all three must end up unchecked, but the one
      // checked before would stay so.
      group->setExclusive(false);
      ask_->setChecked(behavior.kind() == QuickBehavior::Kind::askEveryTime);
      remember_->setChecked(behavior.kind() == QuickBehavior::Kind::rememberLast);
      fixed_->setChecked(behavior.fixedOptionID() == *first);
      group->setExclusive(true);
    }
  }
  filling_ = false;
  // The behaviour section may have appeared or gone, and the fixed choice's label may have changed
  // its length.
  adjustSize();
}

// The callback runs last, after the base class is done, as its owner may dispose of the popup in
// answer to it.
void QuickOptionsPopover::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  if (onClosed_) onClosed_();
}

}  // namespace palvex
