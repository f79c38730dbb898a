#pragma once

// Keeps the Files extension state fresh while a window shows: each time the
// window is shown it refreshes the state and polls it every 2 s, and it
// stops polling when the window is hidden. The state must outlive the
// window. Main thread.

#include <chrono>

#include <QObject>

class QWidget;

namespace palvex {

class FilesExtensionStatus;

class ExtensionPolling : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds interval{2000};

  // Watches `window` (and is deleted with it).
  ExtensionPolling(QWidget* window, FilesExtensionStatus& extension);
  ~ExtensionPolling() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  FilesExtensionStatus& extension_;
};

}  // namespace palvex
