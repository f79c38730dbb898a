/*
 * Builds the information panel for one file: an icon beside the name and kind, a grid with size,
 * dates and path, and buttons to copy the path and reveal the file. openFileInfoPanel fills an
 * InfoContent widget with the help of the functions above it, connects the buttons, binds the
 * panel to the pending prompt and only then shows it. Text widths are derived from one fixed
 * content width, so a long name cannot stretch the panel. The buttons work on their own copies of
 * the data and leave the prompt open; an answer from the panel ends it with nothing.
 */
#include "palvex/windows/fileinfo/widgets/FileInfoWindow.hpp"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/HostedContent.hpp"
#include "palvex/feedback/widgets/PromptPanel.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/pipeline/ToolNote.hpp"
#include "palvex/platform/FileManager.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

// The width includes both margins, so 380 - 2 * 20 = 340 pixels are left for the rows.
constexpr int kWidth = 380;
constexpr int kMargin = 20;
constexpr int kIconSize = 40;

// Outside text on one line, shortened in the middle to `width` pixels in
// the label's font; the whole text (escaped) in the tooltip.
QLabel* outsideText(const std::string& value, const QFont& font, int width, QWidget* parent) {
  auto* label = new QLabel(parent);
  // A QLabel guesses the format by default, and a file name such as "<b>x</b>" would be drawn as
  // markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  // Brought onto one line before measuring, since elidedText fits a single line to the width.
  const QString whole = QString::fromStdString(singleLineDisplayText(value, 4000));
  label->setText(QFontMetrics(font).elidedText(whole, Qt::ElideMiddle, width));
  // Tooltips have no plain-text setting and detect rich text by themselves, so tags in the name
  // must be escaped.
  label->setToolTip(QString::fromStdString(lossyUTF8(value)).toHtmlEscaped());
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

// The path whole, wrapped anywhere (a path has few spaces) to at most
// `maxLines` lines of `width` pixels, scrolling beyond them. Selecting and
// copying gives the whole path, never a shortened one.
QTextEdit* pathText(const std::string& value, const QFont& font, int width, int maxLines, QWidget* parent) {
  auto* field = new QTextEdit(parent);
  field->setReadOnly(true);
  field->setAcceptRichText(false);
  field->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  field->setFrameShape(QFrame::NoFrame);
  field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  field->setFont(font);
  field->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // Together with the transparent base colour this lets the panel's background show through, so
  // the field looks like a label.
  field->viewport()->setAutoFillBackground(false);
  QPalette palette = field->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  field->setPalette(palette);
  // Without a margin the document's height is that of its lines alone, which the limit below
  // relies on.
  field->document()->setDocumentMargin(0);
  field->setPlainText(QString::fromStdString(singleLineDisplayText(value, 4000)));
  field->setFixedWidth(width);
  // The field has not been laid out yet, so the document is given its width here; otherwise the
  // height read below would not reflect the wrapping.
  field->document()->setTextWidth(width);
  const qreal line = QFontMetricsF(font).lineSpacing();
  // A path that fits on one line gets the height of one line; one that needs five, with `maxLines`
  // 3, gets three and scrolls.
  const qreal height = std::min(field->document()->size().height(), line * maxLines);
  // Rounded up, with 2 pixels to spare, so that a fractional line height does not cut the last
  // line.
  field->setFixedHeight(static_cast<int>(std::ceil(height)) + 2);
  field->setToolTip(QString::fromStdString(lossyUTF8(value)).toHtmlEscaped());
  return field;
}

// Tries the theme's icon for the exact type, then the one for its general family, and falls back
// to a built-in folder or document symbol, so a theme without either still gives an icon.
QIcon itemIcon(const FileInfo& info) {
  // The path is raw bytes, and decodeName turns them into a file name the way Qt does for the
  // local file system.
  const QFileInfo file(QFile::decodeName(QByteArray::fromStdString(info.url.path())));
  // By name (and a stat for folders): the panel never reads the item's content.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension);
  QIcon icon = themeIcon(type.iconName().toStdString());
  if (icon.isNull()) icon = themeIcon(type.genericIconName().toStdString());
  return icon.isNull() ? symbolIcon(file.isDir() ? "folder" : "doc") : icon;
}

// The item count is only an addition to a size: without a size the result is a dash, even when a
// count is known.
QString sizeText(const FileInfo& info) {
  if (!info.size) return QStringLiteral("—");
  QString shown = QString::fromStdString(ToolNote::formatByteCount(*info.size));
  if (info.itemCount) {
    shown += QStringLiteral(" · ") + QString::fromStdString(L10n::format("info.items %lld", *info.itemCount));
  }
  return shown;
}

// Reduced to milliseconds, the unit QDateTime takes, then shown in local time and in the default
// locale's short format.
QString dateText(Date date) {
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
  return QLocale().toString(QDateTime::fromMSecsSinceEpoch(milliseconds), QLocale::ShortFormat);
}

// Both forms a paste target may ask for, each the path's exact bytes: the
// path itself as text, and its URL (percent-encoded) as a list of one.
void copyPath(const FileInfo& info) {
  // The clipboard takes ownership in setMimeData, so the object is not deleted here.
  auto* data = new QMimeData();
  // Set as bytes, not with setText, because a path need not be valid UTF-8 and a QString would
  // change it.
  data->setData(QStringLiteral("text/plain"), QByteArray::fromStdString(info.path));
  data->setData(QStringLiteral("text/uri-list"), QByteArray::fromStdString(info.url.string() + "\r\n"));
  QApplication::clipboard()->setMimeData(data);
}

// Reports the fixed width whatever its children ask for. The height is the layout's height at that
// width when it depends on the width, and the ordinary hint otherwise.
class InfoContent final : public QWidget {
 public:
  QSize sizeHint() const override {
    const int height = layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth)
                                                                 : QWidget::sizeHint().height();
    return {kWidth, height};
  }
};

}  // namespace

QDialog* openFileInfoPanel(const std::shared_ptr<AnyPendingPrompt>& shown, const FileInfo& info,
                           FileInfoPanelActions actions) {
  // A caller may pass its own reveal action, as the tests do; without one the file manager is
  // asked to show the item.
  if (!actions.reveal) {
    actions.reveal = [](const FileURL& url) { FileManager::showItems({url.string()}); };
  }
  QDialog* panel = HostedContent::makePromptPanel(text("info.title"));
  panel->setObjectName(QStringLiteral("info"));

  auto* content = new InfoContent();
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout->setSpacing(10);

  auto* header = new QHBoxLayout();
  header->setSpacing(10);
  auto* icon = new QLabel(content);
  icon->setObjectName(QStringLiteral("info.icon"));
  icon->setPixmap(itemIcon(info).pixmap(kIconSize, kIconSize));
  icon->setFixedSize(kIconSize, kIconSize);
  auto* names = new QVBoxLayout();
  names->setSpacing(2);
  // What remains beside the icon: 380 - 40 for the margins - 40 for the icon - 10 for the header's
  // spacing = 290 pixels. Changing the spacing means changing the 10 here.
  const int textWidth = kWidth - 2 * kMargin - kIconSize - 10;
  QLabel* name = outsideText(info.name, PalvexTypography::bodyStrong(), textWidth, content);
  name->setObjectName(QStringLiteral("info.name"));
  QLabel* kind = outsideText(info.kind, PalvexTypography::secondary(), textWidth, content);
  kind->setObjectName(QStringLiteral("info.kind"));
  colour(kind, PalvexColor::text2());
  names->addWidget(name);
  names->addWidget(kind);
  header->addWidget(icon);
  header->addLayout(names, 1);
  layout->addLayout(header);

  auto* divider = new QFrame(content);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  colour(divider, PalvexColor::separator());
  layout->addWidget(divider);

  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(6);
  int row = 0;
  // The 90 pixels are set aside for the key column and the gap of 12, which leaves 380 - 40 - 90 =
  // 250 for a value.
  const int valueWidth = kWidth - 2 * kMargin - 90;
  // Advances the shared `row` itself, so a row that is left out leaves no gap. The key also names
  // the value widget, and the tests find it by that name.
  const auto addRow = [&](std::string_view key, QWidget* value) {
    auto* label = new QLabel(text(key), content);
    label->setObjectName(keyName(key) + QStringLiteral(".label"));
    label->setFont(PalvexTypography::secondary());
    colour(label, PalvexColor::text3());
    value->setObjectName(keyName(key));
    grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(value, row, 1, Qt::AlignLeft | Qt::AlignTop);
    ++row;
  };
  const auto plainValue = [&](const QString& shownText) {
    auto* value = new QLabel(shownText, content);
    value->setTextFormat(Qt::PlainText);
    value->setFont(PalvexTypography::secondary());
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return value;
  };
  addRow("info.size", plainValue(sizeText(info)));
  if (info.created) addRow("info.created", plainValue(dateText(*info.created)));
  if (info.modified) addRow("info.modified", plainValue(dateText(*info.modified)));
  QTextEdit* path = pathText(info.path, PalvexTypography::mono(), valueWidth, 3, content);
  // The visible key is a separate label, so the field needs a name of its own for screen readers.
  path->setAccessibleName(text("info.path"));
  addRow("info.path", path);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  QPushButton* copy = makeButton("info.copyPath", ButtonStyle::tool, content);
  QPushButton* reveal = makeButton("info.reveal", ButtonStyle::tool, content);
  // Push buttons in a QDialog are auto-default unless told otherwise, and Return could then press
  // one of them.
  for (QPushButton* button : {copy, reveal}) button->setAutoDefault(false);
  buttons->addWidget(copy);
  buttons->addWidget(reveal);
  layout->addLayout(buttons);

  // Captures a copy, since `info` is a reference that may be gone by the time of the click. With
  // `content` as context the connection ends together with the widget.
  QObject::connect(copy, &QPushButton::clicked, content, [info] { copyPath(info); });
  QObject::connect(reveal, &QPushButton::clicked, content, [url = info.url, reveal = actions.reveal] { reveal(url); });
  // There is nothing to answer, so either bool ends the prompt empty. The captured pointer keeps
  // the prompt alive for the callback.
  bindPromptPanel(shown, panel, [shown](bool) { shown->endWithNothing(); });

  HostedContent::install(content, *panel);
  showPromptPanel(*panel);
  // The selectable texts can take the focus too, so it is given to a button explicitly.
  copy->setFocus(Qt::OtherFocusReason);
  return panel;
}

}  // namespace palvex
