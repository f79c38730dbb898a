/*
 * Shows the favourites store as a list and turns the user's gestures into edits of that store. The
 * list is fed by callbacks that read the store, and no edit touches it directly: the store's
 * change comes back through the observation, which reloads the rows. Adding runs from the button
 * through the chooser to add(), which checks each folder before storing it. Removing runs from a
 * row through askToRemove() to the answer's callback, which takes a snapshot, removes the entry
 * and shows the toast; Undo hands that snapshot back to the store.
 */
#include "palvex/pages/locations/widgets/LocationsPage.hpp"

#include <sys/stat.h>

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/AddRowButton.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/RemovalQuestion.hpp"
#include "palvex/feedback/widgets/RemoveButton.hpp"
#include "palvex/feedback/widgets/RowListView.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"
#include "palvex/feedback/widgets/TwoLineLabel.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/pages/locations/LocationPaths.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

constexpr std::size_t kShownLength = 80;

QString shown(const std::string& value, std::size_t length = kShownLength) {
  return QString::fromStdString(singleLineDisplayText(value, length));
}

// stat follows symbolic links, so a link to a folder counts as one. Any failure, such as a missing
// path or a parent that may not be searched, gives false.
bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

LocationsPage::FolderChooser LocationsPage::defaultChooser() {
  return [](QWidget* parent, std::function<void(const QStringList&)> done) {
    auto* dialog = new QFileDialog(parent, text("locationsPage.panel.title"));
    dialog->setObjectName(QStringLiteral("locationsPage.panel"));
    // Qt's own dialog: the desktop's choosers pick one folder only.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setLabelText(QFileDialog::Accept, text("panel.choose"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Directory mode sets the dialog's views to single selection, so this has to come after
    // setFileMode. The views exist to be found only because the dialog is not the native one.
    for (auto* view : dialog->findChildren<QAbstractItemView*>()) {
      view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    // Cancelling also calls `done`, with an empty list, so the caller hears of either outcome.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
      done(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    dialog->setWindowModality(Qt::WindowModal);
    // open() returns at once and the answer arrives later through `finished`; exec() would block
    // the caller, which FolderChooser forbids.
    dialog->open();
  };
}

// A null scheduler stands for the shared main-context one, and an empty chooser for Qt's dialog.
LocationsPage::LocationsPage(FavoriteLocationsStore& store, std::shared_ptr<Scheduler> scheduler, FolderChooser chooser,
                             QWidget* parent)
    : QWidget(parent),
      store_(store),
      undoToast_(*this, scheduler ? std::move(scheduler) : MainContextScheduler::shared()),
      chooser_(chooser ? std::move(chooser) : defaultChooser()) {
  setObjectName(QStringLiteral("locationsPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(8);
  auto* title = new QLabel(text("sidebar.favoriteLocations"), this);
  title->setFont(PalvexTypography::sheetTitle());
  auto* header = new QLabel(text("locationsPage.section"), this);
  header->setFont(PalvexTypography::captionStrong());
  colour(header, PalvexColor::text2());
  list_ = new RowListView(RowListView::Rows{
                              .count = [this] { return static_cast<int>(store_.locations().size()); },
                              .make = [this](int row) { return makeRow(row); },
                              .move = [this](const std::set<std::size_t>& offsets,
                                             std::size_t destination) { store_.move(offsets, destination); },
                              .remove = [this](int row) { askToRemove(row); },
                              .activate = {},
                          },
                          this);
  list_->setObjectName(QStringLiteral("locationsPage.list"));
  list_->setAccessibleName(text("locationsPage.section"));
  add_ = new AddRowButton(
      "locationsPage.add", [this] { addLocations(); }, this);
  notice_ = new QLabel(this);
  notice_->setObjectName(QStringLiteral("locationsPage.notice"));
  // The notice quotes folder names. Left to detect the format itself, the label could read a name
  // containing tags as markup.
  notice_->setTextFormat(Qt::PlainText);
  notice_->setWordWrap(true);
  notice_->setFont(PalvexTypography::caption());
  colour(notice_, PalvexColor::danger());
  notice_->hide();
  auto* footer = new QLabel(text("locationsPage.subtitle"), this);
  footer->setWordWrap(true);
  footer->setFont(PalvexTypography::caption());
  colour(footer, PalvexColor::text2());
  layout->addWidget(title);
  layout->addWidget(header);
  layout->addWidget(list_, 1);
  layout->addWidget(add_);
  layout->addWidget(notice_);
  layout->addWidget(footer);

  // Registered once `list_` is set, because the callback uses it. The reload after it draws the
  // favourites that are already stored.
  observation_ = store_.observe([this](const std::vector<FavoriteLocation>&) { list_->reload(); });
  list_->reload();
}

// `row` must be a current index into the store; at() throws for one past the end.
QWidget* LocationsPage::makeRow(int row) {
  const FavoriteLocation& location = store_.locations().at(static_cast<std::size_t>(row));
  auto* widget = new QWidget();
  auto* layout = new QHBoxLayout(widget);
  layout->setContentsMargins(10, 6, 10, 6);
  layout->setSpacing(10);
  auto* icon = new QLabel(widget);
  icon->setFixedWidth(20);
  icon->setPixmap(symbolIcon("folder").pixmap(QSize(18, 18)));
  // Encoded to bytes in the same way as the paths that add() stores, so that the two can be
  // compared as prefixes.
  const std::string home = QFile::encodeName(QDir::homePath()).toStdString();
  auto* label =
      new TwoLineLabel(shown(location.displayName), shown(LocationPaths::abbreviated(location.fallbackPath, home), 200),
                       TwoLineLabel::TitleWeight::regular, widget);
  // Ignoring the label's width hint keeps a long path from forcing the row wider.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label->setToolTip(QString::fromStdString(lossyUTF8(location.fallbackPath)).toHtmlEscaped());
  // The row is looked up at the click, not captured: a number taken now could point at another
  // favourite after a move or removal.
  auto* remove = new RemoveButton(
      "menuEditor.row.removeLocation", [this, widget] { askToRemove(list_->rowOf(widget)); }, widget);
  layout->addWidget(icon);
  layout->addWidget(label, 1);
  layout->addWidget(remove);
  return widget;
}

// The answer may come after the page is gone, so the callback holds a guarded pointer and then
// does nothing.
void LocationsPage::addLocations() {
  chooser_(this, [page = QPointer<LocationsPage>(this)](const QStringList& folders) {
    if (page) page->add(folders);
  });
}

// Folders are judged one by one, so a bad one does not stop those after it. Duplicates are left to
// the store.
void LocationsPage::add(const QStringList& folders) {
  QStringList problems;
  for (const QString& folder : folders) {
    // A name Qt could not decode comes back with replacement characters and
    // names another path, or none.
    if (folder.contains(QChar::ReplacementCharacter)) {
      problems.push_back(text("locationsPage.undecodable"));
      continue;
    }
    const std::string path = QFile::encodeName(folder).toStdString();
    if (!isFolder(path)) {
      problems.push_back(QString::fromStdString(
          L10n::format("locationsPage.missing %@", singleLineDisplayText(lossyUTF8(path), kShownLength))));
      continue;
    }
    // The encoded bytes are what gets stored, so they are checked themselves. This comes after the
    // folder test, so a folder that is gone is reported as missing whatever its name.
    if (!isValidUTF8(path)) {
      problems.push_back(text("locationsPage.undecodable"));
      continue;
    }
    store_.add(FileURL::path(path, true));
  }
  // Replaces the notice of the previous call, one line per refused folder. With no problems, or no
  // folders, it is emptied and hidden.
  notice_->setText(problems.join(QLatin1Char('\n')));
  notice_->setVisible(!problems.isEmpty());
}

// Does nothing while a question is still open, or for a row outside the list. The negative test
// has to precede the cast, which would turn -1 into a huge index.
void LocationsPage::askToRemove(int row) {
  if (confirmation_ || row < 0 || static_cast<std::size_t>(row) >= store_.locations().size()) return;
  // A copy, because the list may change while the question is open. The removal then goes by id,
  // not by row.
  const FavoriteLocation location = store_.locations()[static_cast<std::size_t>(row)];
  const RemovalQuestion question{
      .objectName = QStringLiteral("locationsPage.confirm"),
      .title = QString::fromStdString(
          L10n::format("locationsPage.remove.title %@", singleLineDisplayText(location.displayName, kShownLength))),
      .message = text("menuEditor.remove.message"),
      .confirmKey = "common.remove",
  };
  confirmation_ = askBeforeRemoving(this, question, [this, location](bool remove) {
    if (!remove) return;
    // Taken at the answer and before the removal, so changes made while the question was open
    // survive an Undo. With A, B, C and B removed, the snapshot holds all three and the store A
    // and C.
    auto snapshot = store_.locations();
    store_.remove(location.id);
    showToast(location, std::move(snapshot));
  });
}

void LocationsPage::showToast(const FavoriteLocation& removed, std::vector<FavoriteLocation> snapshot) {
  // One snapshot is kept, so a second removal replaces it and Undo then goes back only to just
  // before that one. It is stored before the toast appears because the Undo callback reads it from
  // here.
  toastSnapshot_ = std::move(snapshot);
  undoToast_.show(QString::fromStdString(L10n::format("menuEditor.toast.removed %@",
                                                      singleLineDisplayText(removed.displayName, kShownLength))),
                  QStringLiteral("locationsPage.toast"), [this] { store_.replace(toastSnapshot_); });
}

// The toast is not part of the page's layout, so it has to be placed again whenever the size
// changes.
void LocationsPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  undoToast_.place();
}

}  // namespace palvex
