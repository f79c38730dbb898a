#include "palvex/feedback/widgets/PromptPanel.hpp"

#include <QDialog>
#include <QPointer>

namespace palvex {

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

void showPromptPanel(QDialog& panel) {
  panel.show();
  panel.raise();
  panel.activateWindow();
}

}  // namespace palvex
