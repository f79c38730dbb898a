#include "palvex/feedback/widgets/PromptPanel.hpp"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QWidget>

namespace palvex {

namespace {

constexpr const char* kDefaultKeysName = "palvex-default-button-keys";

// Return and Enter on a check box or a radio button of the panel go to the
// panel, which presses its default button. Some desktops' themes (GNOME's)
// let these keys press the focused button itself: the check box would be
// ticked and a chosen radio button would swallow the key. Watches the whole
// application, so it sees the key before the button's own handlers; a child
// of the panel, it goes with it.
class DefaultButtonKeys final : public QObject {
 public:
  explicit DefaultButtonKeys(QDialog& panel) : QObject(&panel), panel_(panel) {
    setObjectName(QLatin1String(kDefaultKeysName));
    QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    const bool choice = qobject_cast<QCheckBox*>(watched) != nullptr || qobject_cast<QRadioButton*>(watched) != nullptr;
    if (!choice || static_cast<QWidget*>(watched)->window() != &panel_) return false;
    if (event->type() == QEvent::KeyPress) {
      QKeyEvent forwarded(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat());
      QCoreApplication::sendEvent(&panel_, &forwarded);
    }
    return true;
  }

 private:
  QDialog& panel_;
};

}  // namespace

void bindPromptPanel(const std::shared_ptr<AnyPendingPrompt>& prompt, QDialog* panel,
                     std::function<void(bool accepted)> deliver) {
  prompt->setWindowCloser([panel = QPointer<QDialog>(panel)] {
    if (!panel) return;
    panel->hide();
    panel->deleteLater();
  });
  // The prompt holds the panel only weakly (its closer), so the panel may hold the prompt.
  QObject::connect(panel, &QDialog::finished, panel, [prompt, deliver = std::move(deliver)](int result) {
    deliver(result == QDialog::Accepted);
    prompt->closeWindow();
  });
}

void returnTakesDefaultButton(QDialog& panel) {
  if (panel.findChild<QObject*>(QLatin1String(kDefaultKeysName), Qt::FindDirectChildrenOnly) == nullptr) {
    new DefaultButtonKeys(panel);
  }
}

void showPromptPanel(QDialog& panel) {
  returnTakesDefaultButton(panel);
  placePrompt(panel);
  panel.show();
  panel.raise();
  panel.activateWindow();
}

namespace {

constexpr int kCascadeStep = 28;
constexpr const char* kPromptProperty = "palvexPrompt";

}  // namespace

QPoint cascadedPromptPosition(const QSize& size, const QRect& area, int showing) {
  const QPoint centred(area.left() + (area.width() - size.width()) / 2,
                       area.top() + (area.height() - size.height()) / 2);
  // How many steps fit before the window would leave the area.
  const int roomX = area.right() + 1 - (centred.x() + size.width());
  const int roomY = area.bottom() + 1 - (centred.y() + size.height());
  const int steps = std::max(1, std::min(roomX, roomY) / kCascadeStep + 1);
  const int step = std::max(0, showing) % steps;
  return {std::max(area.left(), centred.x() + step * kCascadeStep),
          std::max(area.top(), centred.y() + step * kCascadeStep)};
}

void placePrompt(QWidget& window) {
  int showing = 0;
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    if (other != &window && other->isVisible() && other->property(kPromptProperty).toBool()) ++showing;
  }
  window.setProperty(kPromptProperty, true);
  const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // A window its maker sized keeps that size.
  if (!window.testAttribute(Qt::WA_Resized)) window.adjustSize();
  window.move(cascadedPromptPosition(window.size(), screen->availableGeometry(), showing));
}

}  // namespace palvex
