// Times the option windows from the request thread's prompt call to the
// window's first paint, offscreen: each window is asked for through the live
// host panels from a worker thread (as an executor asks), 50 times, and
// cancelled once it has painted. An anchor in the same run opens a bare
// dialog with a line edit and two buttons through the same machinery. The
// result panel is timed with 10,000 lines (a folder's checksums). Also
// times one typed character in the batch-rename window with 1,000 files
// until its preview has repainted.
//
//   option_windows
//
// Prints one line per window, "NAME: median X ms, p95 Y ms (budget B ms)",
// and exits 1 when a p95 misses its budget.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "BenchSupport.hpp"
#include "palvex/feedback/PendingPrompt.hpp"
#include "palvex/feedback/widgets/HostedContent.hpp"
#include "palvex/feedback/widgets/LivePanels.hpp"
#include "palvex/media/Picture.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/windows/archiveoptions/widgets/ArchiveOptionsWindow.hpp"
#include "palvex/windows/batchrename/widgets/BatchRenameWindow.hpp"
#include "palvex/windows/crop/widgets/CropWindow.hpp"
#include "palvex/windows/fileinfo/widgets/FileInfoWindow.hpp"
#include "palvex/windows/frameoptions/widgets/FrameOptionsWindow.hpp"
#include "palvex/windows/mergeorder/widgets/MergeOrderWindow.hpp"
#include "palvex/windows/outputmode/widgets/OutputModeWindow.hpp"
#include "palvex/windows/upscale/widgets/UpscaleOptionsWindow.hpp"

using namespace palvex;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kOpens = 50;
constexpr double kOpenBudgetMs = 100.0;
constexpr double kKeystrokeBudgetMs = 30.0;

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// Notes the first paint of a top-level window with the watched name.
class FirstPaint final : public QObject {
 public:
  QString watched;
  std::atomic<bool> painted = false;
  Clock::time_point at;
  QWidget* window = nullptr;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint && !painted) {
      auto* widget = qobject_cast<QWidget*>(object);
      if (widget && widget->window()->objectName() == watched && widget->window()->isVisible()) {
        at = Clock::now();
        window = widget->window();
        painted = true;
      }
    }
    return false;
  }
};

// Sleeps between events (a timer wakes it), so the main thread does not
// take the processor from the worker it waits for.
void runUntil(const std::function<bool()>& done) {
  const auto limit = Clock::now() + std::chrono::seconds(20);
  QTimer tick;
  tick.start(2);
  while (!done() && Clock::now() < limit) {
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

// One window: `ask` runs on a worker, is timed from its start, and must end
// when its stop token is requested.
struct Measured {
  std::string name;
  std::vector<double> ms;
};

Measured measure(const std::string& name, const QString& windowName, FirstPaint& paints,
                 const std::function<void(std::stop_token)>& ask) {
  Measured result{name, {}};
  for (int round = 0; round < kOpens + 3; ++round) {
    paints.watched = windowName;
    paints.painted = false;
    paints.window = nullptr;
    std::atomic<bool> finished = false;
    Clock::time_point start = Clock::now();
    std::stop_source stop;
    std::jthread worker([&] {
      start = Clock::now();
      ask(stop.get_token());
      finished = true;
    });
    runUntil([&] { return paints.painted.load(); });
    if (!paints.painted) {
      std::fprintf(stderr, "%s: the window never painted\n", name.c_str());
      stop.request_stop();
      runUntil([&] { return finished.load(); });
      return result;
    }
    const double ms = std::chrono::duration<double, std::milli>(paints.at - start).count();
    if (round >= 3) result.ms.push_back(ms);  // the first opens warm up fonts and styles
    stop.request_stop();
    runUntil([&] { return finished.load(); });
    // A window that is not waited for (file information) stays open: close
    // it, so the next round times a window of its own.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->objectName() == windowName && window->isVisible()) window->close();
    }
    QApplication::processEvents();
  }
  return result;
}

Picture photo(int width, int height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t index = 0; index < picture.pixels.size(); ++index) {
    picture.pixels[index] = static_cast<std::uint8_t>(index * 2654435761u >> 24);
  }
  return picture;
}

// The anchor: a bare dialog with a line edit and two buttons.
void openBareDialog(const std::shared_ptr<PendingPrompt<std::string>>& prompt) {
  auto* dialog = new QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
  dialog->setObjectName(QStringLiteral("bench.bare"));
  auto* layout = new QHBoxLayout(dialog);
  layout->addWidget(new QLineEdit(dialog));
  layout->addWidget(new QPushButton(QStringLiteral("Cancel"), dialog));
  layout->addWidget(new QPushButton(QStringLiteral("OK"), dialog));
  prompt->setWindowCloser([dialog] {
    dialog->hide();
    dialog->deleteLater();
  });
  QObject::connect(dialog, &QDialog::finished, dialog, [prompt](int) {
    prompt->answer(std::nullopt);
    prompt->closeWindow();
  });
  dialog->show();
}

}  // namespace

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  testing::ScopedHome home;
  FirstPaint paints;
  application.installEventFilter(&paints);

  // 1,000 files in a scratch folder: the rename window reads their dates and
  // asks the disk about every proposed name.
  std::vector<FileURL> files;
  for (int index = 0; index < 1000; ++index) {
    const auto path = home.home() / ("IMG_" + std::to_string(10000 + index) + ".jpg");
    testing::writeFile(path, "");
    files.push_back(FileURL::path(path.string()));
  }
  const Picture picture = photo(4000, 3000);

  LivePanels::Options options;
  options.openBatchRename = [](const auto& prompt, const auto& urls, RenameMode mode) {
    openBatchRenameWindow(prompt, urls, mode, {});
  };
  options.openUpscaleOptions = [](const auto& prompt, const auto& engines, const auto& defaults, const auto& customs,
                                  const auto& settings) {
    openUpscaleOptionsPrompt(prompt, engines, defaults, customs, settings, [] {});
  };
  options.prepareCrop = [](const FileURL& url, const Picture& image) { return prepareCropWindow(url, image); };
  options.openArchiveOptions = [](const auto& prompt, ArchiveOptionsMode mode, const auto& sevenZip) {
    openArchiveOptionsPrompt(prompt, mode, sevenZip, ArchiveToolHook{});
  };
  options.openFrameOptions = [](const auto& prompt, double duration, const FrameOptions& defaults) {
    openFrameOptionsPrompt(prompt, duration, defaults);
  };
  options.openMergeOrder = [](const auto& prompt, const auto& urls, const std::string& title) {
    openMergeOrderPrompt(prompt, urls, title);
  };
  options.openOutputMode = [](const auto& prompt, std::int64_t count, OutputModeKind kind) {
    openOutputModePrompt(prompt, count, kind);
  };
  options.openFileInfo = [](const auto& shown, const FileInfo& info) { openFileInfoPanel(shown, info); };
  LivePanels panels(options);
  const std::vector<FileURL> fifty(files.begin(), files.begin() + 50);
  FileInfo info;
  info.url = files.front();
  info.name = files.front().lastPathComponent();
  info.kind = "JPEG image";
  info.size = 2'400'000;
  info.path = files.front().path();
  PromptSlot bareSlot;
  const PostToMain post = defaultPostToMain();

  std::vector<Measured> figures;
  figures.push_back(measure("anchor (bare QDialog)", QStringLiteral("bench.bare"), paints, [&](std::stop_token stop) {
    askOnMainThread<std::string>(post, openBareDialog, stop, &bareSlot);
  }));
  figures.push_back(measure("crop (4000x3000)", QStringLiteral("crop.window"), paints, [&](std::stop_token stop) {
    panels.promptCrop(FileURL::path("/bench/photo.jpg"), picture, stop);
  }));
  figures.push_back(measure("upscale", QStringLiteral("upscale.options"), paints, [&](std::stop_token stop) {
    panels.promptUpscaleOptions({UpscaleEngine::realesrgan, UpscaleEngine::realcugan}, UpscaleOptions::photo4(), {},
                                {}, stop);
  }));
  figures.push_back(measure("batch-rename (1,000 files)", QStringLiteral("rename.batch"), paints,
                            [&](std::stop_token stop) { panels.runBatchRename(files, RenameMode::replace, stop); }));
  figures.push_back(measure("archive-encrypted", QStringLiteral("archive.options"), paints, [&](std::stop_token stop) {
    panels.promptArchiveOptions(ArchiveOptionsMode::encrypted, std::nullopt, stop);
  }));
  figures.push_back(measure("archive-volumes", QStringLiteral("archive.options"), paints, [&](std::stop_token stop) {
    panels.promptArchiveOptions(ArchiveOptionsMode::volumes, std::nullopt, stop);
  }));
  figures.push_back(measure("frames", QStringLiteral("frames"), paints, [&](std::stop_token stop) {
    panels.promptFrameOptions(95.5, FrameOptions{}, stop);
  }));
  figures.push_back(measure("merge-order (50 files)", QStringLiteral("merge"), paints,
                            [&](std::stop_token stop) { panels.promptOrder(fifty, "Merge", stop); }));
  figures.push_back(measure("output-mode", QStringLiteral("output"), paints, [&](std::stop_token stop) {
    panels.promptOutputMode(12, OutputModeKind::images, stop);
  }));
  // Shown without waiting: the call returns at once and the panel paints.
  figures.push_back(
      measure("file-info", QStringLiteral("info"), paints, [&](std::stop_token) { panels.presentInfo(info); }));

  // A result panel of 10,000 checksum lines, as a folder's hashes show.
  std::vector<std::string> hashLines;
  std::string hashText;
  for (int i = 0; i < 10000; ++i) {
    hashLines.push_back(std::string(64, static_cast<char>('0' + i % 10)) + "  photo-" + std::to_string(i) + ".jpg");
    hashText += hashLines.back() + "\n";
  }
  figures.push_back(measure("result panel (10,000 lines)", QStringLiteral("prompt.result"), paints,
                            [&](std::stop_token stop) { panels.presentResult("SHA-256", hashLines, hashText, {}, stop); }));

  // One typed character with 1,000 files, until the preview has repainted.
  Measured keystroke{"batch-rename-keystroke", {}};
  {
    std::stop_source stop;
    paints.watched = QStringLiteral("rename.batch");
    paints.painted = false;
    std::atomic<bool> finished = false;
    std::jthread worker([&] {
      panels.runBatchRename(files, RenameMode::replace, stop.get_token());
      finished = true;
    });
    runUntil([&] { return paints.painted.load(); });
    QWidget* window = paints.window;
    auto* field = window ? window->findChild<QLineEdit*>(QStringLiteral("rename.field.find")) : nullptr;
    auto* table = window ? window->findChild<QTableView*>(QStringLiteral("rename.preview")) : nullptr;
    if (field && table) {
      for (int round = 0; round < kOpens * 2 + 3; ++round) {
        // Alternately a character and a backspace, so every key edits.
        const bool type = round % 2 == 0;
        QKeyEvent press(QEvent::KeyPress, type ? Qt::Key_G : Qt::Key_Backspace, Qt::NoModifier,
                        type ? QStringLiteral("G") : QString());
        const auto start = Clock::now();
        QApplication::sendEvent(field, &press);
        table->viewport()->repaint();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (round >= 3) keystroke.ms.push_back(ms);
      }
    }
    stop.request_stop();
    runUntil([&] { return finished.load(); });
  }

  bool met = true;
  const auto print = [&met](const Measured& figure, double budget) {
    if (figure.ms.empty()) {
      std::printf("%s: no figure (budget %.0f ms)\n", figure.name.c_str(), budget);
      met = false;
      return;
    }
    const double p95 = percentile(figure.ms, 0.95);
    std::printf("%s: median %.1f ms, p95 %.1f ms (budget %.0f ms)\n", figure.name.c_str(),
                percentile(figure.ms, 0.5), p95, budget);
    if (p95 >= budget) met = false;
  };
  for (const Measured& figure : figures) print(figure, kOpenBudgetMs);
  print(keystroke, kKeystrokeBudgetMs);
  return met ? 0 : 1;
}
