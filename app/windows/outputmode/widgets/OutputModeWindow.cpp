/*
 * Builds the dialog that asks whether a batch keeps both files or overwrites its sources. Two
 * clickable rows feed one exclusive button group, and a check box adds whether the choice should
 * be remembered. The group and the check box are the only state: the buttons merely accept or
 * reject the panel, and the callable bound to the prompt reads the controls when it is called. The
 * function returns with the panel set up and doesn't wait for the answer.
 */
#include "palvex/windows/outputmode/widgets/OutputModeWindow.hpp"

#include <optional>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/HostedContent.hpp"
#include "palvex/feedback/widgets/PromptPanel.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"

namespace palvex {

namespace {

// The content's width is fixed so that the height of the wrapped labels can be worked out from it.
constexpr int kWidth = 420;

// A wrapping label; in the palette's own text colour unless `color` is given.
QLabel* wrapped(const QString& shown, const QFont& font, std::optional<QColor> color, QWidget* parent) {
  auto* label = new QLabel(shown, parent);
  // Keeps a "<" or "&" in a text as a character, where automatic detection might take it for
  // markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(font);
  if (color) {
    // Changes one role in a copy of the label's palette, so its other colours stay as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, *color);
    label->setPalette(palette);
  }
  return label;
}

// One choice: its radio button (the title) over its explanation. A click
// anywhere in the row, the explanation and the empty space included,
// chooses it.
class ChoiceRow final : public QWidget {
 public:
  ChoiceRow(std::string_view titleKey, std::string_view detailKey, QWidget* parent) : QWidget(parent) {
    // The object names come from the text keys: "output.keepBoth" names the radio button,
    // "output.keepBoth.row" the row and "output.keepBoth.detail" the explanation. Renaming a key
    // therefore also breaks any lookup by object name.
    setObjectName(keyName(titleKey) + QStringLiteral(".row"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // A single "&" in a button's text marks a shortcut letter and isn't shown. Doubled, it appears
    // as one: "A & B" is passed as "A && B". The accessible name below isn't read that way and
    // takes the text unchanged.
    button_ = new QRadioButton(text(titleKey).replace(QLatin1Char('&'), QStringLiteral("&&")), this);
    button_->setObjectName(keyName(titleKey));
    button_->setAccessibleName(text(titleKey));
    button_->setAccessibleDescription(text(detailKey));
    button_->setFont(PalvexTypography::bodyStrong());
    QLabel* detail = wrapped(text(detailKey), PalvexTypography::caption(), PalvexColor::text2(), this);
    detail->setObjectName(keyName(detailKey));
    // Lined up with the title, past the radio indicator.
    detail->setIndent(button_->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                      button_->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing));
    // Without this the label would be the target of the click. Now press and release go to the row
    // beneath it.
    detail->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(button_);
    layout->addWidget(detail);
  }

  QRadioButton* button() const { return button_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The release has to fall inside the row, so a press can still be taken back by dragging away.
    // Clicking a row that is already chosen changes nothing, as an exclusive group keeps its
    // checked button checked.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) button_->click();
  }

 private:
  QRadioButton* button_;
};

class OutputContent final : public QWidget {
 public:
  QSize sizeHint() const override {
    // The height is asked for at the fixed width, so a longer translation that wraps to more lines
    // makes the panel taller and isn't cut off.
    const int height = layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth)
                                                                 : QWidget::sizeHint().height();
    return {kWidth, height};
  }
};

}  // namespace

QDialog* openOutputModePrompt(const std::shared_ptr<PendingPrompt<OutputModeChoice>>& prompt, std::int64_t count,
                              OutputModeKind kind) {
  QDialog* panel = HostedContent::makePromptPanel(text("output.windowTitle"));
  panel->setObjectName(QStringLiteral("output"));

  auto* content = new OutputContent();
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);

  const std::string title = kind == OutputModeKind::videos ? L10n::format("output.title.videos %lld", count)
                                                           : L10n::format("output.title.images %lld", count);
  QLabel* heading = wrapped(QString::fromStdString(title), PalvexTypography::sheetTitle(), std::nullopt, content);
  heading->setObjectName(QStringLiteral("output.title"));
  layout->addWidget(heading);

  auto* choices = new QVBoxLayout();
  choices->setSpacing(8);
  auto* keepBoth = new ChoiceRow("output.keepBoth", "output.keepBoth.detail", content);
  auto* overwrite = new ChoiceRow("output.overwrite", "output.overwrite.detail", content);
  // Radio buttons exclude one another by themselves only when they share a parent. Each of these
  // sits in its own row, so without the group both could be checked at once.
  auto* group = new QButtonGroup(content);
  // The ids are the enum values, which lets the answer be read from checkedId() without comparing
  // buttons.
  group->addButton(keepBoth->button(), static_cast<int>(OutputMode::keepBoth));
  group->addButton(overwrite->button(), static_cast<int>(OutputMode::overwrite));
  // The choice that leaves the sources alone is the starting one, so pressing Continue without
  // reading overwrites nothing. It also means one button is checked from the start.
  keepBoth->button()->setChecked(true);
  choices->addWidget(keepBoth);
  choices->addWidget(overwrite);
  layout->addLayout(choices);

  auto* remember = new QCheckBox(text("output.remember").replace(QLatin1Char('&'), QStringLiteral("&&")), content);
  remember->setObjectName(QStringLiteral("output.remember"));
  remember->setAccessibleName(text("output.remember"));
  layout->addWidget(remember);
  layout->addWidget(wrapped(text("output.remember.hint"), PalvexTypography::caption(), PalvexColor::text3(), content));

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(0, 4, 0, 0);
  buttons->addStretch(1);
  QPushButton* cancel = makeButton("common.cancel", ButtonStyle::tool, content);
  // A focused auto-default button would become the default and take Return. Cancel must not do
  // that, as Return stands for Continue.
  cancel->setAutoDefault(false);
  QPushButton* proceed = makeButton("output.continue", ButtonStyle::primary, content);
  proceed->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(proceed);
  layout->addLayout(buttons);

  // Nothing needs checking before accepting, because every state of the controls is a valid
  // answer.
  QObject::connect(proceed, &QPushButton::clicked, panel, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, panel, &QDialog::reject);
  // Reads the controls when it is called, not when it is bound, so changes made up to that moment
  // count. It holds plain pointers to children of the content and may run only while they exist.
  bindPromptPanel<OutputModeChoice>(prompt, panel, [group, remember] {
    const auto mode =
        group->checkedId() == static_cast<int>(OutputMode::overwrite) ? OutputMode::overwrite : OutputMode::keepBoth;
    return OutputModeChoice{mode, remember->isChecked()};
  });

  HostedContent::install(content, *panel);
  showPromptPanel(*panel);
  // Puts the keyboard on the first row, from where the Down key reaches the second.
  keepBoth->button()->setFocus(Qt::OtherFocusReason);
  return panel;
}

}  // namespace palvex
