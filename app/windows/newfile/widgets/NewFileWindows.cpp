/*
 * Builds the two new-file dialogs, one that asks for a name and one that picks a template, and
 * ties each to a pending prompt. Both work the same way: the create button stores a value in a
 * shared answer slot and accepts the panel, and the callable bound to the prompt reads that slot.
 * Cancelling leaves the slot empty, which stands for no answer. The name dialog judges the text on
 * every change and once more on confirmation, while the picker follows the list's selection. Each
 * returns as soon as its panel is set up, so whatever the slots capture has to outlive the call.
 */
#include "palvex/windows/newfile/widgets/NewFileWindows.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/HostedContent.hpp"
#include "palvex/feedback/widgets/PromptPanel.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/support/Text.hpp"
#include "palvex/windows/newfile/NewFileName.hpp"

namespace palvex {

namespace {

// Content of a fixed width that is as high as it needs.
class FixedWidthContent final : public QWidget {
 public:
  FixedWidthContent(int width, QWidget* parent = nullptr) : QWidget(parent), width_(width) {}
  QSize sizeHint() const override {
    // A wrapping label needs more height the narrower it is. Asking the layout for the height at
    // exactly this width makes room for every line; the plain size hint would be worked out
    // without that width.
    const int height = layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width_)
                                                                 : QWidget::sizeHint().height();
    return {width_, height};
  }

 private:
  int width_;
};

}  // namespace

QDialog* openNewFileNamePrompt(const std::shared_ptr<PendingPrompt<std::string>>& prompt, const FileURL& folder) {
  QDialog* panel = HostedContent::makePromptPanel(text("newFile.prompt.title"));
  panel->setObjectName(QStringLiteral("newFile.prompt"));
  // Shared by the submit slot, which writes it, and the callable given to the prompt, which reads
  // it. Both outlive this function, so it can't be a local variable.
  auto answer = std::make_shared<std::optional<std::string>>();
  auto* content = new FixedWidthContent(340);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(10);
  auto* label = new QLabel(text("newFile.prompt.field"), content);
  label->setFont(PalvexTypography::label());
  colour(label, PalvexColor::text3());
  auto* field = new QLineEdit(content);
  field->setObjectName(QStringLiteral("newFile.prompt.field"));
  field->setAccessibleName(text("newFile.prompt.field"));
  field->setPlaceholderText(QStringLiteral("README.md"));
  label->setBuddy(field);
  auto* status = new QLabel(text("newFile.prompt.hint"), content);
  status->setObjectName(QStringLiteral("newFile.prompt.status"));
  // The status can repeat what the user typed. As plain text, a name such as "<b>x" is shown as it
  // is and not read as markup.
  status->setTextFormat(Qt::PlainText);
  status->setWordWrap(true);
  status->setFont(PalvexTypography::caption());
  colour(status, PalvexColor::text3());
  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(0, 4, 0, 0);
  buttons->addStretch(1);
  QPushButton* cancel = makeButton("common.cancel", ButtonStyle::tool, content);
  // Push buttons in a dialog are auto-default, and one with the focus takes over as the default
  // button. Turning that off keeps create as the default.
  cancel->setAutoDefault(false);
  QPushButton* create = makeButton("newFile.prompt.button", ButtonStyle::primary, content);
  create->setDefault(true);
  // textChanged doesn't fire for the empty field the panel opens with, so the first state is set
  // by hand.
  create->setEnabled(false);
  buttons->addWidget(cancel);
  buttons->addWidget(create);
  layout->addWidget(label);
  layout->addWidget(field);
  layout->addWidget(status);
  layout->addLayout(buttons);

  // The folder's path as bytes: it need not be UTF-8.
  const std::filesystem::path directory = folder.path();
  // Takes copies of the pointers and the path, since it runs long after this function has
  // returned.
  const auto check = [field, status, create, directory] {
    const std::string typed = field->text().toStdString();
    const auto problem = NewFileName::problem(typed, directory);
    // A problem text can contain the name, so it is reduced to a single line and limited to 200
    // before it goes into the panel.
    status->setText(problem ? QString::fromStdString(singleLineDisplayText(*problem, 200))
                            : text("newFile.prompt.hint"));
    colour(status, problem ? PalvexColor::danger() : PalvexColor::text3());
    // A blank field has no problem either, so the second test is what keeps the button off. With "
    // " typed, the hint is shown and create is disabled.
    create->setEnabled(!problem && !trimmed(typed).empty());
  };
  QObject::connect(field, &QLineEdit::textChanged, content, check);
  // The disk is asked again at confirmation: the name may have been taken meanwhile.
  const auto submit = [panel, field, answer, directory, check] {
    // Brings the status up to date first. If the name was taken since the last keystroke, the
    // panel stays open and shows the reason, with the button off.
    check();
    // The trimmed name is what gets stored: "  new notes.md  " is answered as "new notes.md".
    if (auto name = NewFileName::confirmable(field->text().toStdString(), directory)) {
      *answer = std::move(name);
      panel->accept();
    }
  };
  QObject::connect(create, &QPushButton::clicked, content, submit);
  QObject::connect(cancel, &QPushButton::clicked, panel, &QDialog::reject);
  HostedContent::install(content, *panel);
  bindPromptPanel<std::string>(prompt, panel, [answer] { return *answer; });
  showPromptPanel(*panel);
  field->setFocus(Qt::OtherFocusReason);
  return panel;
}

QDialog* openTemplatePicker(const std::shared_ptr<PendingPrompt<std::string>>& prompt,
                            const std::vector<TemplateChoice>& choices) {
  QDialog* panel = HostedContent::makePromptPanel(text("template.picker.title"));
  panel->setObjectName(QStringLiteral("template.picker"));
  auto answer = std::make_shared<std::optional<std::string>>();
  auto* content = new FixedWidthContent(360);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);
  auto* list = new QListWidget(content);
  list->setObjectName(QStringLiteral("template.picker.list"));
  list->setAccessibleName(text("template.picker.title"));
  list->setFixedHeight(220);
  list->setAlternatingRowColors(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  for (const auto& choice : choices) {
    // The name as given: never looked up, never markup, one line.
    auto* item = new QListWidgetItem(symbolIcon(choice.symbol),
                                     QString::fromStdString(singleLineDisplayText(choice.displayName, 80)), list);
    // The id travels with the row and is what the picker answers. Two templates may show the same
    // name, so the visible text couldn't tell them apart.
    item->setData(Qt::UserRole, QString::fromStdString(choice.id));
    item->setToolTip(QString::fromStdString(lossyUTF8(choice.displayName)).toHtmlEscaped());
  }
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  QPushButton* cancel = makeButton("common.cancel", ButtonStyle::tool, content);
  cancel->setAutoDefault(false);
  QPushButton* create = makeButton("template.picker.create", ButtonStyle::primary, content);
  create->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(create);
  layout->addWidget(list);
  layout->addLayout(buttons);

  // The one place that turns the selection into an id. The button's state and the answer both come
  // from it, so they can't disagree.
  const auto selected = [list]() -> std::optional<std::string> {
    const QList<QListWidgetItem*> items = list->selectedItems();
    if (items.isEmpty()) return std::nullopt;
    return items.first()->data(Qt::UserRole).toString().toStdString();
  };
  QObject::connect(list, &QListWidget::itemSelectionChanged, content,
                   [create, selected] { create->setEnabled(selected().has_value()); });
  QObject::connect(create, &QPushButton::clicked, content, [panel, answer, selected] {
    // Tested again although the button is disabled without a selection, so the panel is never
    // accepted with an empty slot.
    if (auto id = selected()) {
      *answer = std::move(id);
      panel->accept();
    }
  });
  QObject::connect(cancel, &QPushButton::clicked, panel, &QDialog::reject);
  // The first row is preselected so that Return works straight away. An empty list has no row to
  // select.
  if (list->count() > 0) list->setCurrentRow(0);
  // An empty list never sends a selection change, so the slot above wouldn't run and the button
  // would stay enabled.
  create->setEnabled(selected().has_value());
  HostedContent::install(content, *panel);
  bindPromptPanel<std::string>(prompt, panel, [answer] { return *answer; });
  showPromptPanel(*panel);
  list->setFocus(Qt::OtherFocusReason);
  return panel;
}

}  // namespace palvex
