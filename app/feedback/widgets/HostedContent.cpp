#include "palvex/feedback/widgets/HostedContent.hpp"

#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include "palvex/platform/MainContext.hpp"

namespace palvex::HostedContent {

namespace {

constexpr const char* kFitterName = "palvex-hosted-content-fitter";

bool isResizable(const QWidget& window) { return window.minimumSize() != window.maximumSize(); }

void resizeKeepingTopLeft(QWidget& window, const QSize& wanted) {
  if (wanted.width() <= 0 || wanted.height() <= 0) return;
  const QSize size = boundedSize(wanted, window.screen());
  if (size == window.size()) return;
  // Resizing a widget keeps its position, which is its top-left corner.
  if (isResizable(window)) {
    window.resize(size);
  } else {
    window.setFixedSize(size);
  }
}

// Fits the window to the content on each layout request of the window (which
// follows every change of the content's size hint while the window is shown)
// and when the window is shown (a hidden window's layout stops asking). A
// child of the window: it never outlives it.
class Fitter final : public QObject {
 public:
  Fitter(QWidget* content, QWidget& window) : QObject(&window), content_(content), window_(window) {
    setObjectName(QLatin1String(kFitterName));
    window_.installEventFilter(this);
  }

  void fit() {
    if (content_) resizeKeepingTopLeft(window_, content_->sizeHint());
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)) fit();
    return false;
  }

 private:
  QPointer<QWidget> content_;
  QWidget& window_;
};

}  // namespace

QDialog* makePromptPanel(const QString& title, QWidget* parent) {
  auto* panel = new QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                                        Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  panel->setAttribute(Qt::WA_DeleteOnClose, false);
  panel->setSizeGripEnabled(false);
  // "[*]" in a window title marks where a modified flag goes; doubled, it is
  // shown as written.
  QString plain = title;
  plain.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
  panel->setWindowTitle(plain);
  // Equal minimum and maximum sizes are what tells the window manager that a
  // window cannot be resized; `install` keeps them equal.
  panel->setFixedSize(panel->sizeHint().expandedTo(QSize(1, 1)));
  return panel;
}

void install(QWidget* content, QWidget& window) {
  if (QLayout* old = window.layout()) {
    while (QLayoutItem* item = old->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    delete old;
  }
  delete window.findChild<QObject*>(QLatin1String(kFitterName), Qt::FindDirectChildrenOnly);

  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The fitter alone sizes the window; the layout only places the content.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  layout->addWidget(content);

  auto* fitter = new Fitter(content, window);
  fitter->fit();
}

QSize boundedSize(const QSize& wanted, const QScreen* screen) {
  const QSize available = screen ? screen->availableGeometry().size() : sizeWithoutScreen;
  return wanted.boundedTo(available);
}

void presentFromRunLoop(std::function<void()> work) {
  // The main context never runs posted work inline, not even on the main thread.
  postToMainContext(std::move(work));
}

QSize measure(QWidget& widget) {
  widget.ensurePolished();
  return widget.sizeHint();
}

}  // namespace palvex::HostedContent
