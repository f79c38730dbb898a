/*
 * Shows the applications the store returns for one query, as a list whose check marks enable or
 * disable them. Edits go to the store, and its observer calls rebuildList() to show what the store
 * then holds. A launchers panel can also add and remove applications and edit the scope of the one
 * named by expanded_; in other panels those widgets stay null, so updateButtons() and
 * showScopeEditor() test for that first. The shared filling_ flag is set while code fills the
 * widgets, so that their change signals are not written back as edits.
 */
#include "palvex/pages/menueditor/widgets/OpenAppsPanel.hpp"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include "MenuTexts.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/stores/OpenAppStore.hpp"

namespace palvex {

namespace {

// Holds the bundle identifier of a row; the role after it, kIdentifierRole + 1, holds whether the
// application is built in.
constexpr int kIdentifierRole = Qt::UserRole + 1;

// The check boxes appear in this order. A kind missing here gets no box, and storeScope() then
// leaves it as the store has it.
constexpr std::array<FileKind, 6> kOfferedKinds{FileKind::image, FileKind::video, FileKind::audio,
                                                FileKind::pdf, FileKind::archive, FileKind::application};

}  // namespace

// Returns at once: the dialog runs on the event loop and calls `done` later, with the chosen file
// or with nullopt when it closes without one. The dialog deletes itself on closing.
void OpenAppsPanel::chooseDesktopFile(QWidget* parent, std::function<void(std::optional<FileURL>)> done) {
  auto* dialog = new QFileDialog(parent, text("menuEditor.openApps.add"), QStringLiteral("/usr/share/applications"),
                                 QStringLiteral("*.desktop"));
  dialog->setObjectName(QStringLiteral("menuEditor.openApps.chooser"));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // `finished` follows an accepted file as well as a cancel, so this flag keeps a chosen file from
  // being followed by nullopt. It is shared because each lambda holds its own copy of the pointer,
  // and it relies on fileSelected being emitted first.
  auto answered = std::make_shared<bool>(false);
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString& path) {
    *answered = true;
    done(FileURL::fromPath(path.toStdString()));
  });
  QObject::connect(dialog, &QFileDialog::finished, dialog, [done, answered](int) {
    if (!*answered) done(std::nullopt);
  });
  dialog->open();
}

// The store is kept by reference and must outlive the panel, and also a chooser that is still
// open, whose answer uses the store directly. An empty `chooser` falls back to
// chooseDesktopFile().
OpenAppsPanel::OpenAppsPanel(const std::string& title, OpenAppQuery query, OpenAppStore& store,
                             DesktopFileChooser chooser, QWidget* parent)
    : QWidget(parent), query_(query), store_(store), chooser_(chooser ? std::move(chooser) : &chooseDesktopFile) {
  setObjectName(QStringLiteral("menuEditor.openApps"));
  setFixedWidth(300);
  const bool launchers = query_ == OpenAppQuery::launchers;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(10);

  auto* heading = new QLabel(oneLine(title), this);
  // A label guesses its format by default, so a title that contains markup would be rendered
  // instead of shown as written.
  heading->setTextFormat(Qt::PlainText);
  heading->setFont(PalvexTypography::bodyStrong());
  layout->addWidget(heading);
  auto* hint = new QLabel(text(launchers ? "menuEditor.openApps.launchersHint" : "menuEditor.openApps.terminalsHint"),
                          this);
  hint->setWordWrap(true);
  hint->setFont(PalvexTypography::caption());
  layout->addWidget(hint);

  items_ = new QStandardItemModel(this);
  list_ = named(new QListView(this), "menuEditor.openApps.list");
  list_->setModel(items_);
  list_->setMaximumHeight(280);
  list_->setTextElideMode(Qt::ElideRight);
  list_->setWordWrap(false);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(list_);
  empty_ = new QLabel(text("menuEditor.openApps.empty"), this);
  empty_->setFont(PalvexTypography::caption());
  layout->addWidget(empty_);

  if (launchers) {
    auto* rowButtons = new QHBoxLayout;
    types_ = named(new QToolButton(this), "menuEditor.openApps.types");
    types_->setIcon(symbolIcon("slider.horizontal.3"));
    types_->setText(text("menuEditor.openApps.types"));
    types_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Tool tips also detect rich text, hence the escaping here and on the list's rows.
    types_->setToolTip(text("menuEditor.openApps.types").toHtmlEscaped());
    // The row is looked up at the click, so the button acts on whichever application is current
    // then.
    connect(types_, &QToolButton::clicked, this, [this] {
      if (const auto id = currentIdentifier()) toggleScopeEditor(*id);
    });
    remove_ = named(new QToolButton(this), "menuEditor.openApps.remove");
    remove_->setIcon(symbolIcon("trash"));
    remove_->setToolTip(text("menuEditor.openApps.remove").toHtmlEscaped());
    connect(remove_, &QToolButton::clicked, this, [this] {
      if (const auto id = currentIdentifier()) store_.remove(*id);
    });
    rowButtons->addWidget(types_);
    rowButtons->addStretch();
    rowButtons->addWidget(remove_);
    layout->addLayout(rowButtons);

    scopeEditor_ = new QWidget(this);
    scopeEditor_->setObjectName(QStringLiteral("menuEditor.openApps.scope"));
    auto* scope = new QVBoxLayout(scopeEditor_);
    scope->setContentsMargins(20, 0, 0, 0);
    scope->setSpacing(3);
    folders_ = named(new QCheckBox(text("openApps.scope.folders"), scopeEditor_), "openApps.scope.folders");
    allFiles_ = named(new QCheckBox(text("openApps.scope.allFiles"), scopeEditor_), "openApps.scope.allFiles");
    scope->addWidget(folders_);
    scope->addWidget(allFiles_);
    for (const FileKind kind : kOfferedKinds) {
      const std::string key = "fileKind." + std::string(rawValue(kind));
      // Only the visible text needs "&" doubled; the accessible name below is given unescaped, or
      // a screen reader would get both characters.
      auto* box = new QCheckBox(mnemonicEscaped(QString::fromStdString(L10n::fileKindName(kind))), scopeEditor_);
      box->setObjectName(QString::fromStdString(key));
      box->setAccessibleName(QString::fromStdString(L10n::fileKindName(kind)));
      scope->addWidget(box);
      kinds_.emplace_back(kind, box);
      // `toggled` also fires for setChecked(), so storeScope() depends on filling_ to tell a
      // user's click from showScopeEditor() filling the boxes.
      connect(box, &QCheckBox::toggled, this, [this] { storeScope(); });
    }
    auto* extensionsLabel = new QLabel(text("openApps.scope.extensions"), scopeEditor_);
    scope->addWidget(extensionsLabel);
    extensions_ = named(new QLineEdit(scopeEditor_), "openApps.scope.extensions");
    extensions_->setPlaceholderText(text("openApps.scope.extensions.placeholder"));
    extensionsLabel->setBuddy(extensions_);
    scope->addWidget(extensions_);
    connect(folders_, &QCheckBox::toggled, this, [this] { storeScope(); });
    connect(allFiles_, &QCheckBox::toggled, this, [this] { storeScope(); });
    // textEdited fires for typing but not for setText(), unlike the check boxes' `toggled`.
    connect(extensions_, &QLineEdit::textEdited, this, [this] { storeScope(); });
    scopeEditor_->hide();
    layout->addWidget(scopeEditor_);
  }

  auto* buttons = new QHBoxLayout;
  if (launchers) {
    auto* add = named(new QPushButton(text("menuEditor.openApps.add"), this), "menuEditor.openApps.add");
    connect(add, &QPushButton::clicked, this, [this] {
      QPointer<OpenAppsPanel> self(this);
      OpenAppStore* store = &store_;
      // Opening the chooser closes the popup this panel sits in, and the page
      // deletes a closed popup with its children: the chooser belongs to the
      // window under the popup, and the answer reaches the store even when
      // this panel is gone.
      QWidget* host = window();
      // In a popup whose parent sits in the main window, `host` becomes the main window; in a
      // panel placed straight in a window it stays that window.
      if (host->windowType() == Qt::Popup && host->parentWidget() != nullptr) host = host->parentWidget()->window();
      // addedWhileClosed_ is copied now, as the member is gone with the panel by the time the
      // answer may come. `self` turns null in that case, and then the store is used through the
      // plain pointer.
      chooser_(host, [self, store, added = addedWhileClosed_](std::optional<FileURL> file) {
        if (!file) return;
        if (self) {
          // With the panel still there, the new application is also selected and its scope editor
          // opened.
          self->addDesktopFile(*file);
        } else if (const auto app = store->addApplication(*file); app && added) {
          added(app->bundleIdentifier);
        }
      });
    });
    buttons->addWidget(add);
  }
  auto* rescan = named(new QPushButton(text("menuEditor.openApps.rescan"), this), "menuEditor.openApps.rescan");
  connect(rescan, &QPushButton::clicked, this, [this] { store_.refresh(); });
  buttons->addWidget(rescan);
  buttons->addStretch();
  layout->addLayout(buttons);

  // The signal names the item and not what changed in it. Titles cannot be edited, so a change by
  // the user is one of the check mark. Nothing touches `item` after setEnabled(), because a
  // rebuild deletes the rows.
  connect(items_, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
    if (filling_) return;
    store_.setEnabled(item->checkState() == Qt::Checked, item->data(kIdentifierRole).toString().toStdString());
  });
  // This has to come after setModel(), which gives the view a new selection model. The connection
  // lasts because rebuildList() refills the same model and never sets another.
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { updateButtons(); });
  // Observing starts before refresh(), so a change that the refresh reports reaches the list;
  // until then rebuildList() shows what the store already holds.
  storeObservation_ = store_.observe([this](const OpenApps&) { rebuildList(); });
  rebuildList();
  store_.refresh();
}

OpenAppsPanel::~OpenAppsPanel() = default;

// Gives nullopt when no row is current, so callers can tell "nothing chosen" from an identifier.
std::optional<std::string> OpenAppsPanel::currentIdentifier() const {
  const QModelIndex current = list_->currentIndex();
  if (!current.isValid()) return std::nullopt;
  return current.data(kIdentifierRole).toString().toStdString();
}

// Replaces every row, then puts the current row back by identifier, since row numbers may shift.
// If "b" was current in a, b, c and "a" has gone, "b" is found again at row 0; if "b" itself has
// gone, no row is chosen here.
void OpenAppsPanel::rebuildList() {
  const auto current = currentIdentifier();
  filling_ = true;
  items_->clear();
  const auto apps = store_.installedApps(query_);
  for (const auto& app : apps) {
    auto* item = new QStandardItem(oneLine(app.displayName));
    item->setCheckable(true);
    item->setCheckState(app.isEnabled ? Qt::Checked : Qt::Unchecked);
    item->setToolTip(QString::fromStdString(app.displayName).toHtmlEscaped());
    item->setData(QString::fromStdString(app.bundleIdentifier), kIdentifierRole);
    item->setData(app.isBuiltIn, kIdentifierRole + 1);
    item->setEditable(false);
    items_->appendRow(item);
    // The item has a valid index only once it is in the model, so this follows appendRow(). An
    // empty `current` equals no identifier.
    if (current == app.bundleIdentifier) list_->setCurrentIndex(item->index());
  }
  filling_ = false;
  list_->setVisible(!apps.empty());
  empty_->setVisible(apps.empty());
  // The edited application has left the store: without this the editor would stay open with
  // nothing to write to.
  if (expanded_ && !store_.apps().find(*expanded_)) {
    expanded_.reset();
    showScopeEditor();
  }
  updateButtons();
}

// Brings the row buttons in line with the current row and with expanded_, so it has to run after a
// change to either.
void OpenAppsPanel::updateButtons() {
  if (!types_) return;
  const QModelIndex current = list_->currentIndex();
  types_->setEnabled(current.isValid());
  // Two empty optionals compare equal, so without the isValid() test a list with no current row
  // and a closed editor would show the open chevron.
  types_->setIcon(symbolIcon(current.isValid() && expanded_ == currentIdentifier() ? "chevron.up"
                                                                                     : "slider.horizontal.3"));
  // Built-in applications cannot be removed from here.
  remove_->setEnabled(current.isValid() && !current.data(kIdentifierRole + 1).toBool());
}

// With "a" expanded, toggling "a" closes the editor, while toggling "b" switches it over to "b"
// without closing.
void OpenAppsPanel::toggleScopeEditor(const std::string& bundleIdentifier) {
  if (expanded_ == bundleIdentifier) {
    expanded_.reset();
  } else {
    expanded_ = bundleIdentifier;
  }
  showScopeEditor();
  updateButtons();
}

void OpenAppsPanel::addDesktopFile(const FileURL& file) {
  const auto added = store_.addApplication(file);
  // When the store returns no application for the file, the selection and the editor stay as they
  // were.
  if (added) openScopeEditor(added->bundleIdentifier);
}

// Unlike toggleScopeEditor() this never closes the editor. An application without a row in the
// list still gets its editor, as long as the store can find it.
void OpenAppsPanel::openScopeEditor(const std::string& bundleIdentifier) {
  expanded_ = bundleIdentifier;
  for (int row = 0; row < items_->rowCount(); ++row) {
    if (items_->item(row)->data(kIdentifierRole).toString().toStdString() == bundleIdentifier)
      list_->setCurrentIndex(items_->index(row, 0));
  }
  showScopeEditor();
  updateButtons();
}

// Fills the editor from the store, or hides it when nothing is expanded or the store does not know
// the identifier.
void OpenAppsPanel::showScopeEditor() {
  if (!scopeEditor_) return;
  const OpenApp* app = expanded_ ? store_.apps().find(*expanded_) : nullptr;
  scopeEditor_->setVisible(app != nullptr);
  if (app == nullptr) return;
  // Filling the editor stores nothing.
  filling_ = true;
  folders_->setChecked(app->scope.folders);
  allFiles_->setChecked(app->scope.allFiles);
  for (auto& [kind, box] : kinds_) {
    box->setChecked(app->scope.kinds.contains(kind));
    // "All files" greys the kinds out but keeps their check marks, so they are still there when it
    // is switched off again.
    box->setEnabled(!app->scope.allFiles);
  }
  QStringList extensions;
  for (const auto& extension : app->scope.extensions) extensions << QString::fromStdString(extension);
  // Gives the text a fixed order: "pdf" and "md" show as "md, pdf" whichever comes first in the
  // scope.
  extensions.sort();
  extensions_->setText(extensions.join(QStringLiteral(", ")));
  filling_ = false;
}

// Runs on each toggle and each keystroke and writes the whole scope. It starts from the stored
// scope, so whatever the editor has no widget for is carried over.
void OpenAppsPanel::storeScope() {
  if (filling_ || !expanded_) return;
  const OpenApp* app = store_.apps().find(*expanded_);
  if (app == nullptr) return;
  // Kinds the editor does not offer (the developer kind of editors) stay.
  OpenAppScope scope = app->scope;
  scope.folders = folders_->isChecked();
  scope.allFiles = allFiles_->isChecked();
  for (auto& [kind, box] : kinds_) {
    if (box->isChecked()) {
      scope.kinds.insert(kind);
    } else {
      scope.kinds.erase(kind);
    }
    box->setEnabled(!scope.allFiles);
  }
  // The normalized form goes to the store alone. The line edit keeps what was typed, since neither
  // this nor rebuildList() refills it for an application that still exists, and so the cursor is
  // not disturbed halfway through a word.
  scope.extensions = OpenAppScope::normalizedExtensions(extensions_->text().toStdString());
  // A copy, because a rebuild triggered by the store may reset expanded_ while setScope() is still
  // using the identifier.
  const std::string id = *expanded_;
  store_.setScope(scope, id);
}

}  // namespace palvex
