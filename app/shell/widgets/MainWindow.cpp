/*
 * Builds the main window: a sidebar of grouped pages with a status footer on the left, and the
 * selected page on the right. A change of page goes through the sidebar's current row, whose
 * signal makes the new page from its factory and drops the old one. Requests from elsewhere wait
 * in the shared navigation slot and are taken when the window is shown, or at once if it is
 * visible. The footer shows the last extension state that was read, and colours are set again when
 * the palette or font changes. Size and position are kept in a settings file between runs.
 */
#include "palvex/shell/widgets/MainWindow.hpp"

#include <exception>
#include <utility>
#include <set>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/SymbolIcon.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/shell/AppInfo.hpp"
#include "palvex/shell/NavigationRequests.hpp"
#include "palvex/shell/SidebarModel.hpp"
#include "palvex/stores/SettingsStore.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace {

// Only page rows carry data under this role. Headers have none, and that is how the code below
// tells the two kinds of row apart.
constexpr int kPageRole = Qt::UserRole + 1;
constexpr QSize kDefaultSize(1120, 730);
constexpr QSize kMinimumSize(900, 600);
constexpr int kSidebarMinimumWidth = 180;
// Only the starting width, which the user can drag between the minimum and the maximum: 200 of the
// default 1120 leaves 920 for the page.
constexpr int kSidebarPreferredWidth = 200;
constexpr int kSidebarMaximumWidth = 260;
constexpr int kDotSize = 7;
constexpr int kHeaderHeight = 26;
constexpr int kRowHeight = 26;
const QColor kExtensionOnColour(52, 199, 89);
const QColor kExtensionOffColour(255, 149, 0);
constexpr auto kGeometryKey = "main/geometry";

// Adwaita's symbolic icons are drawn dark; a platform theme would recolour
// them for the palette, so the sidebar does that itself: text colour, and
// the highlighted-text colour on the selected row.
QIcon tintedIcon(const QIcon& source, const QPalette& palette) {
  if (source.isNull()) return source;
  QIcon tinted;
  // 16 is the sidebar's icon size; 32 gives a screen at twice the scale a sharp image instead of
  // an enlarged one.
  for (const int size : {16, 32}) {
    const QPixmap shape = source.pixmap(QSize(size, size), 1.0);
    for (const auto& [mode, colour] : {std::pair{QIcon::Normal, palette.color(QPalette::Text)},
                                       std::pair{QIcon::Selected, palette.color(QPalette::HighlightedText)}}) {
      // A copy for each colour, so that the second one starts from the untouched shape.
      QPixmap pixmap = shape;
      QPainter painter(&pixmap);
      // SourceIn keeps the transparency of what is already drawn and replaces its colour, so the
      // fill below colours the symbol and not the whole square.
      painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
      painter.fillRect(pixmap.rect(), colour);
      painter.end();
      tinted.addPixmap(pixmap, mode);
    }
  }
  return tinted;
}

// Draws in logical units on a bitmap sized in device pixels: at a ratio of 2 the bitmap is 14 by
// 14 pixels, while the circle is still given as 7 by 7. A new pixmap has undefined content, hence
// the transparent fill.
QPixmap dotPixmap(const QColor& colour, qreal ratio) {
  QPixmap pixmap(QSize(kDotSize, kDotSize) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawEllipse(QRectF(0, 0, kDotSize, kDotSize));
  return pixmap;
}

}  // namespace

// The order of the steps matters: buildSidebar reads pages_ and extensionStateOf_, the detail
// stack must exist before select makes the first page, and the colours can be set only once the
// sidebar rows and footer labels are there.
MainWindow::MainWindow(Dependencies dependencies, std::optional<NavigationItem> selection, QWidget* parent)
    : QMainWindow(parent),
      navigation_(dependencies.navigation),
      pages_(std::move(dependencies.pages)),
      extensionStateOf_(std::move(dependencies.extensionState)),
      systemPrefersDark_(std::move(dependencies.systemPrefersDark)),
      openExtensionSettings_(std::move(dependencies.openExtensionSettings)),
      restartFiles_(std::move(dependencies.restartFiles)),
      appearance_(dependencies.settings.settings().appearance) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(qText(L10n::string("app.name")));
  setMinimumSize(kMinimumSize);
  resize(kDefaultSize);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName(QStringLiteral("main.splitter"));
  // Without this, dragging the handle far enough would fold the sidebar away in spite of its
  // minimum width.
  splitter->setChildrenCollapsible(false);
  auto* pane = new QWidget(splitter);
  pane->setObjectName(QStringLiteral("sidebar"));
  pane->setMinimumWidth(kSidebarMinimumWidth);
  pane->setMaximumWidth(kSidebarMaximumWidth);
  pane->setBackgroundRole(QPalette::Base);
  pane->setAutoFillBackground(true);
  buildSidebar(pane);
  detail_ = new QStackedWidget(splitter);
  detail_->setObjectName(QStringLiteral("main.detail"));
  splitter->addWidget(pane);
  splitter->addWidget(detail_);
  // Extra width goes to the page, so the sidebar keeps its size when the window grows.
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({kSidebarPreferredWidth, kDefaultSize.width() - kSidebarPreferredWidth});
  setCentralWidget(splitter);

  // The same command as the program's own Preferences…: it asks for the page
  // the way every other part of the program does.
  auto* preferences = new QAction(qText(L10n::string("menu.preferences")).replace('&', QStringLiteral("&&")), this);
  preferences->setObjectName(QStringLiteral("menu.preferences"));
  preferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  preferences->setShortcutContext(Qt::WindowShortcut);
  connect(preferences, &QAction::triggered, this, [this] { navigation_.request(NavigationItem::preferences); });
  addAction(preferences);

  // Undo and Redo of the settings pages' changes. A focused text field takes
  // these keys first and undoes its own typing.
  undo_ = new QAction(qText(L10n::string("window.undo")), this);
  undo_->setObjectName(QStringLiteral("window.undo"));
  undo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  undo_->setShortcutContext(Qt::WindowShortcut);
  connect(undo_, &QAction::triggered, this, [this] { undoManager_->undo(); });
  addAction(undo_);
  redo_ = new QAction(qText(L10n::string("window.redo")), this);
  redo_->setObjectName(QStringLiteral("window.redo"));
  redo_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  redo_->setShortcutContext(Qt::WindowShortcut);
  connect(redo_, &QAction::triggered, this, [this] { undoManager_->redo(); });
  addAction(redo_);
  auto followUndoManager = [this] {
    undo_->setEnabled(undoManager_->canUndo());
    redo_->setEnabled(undoManager_->canRedo());
  };
  undoObservation_ = undoManager_->observe(followUndoManager);
  // Actions start out enabled, so their state is read once here and does not wait for the first
  // change in the history.
  followUndoManager();

  std::set<NavigationItem> registered;
  for (const auto& [item, factory] : pages_) registered.insert(item);
  // With no page registered nothing is selected and the detail stays empty. Otherwise select moves
  // the sidebar's current row, and that makes the page.
  if (const auto first = initialSelection(selection, registered)) select(*first);

  sidebar_->setFocus(Qt::OtherFocusReason);
  applyPaletteColours();
  restoreWindowGeometry();

  settingsObservation_ = dependencies.settings.observe(
      [this](const AppSettings& settings) { appearanceMayHaveChanged(settings.appearance); });
  navigationObservation_ = navigation_.observe([this](const std::optional<NavigationItem>& item) {
    // While the window is hidden the request stays in the slot for showEvent. Taking it sends a
    // nullopt to this same observer, and the check on the item ends that second round.
    if (item && isVisible()) applyPendingNavigation();
  });
}

MainWindow::~MainWindow() {
  // The base class deletes the sidebar after this object's members are gone;
  // a selection change on the way must not reach showPage.
  sidebar_->selectionModel()->disconnect(this);
  // closeEvent saves too, so this covers a window that is still open when it is destroyed.
  if (isVisible()) saveWindowGeometry();
}

// Turns the registered pages into one flat list, each section's header followed by its pages, and
// connects the current row to showPage.
void MainWindow::buildSidebar(QWidget* pane) {
  sidebarModel_ = new QStandardItemModel(this);
  std::set<NavigationItem> registered;
  for (const auto& [item, factory] : pages_) registered.insert(item);
  for (const SidebarSection& section : sidebarSections(registered)) {
    // Headers are disabled rows: they cannot be selected, and the arrow keys
    // pass over them.
    auto* header = new QStandardItem(qText(L10n::string(titleKey(section.group))));
    header->setFlags(Qt::NoItemFlags);
    header->setFont(PalvexTypography::captionStrong());
    header->setSizeHint(QSize(0, kHeaderHeight));
    header->setTextAlignment(Qt::AlignLeft | Qt::AlignBottom);
    sidebarModel_->appendRow(header);
    for (const NavigationItem item : section.items) {
      auto* row = new QStandardItem(qText(L10n::string(titleKey(item))));
      row->setSizeHint(QSize(0, kRowHeight));
      row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      // Stored as an int, which select compares with and the row handler below casts back to the
      // page.
      row->setData(static_cast<int>(item), kPageRole);
      sidebarModel_->appendRow(row);
    }
  }

  sidebar_ = new QListView(pane);
  sidebar_->setObjectName(QStringLiteral("sidebar.pages"));
  sidebar_->setAccessibleName(qText(L10n::string("sidebar.pages")));
  sidebar_->setModel(sidebarModel_);
  sidebar_->setFrameShape(QFrame::NoFrame);
  sidebar_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
  sidebar_->setIconSize(QSize(16, 16));
  // setModel gives the view a new selection model, so this connection must come after it; one made
  // earlier would hang on the old object.
  connect(sidebar_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            const QVariant page = current.data(kPageRole);
            // Headers and an invalid index, such as the one for no current row, carry no page and
            // leave the detail as it is.
            if (!page.isValid()) return;
            const auto item = static_cast<NavigationItem>(page.toInt());
            // Landing on the row of the page already shown must not build it again, since that
            // would throw away what the page holds.
            if (item != selection_) showPage(item);
          });

  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(8, 4, 8, 0);
  layout->setSpacing(0);
  layout->addWidget(sidebar_, 1);
  layout->addWidget(buildFooter());
}

// Without a state callback the footer holds only the version, and the button, dot and text are not
// made. Code that touches them therefore tests for them or for a known state first.
QWidget* MainWindow::buildFooter() {
  auto* footer = new QWidget;
  footer->setObjectName(QStringLiteral("sidebar.footer"));
  auto* layout = new QVBoxLayout(footer);
  layout->setContentsMargins(6, 8, 6, 8);
  layout->setSpacing(4);

  if (extensionStateOf_) {
    // A flat button around the dot and the text: while the module is not
    // installed it opens the extension's settings, while Files has not
    // loaded it it offers to restart Files; while it is on there is nothing
    // to do.
    extensionButton_ = new QPushButton(footer);
    extensionButton_->setObjectName(QStringLiteral("sidebar.extension.button"));
    extensionButton_->setFlat(true);
    extensionButton_->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(extensionButton_);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(6);
    extensionDot_ = new QLabel(extensionButton_);
    extensionDot_->setObjectName(QStringLiteral("sidebar.extension.dot"));
    extensionDot_->setFixedSize(kDotSize, kDotSize);
    extensionText_ = new QLabel(extensionButton_);
    extensionText_->setObjectName(QStringLiteral("sidebar.extension"));
    extensionText_->setTextFormat(Qt::PlainText);
    // Both labels let the mouse through; otherwise they would cover the button and take the clicks
    // meant for it.
    extensionText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    extensionDot_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(extensionDot_, 0, Qt::AlignVCenter);
    row->addWidget(extensionText_, 1);
    connect(extensionButton_, &QPushButton::clicked, this, [this] {
      // Acts on the state last read, not on a fresh one. Before the first successful read the
      // optional is empty and equals neither value, so a click does nothing.
      if (extensionState_ == FilesExtensionState::notInstalled && openExtensionSettings_) openExtensionSettings_();
      if (extensionState_ == FilesExtensionState::installedNotLoaded && restartFiles_) restartFiles_();
    });
    layout->addWidget(extensionButton_);
  }

  versionText_ = new QLabel(qText(L10n::format("sidebar.version %@", AppInfo::shortVersion())), footer);
  versionText_->setObjectName(QStringLiteral("sidebar.version"));
  versionText_->setTextFormat(Qt::PlainText);
  layout->addWidget(versionText_);

  // Comes last, because showing the state writes to the labels and the button made above.
  refreshExtensionState();
  return footer;
}

// The secondary and tertiary colours come from the current palette, so they
// are set again whenever the appearance changes.
void MainWindow::applyPaletteColours() {
  // The label's own palette is changed and set back, so only its text colour differs from what it
  // inherits.
  QPalette version = versionText_->palette();
  version.setColor(QPalette::WindowText, PalvexColor::text3());
  versionText_->setPalette(version);
  versionText_->setFont(PalvexTypography::caption());
  if (extensionText_) {
    QPalette secondary = extensionText_->palette();
    secondary.setColor(QPalette::WindowText, PalvexColor::text2());
    extensionText_->setPalette(secondary);
    extensionText_->setFont(PalvexTypography::caption());
  }
  const QPalette palette = QApplication::palette();
  // The icons are bitmaps with their colour painted in and would not follow a new palette, so they
  // are drawn again. Headers only need a new text colour.
  for (int row = 0; row < sidebarModel_->rowCount(); ++row) {
    QStandardItem* item = sidebarModel_->item(row);
    const QVariant page = item->data(kPageRole);
    if (page.isValid()) {
      item->setIcon(tintedIcon(symbolIcon(symbol(static_cast<NavigationItem>(page.toInt()))), palette));
    } else {
      item->setForeground(PalvexColor::text2());
    }
  }
}

// If the read throws, the error is logged and the footer keeps showing the last known state.
void MainWindow::refreshExtensionState() {
  if (!extensionStateOf_) return;
  try {
    extensionState_ = extensionStateOf_();
  } catch (const std::exception& error) {
    Log::app().error("Could not read the file manager extension state", error);
    return;
  }
  showExtensionState();
}

// Shows the stored state without reading it again, so that changeEvent can redraw the footer
// without another query.
void MainWindow::showExtensionState() {
  // Empty until a read succeeds, and for good in a window without a state callback, where the
  // widgets used below do not exist.
  if (!extensionState_) return;
  const bool on = *extensionState_ == FilesExtensionState::on;
  const char* key = on ? "sidebar.extension.on"
                       : *extensionState_ == FilesExtensionState::installedNotLoaded ? "sidebar.extension.notLoaded"
                                                                                     : "sidebar.extension.off";
  const QString text = qText(L10n::string(key));
  extensionText_->setText(text);
  extensionButton_->setAccessibleName(text);
  extensionButton_->setEnabled(!on);
  // A push button sizes itself by its own text and icon, both empty here, and not by the layout
  // inside it. The height is therefore set by hand: the label's plus the layout's 2 above and 2
  // below, so a label of 15 gives 19.
  extensionButton_->setMinimumHeight(extensionText_->sizeHint().height() + 4);
  // Drawn anew each time, so the dot fits both the state and the pixel ratio the window has now.
  extensionDot_->setPixmap(dotPixmap(on ? kExtensionOnColour : kExtensionOffColour, devicePixelRatioF()));
}

// Does not show the page itself: moving the current row fires the signal connected in
// buildSidebar, which calls showPage. Returns false and changes nothing if no row holds the page.
bool MainWindow::select(NavigationItem item) {
  for (int row = 0; row < sidebarModel_->rowCount(); ++row) {
    const QModelIndex index = sidebarModel_->index(row, 0);
    // A header gives an invalid QVariant, which equals no int, so it never matches.
    if (index.data(kPageRole) == QVariant(static_cast<int>(item))) {
      sidebar_->setCurrentIndex(index);
      return true;
    }
  }
  return false;
}

void MainWindow::showPage(NavigationItem item) {
  // deleteLater: the old page may be the one whose button asked for this
  // page, and it is still inside that call.
  if (page_) {
    detail_->removeWidget(page_);
    page_->deleteLater();
    page_ = nullptr;
  }
  // Set before the page is made, so that it agrees with the sidebar's row even if the factory
  // fails, and reloadPage then tries the same page again.
  selection_ = item;
  QWidget* page = nullptr;
  try {
    // at() throws for a page without a factory, and the handler below treats that like a factory
    // that throws: it is logged and an empty page is shown.
    page = pages_.at(item)(item);
  } catch (const std::exception& error) {
    Log::app().error("Could not make the page " + std::string(rawValue(item)), error);
  }
  if (!page) page = new QWidget;  // an empty detail rather than the old page
  detail_->addWidget(page);
  detail_->setCurrentWidget(page);
  page_ = page;
}

// Calls showPage directly, because the sidebar's row is already the right one and selecting it
// again would build nothing.
void MainWindow::reloadPage() {
  if (selection_) showPage(*selection_);
}

void MainWindow::applyPendingNavigation() {
  // Taking empties the slot, so a request is used once, even when its page turns out not to be in
  // the sidebar.
  const auto item = navigation_.take();
  if (item && !select(*item)) {
    Log::app().info("Navigation to " + std::string(rawValue(*item)) + " ignored: the page is not available");
  }
}

void MainWindow::appearanceMayHaveChanged(AppearanceMode mode) {
  // The observer passes on the whole settings, so a change to some other setting ends here without
  // repainting the program.
  if (mode == appearance_) return;
  appearance_ = mode;
  auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!application) return;
  // Stays false, meaning not dark, if there is no callback or the callback throws.
  bool systemIsDark = false;
  if (systemPrefersDark_) {
    try {
      systemIsDark = systemPrefersDark_();
    } catch (const std::exception& error) {
      Log::app().error("Could not read the desktop colour scheme", error);
    }
  }
  applyAppearance(*application, mode, systemIsDark);
}

// Makes up for the time the window was hidden: the footer's state may be old, and a page request
// may have been left in the slot.
void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  refreshExtensionState();
  applyPendingNavigation();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Accepted without WA_DeleteOnClose, the close only hides the window; the
  // program keeps running (it does not quit when its last window closes).
  saveWindowGeometry();
  Log::app().info("Configuration window closed");
  QMainWindow::closeEvent(event);
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
    // Such events can arrive before the footer is built. The version label is made after the
    // sidebar rows and the extension labels, so once it exists, so does everything
    // applyPaletteColours touches.
    if (versionText_) applyPaletteColours();
    showExtensionState();
  }
}

QString MainWindow::windowStateFile() {
  // The generic location does not include the program's name, so its folder is added here; on
  // Linux this is usually ~/.config/palvex/windows.conf.
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/palvex/windows.conf");
}

void MainWindow::restoreWindowGeometry() {
  const QSettings state(windowStateFile(), QSettings::IniFormat);
  const QByteArray geometry = state.value(QString::fromLatin1(kGeometryKey)).toByteArray();
  // No saved geometry, or one that Qt rejects, falls through to the centre of the primary screen.
  if (!geometry.isEmpty() && restoreGeometry(geometry)) return;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    // Centred in the area left free by panels: with 1920 by 1080 available, a frame of 1120 by 730
    // lands at about 400, 175.
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void MainWindow::saveWindowGeometry() const {
  QSettings state(windowStateFile(), QSettings::IniFormat);
  state.setValue(QString::fromLatin1(kGeometryKey), saveGeometry());
  // Writes the file now. Left to the destructor, the write would come after the status check, and
  // a failure would go unlogged.
  state.sync();
  if (state.status() != QSettings::NoError) Log::app().error("Could not save the main window's size and position");
}

}  // namespace palvex
