/*
 * Shows the stored custom actions as a list that can be reordered, switched on and off, edited and
 * deleted. The store is the single source: the page sends changes to it and does not patch rows
 * itself, and a store observer rebuilds the list. Because rows are replaced and can shift, row
 * handlers hold an action's id or look up the row when they are used, not the index they were
 * built with. One edit sheet and one delete question can be open at a time.
 */
#include "palvex/pages/customactions/widgets/CustomActionsPage.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/AddRowButton.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/RemovalQuestion.hpp"
#include "palvex/feedback/widgets/RemoveButton.hpp"
#include "palvex/feedback/widgets/RowListView.hpp"
#include "palvex/feedback/widgets/TwoLineLabel.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/pages/customactions/CustomActionSummaries.hpp"
#include "palvex/pages/customactions/widgets/CustomActionSymbols.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

// Names longer than this are cut where the page shows them; the sheet shows
// them whole.
constexpr std::size_t kShownNameLength = 80;

QString shown(const std::string& value, std::size_t length = kShownNameLength) {
  return QString::fromStdString(singleLineDisplayText(value, length));
}

// A row that opens the editor on a double click anywhere on it.
class ActionRow final : public QWidget {
 public:
  ActionRow(std::function<void()> open, QWidget* parent) : QWidget(parent), open_(std::move(open)) {}

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && open_) open_();
  }

 private:
  std::function<void()> open_;
};

}  // namespace

CustomActionsPage::CustomActionsPage(CustomActionStore& store, CustomActionSheetServices services, QWidget* parent)
    : QWidget(parent), store_(store), services_(std::move(services)) {
  setObjectName(QStringLiteral("customActions.page"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(8);
  auto* title = new QLabel(text("sidebar.customActions"), this);
  title->setFont(PalvexTypography::sheetTitle());
  auto* header = new QLabel(text("customActions.section"), this);
  header->setFont(PalvexTypography::captionStrong());
  colour(header, PalvexColor::text2());
  empty_ = new TwoLineLabel(text("customActions.empty.title"), text("customActions.empty.body"),
                            TwoLineLabel::TitleWeight::regular, this);
  empty_->setObjectName(QStringLiteral("customActions.empty"));
  empty_->setContentsMargins(0, 2, 0, 2);
  // The callbacks read the store when they are called and keep no copy, so a row number means a
  // position in store_.actions() at that moment.
  list_ = new RowListView(RowListView::Rows{
                              .count = [this] { return static_cast<int>(store_.actions().size()); },
                              .make = [this](int row) { return makeRow(row); },
                              .move = [this](const std::set<std::size_t>& offsets,
                                             std::size_t destination) { store_.move(offsets, destination); },
                              .remove = [this](int row) { askToDelete(row); },
                              .activate = [this](int row) { editAction(row); },
                          },
                          this);
  list_->setObjectName(QStringLiteral("customActions.list"));
  list_->setAccessibleName(text("customActions.section"));
  add_ = new AddRowButton(
      "customActions.new", [this] { addAction(); }, this);
  footer_ = new QLabel(this);
  footer_->setWordWrap(true);
  footer_->setFont(PalvexTypography::caption());
  colour(footer_, PalvexColor::text2());
  layout->addWidget(title);
  layout->addWidget(header);
  layout->addWidget(empty_);
  layout->addWidget(list_, 1);
  layout->addWidget(add_);
  layout->addWidget(footer_);
  layout->addStretch(0);

  // Comes after the widgets are built, because reload() uses empty_, list_ and footer_. The list
  // passed to the observer is ignored; reload() reads the store itself.
  observation_ = store_.observe([this](const std::vector<CustomAction>&) { reload(); });
  reload();
}

// With no actions the empty text replaces the list. Reordering takes at least two actions, so
// counts of 0 and 1 give the plain footer and 2 gives the one about reordering.
void CustomActionsPage::reload() {
  const std::size_t count = store_.actions().size();
  empty_->setVisible(count == 0);
  list_->setVisible(count > 0);
  footer_->setText(text(count < 2 ? "customActions.subtitle" : "customActions.subtitle.reorder"));
  list_->reload();
}

// The handlers below capture the id or the row widget, never the row number or the reference into
// the store, as both can be out of date after the next change.
QWidget* CustomActionsPage::makeRow(int row) {
  const CustomAction& action = store_.actions().at(static_cast<std::size_t>(row));
  const UUID id = action.id;
  auto* widget = new ActionRow(
      [this, id] {
        // editAction() takes an index, so the position is searched by id at the double click; an
        // id no longer in the store opens nothing.
        const auto& actions = store_.actions();
        for (std::size_t index = 0; index < actions.size(); ++index) {
          if (actions[index].id == id) editAction(static_cast<int>(index));
        }
      },
      nullptr);
  auto* layout = new QHBoxLayout(widget);
  layout->setContentsMargins(10, 2 + 4, 10, 2 + 4);
  layout->setSpacing(10);

  auto* icon = new QLabel(widget);
  icon->setFixedWidth(20);
  icon->setAlignment(Qt::AlignCenter);
  const QIcon symbol = CustomActionSymbols::icon(action.symbol.value_or(std::string(CustomAction::defaultSymbol)));
  icon->setPixmap(symbol.pixmap(QSize(18, 18), action.isEnabled ? QIcon::Normal : QIcon::Disabled));
  auto* label = new TwoLineLabel(shown(action.name), shown(CustomActionSummaries::action(action), 200),
                                 TwoLineLabel::TitleWeight::medium, widget);
  // Ignored lets the label shrink below the width of its text, so a long name does not push the
  // switch and the buttons out of the row.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label->setToolTip(QString::fromStdString(lossyUTF8(action.name)).toHtmlEscaped());

  auto* enabled = new QCheckBox(widget);
  enabled->setObjectName(QStringLiteral("customActions.enabled"));
  enabled->setAccessibleName(text("customActions.enabled"));
  enabled->setAccessibleDescription(shown(action.name));
  // Set before toggled is connected: otherwise building the row of an enabled action would write
  // to the store, whose change rebuilds the rows again.
  enabled->setChecked(action.isEnabled);
  connect(enabled, &QCheckBox::toggled, this, [this, id](bool on) {
    // The store's change rebuilds the rows, this switch included: after the
    // handler has returned.
    QMetaObject::invokeMethod(
        this, [this, id, on] { store_.setEnabled(on, id); }, Qt::QueuedConnection);
  });

  auto* edit = new QToolButton(widget);
  edit->setObjectName(QStringLiteral("customActions.edit"));
  edit->setAccessibleName(text("customActions.edit"));
  edit->setToolTip(text("customActions.edit").toHtmlEscaped());
  edit->setIcon(CustomActionSymbols::icon("slider.horizontal.3"));
  edit->setAutoRaise(true);
  edit->setFocusPolicy(Qt::StrongFocus);
  // The row is asked for at the click, so rows that have moved since do not matter. editAction()
  // turns down a result outside the list.
  connect(edit, &QToolButton::clicked, this, [this, widget] { editAction(list_->rowOf(widget)); });

  auto* remove = new RemoveButton(
      "customActions.deleteLabel", [this, widget] { askToDelete(list_->rowOf(widget)); }, widget);
  layout->addWidget(icon);
  layout->addWidget(label, 1);
  layout->addWidget(enabled);
  layout->addWidget(edit);
  layout->addWidget(remove);
  return widget;
}

void CustomActionsPage::addAction() { openSheet(CustomActionDraft()); }

void CustomActionsPage::editAction(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= store_.actions().size()) return;
  openSheet(CustomActionDraft(store_.actions()[static_cast<std::size_t>(row)]));
}

void CustomActionsPage::openSheet(CustomActionDraft draft) {
  // sheet_ has to read as null again once the closed dialog has deleted itself, or no further
  // sheet could open. services_ is copied into the sheet, so the defaults filled in there do not
  // reach the page.
  if (sheet_) return;
  sheet_ = new CustomActionSheet(
      std::move(draft), services_, [this](const UUID& id) { return store_.action(id); },
      [this](const CustomAction& action) {
        // The id decides at save time between updating and adding. An action deleted while its
        // sheet was open is therefore added again, and the edits are kept.
        if (store_.action(action.id)) {
          store_.update(action);
        } else {
          store_.add(action);
        }
      },
      this);
  sheet_->setAttribute(Qt::WA_DeleteOnClose);
  // open() does not block: this function returns while the sheet is showing, and the result
  // arrives through the save callback.
  sheet_->open();
}

// A second request while a question is open is ignored, as is a row outside the list. The answer
// removes by id, so a list that changes order in the meantime does not lead to another action
// being deleted.
void CustomActionsPage::askToDelete(int row) {
  if (confirmation_ || row < 0 || static_cast<std::size_t>(row) >= store_.actions().size()) return;
  const CustomAction action = store_.actions()[static_cast<std::size_t>(row)];
  const RemovalQuestion question{
      .objectName = QStringLiteral("customActions.delete"),
      .title = QString::fromStdString(
          L10n::format("customActions.delete.title %@", singleLineDisplayText(action.name, kShownNameLength))),
      .message = text("customActions.delete.message"),
      .confirmKey = "common.delete",
  };
  confirmation_ = askBeforeRemoving(this, question, [this, id = action.id](bool remove) {
    if (remove) store_.remove(id);
  });
}

}  // namespace palvex
