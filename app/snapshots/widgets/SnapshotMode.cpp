/*
 * Builds a throwaway application on Qt's offscreen platform, draws its pages and sample windows,
 * and saves them as PNG files. runSnapshotMode() sets up the environment in a fixed order and
 * hands it to renderPages() and then, if asked, renderWindows(). Both follow the same cycle: show,
 * let the event loop settle, capture, take down, and flush pending deletions before the next one.
 * Their results go through one Output, whose count becomes the closing summary. Nothing calls
 * exec() here; events are delivered only while waitUntilIdle() runs.
 */
#include "palvex/snapshots/widgets/SnapshotMode.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBuffer>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "palvex/core/catalogue/CustomActionParameters.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/ProgressPresenter.hpp"
#include "palvex/feedback/ToastPresenter.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/LivePanels.hpp"
#include "palvex/feedback/widgets/ProgressPanel.hpp"
#include "palvex/feedback/widgets/ToastPanel.hpp"
#include "palvex/media/Picture.hpp"
#include "palvex/platform/Scheduler.hpp"
#include "palvex/shell/AppEnvironment.hpp"
#include "palvex/shell/LaunchOptions.hpp"
#include "palvex/shell/NavigationRequests.hpp"
#include "palvex/shell/widgets/AppDelegate.hpp"
#include "palvex/shell/widgets/MainWindow.hpp"
#include "palvex/stores/LoginItem.hpp"
#include "palvex/support/CredentialStore.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Log.hpp"
#include "palvex/support/ScratchFolder.hpp"
#include "palvex/support/UUID.hpp"
#include "palvex/windows/archiveoptions/widgets/ArchiveOptionsWindow.hpp"
#include "palvex/windows/batchrename/widgets/BatchRenameWindow.hpp"
#include "palvex/windows/crop/widgets/CropWindow.hpp"
#include "palvex/windows/fileinfo/widgets/FileInfoWindow.hpp"
#include "palvex/windows/frameoptions/widgets/FrameOptionsWindow.hpp"
#include "palvex/windows/mergeorder/widgets/MergeOrderWindow.hpp"
#include "palvex/windows/newfile/widgets/NewFileWindows.hpp"
#include "palvex/windows/outputmode/widgets/OutputModeWindow.hpp"
#include "palvex/windows/scriptparameters/widgets/CustomActionParametersWindow.hpp"
#include "palvex/windows/upscale/widgets/UpscaleOptionsWindow.hpp"

namespace palvex {

namespace {

using namespace std::chrono_literals;

// The main window's size, so a page looks as it does on screen.
constexpr QSize kPageWindowSize(1120, 730);
// Upper limits, not fixed delays: a page that falls quiet earlier is captured earlier.
constexpr auto kPageWait = 700ms;
// With the interval below, a job's window has about two seconds (40 looks of 50 ms) to appear.
constexpr auto kWindowLooks = 40;
constexpr auto kWindowLookInterval = 50ms;
constexpr auto kWindowSettle = 400ms;
constexpr auto kBetweenWindows = 200ms;

void printLine(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// Counts the files written and reports every one that was not.
class Output {
 public:
  explicit Output(std::string folder) : folder_(std::move(folder)) {}

  // Takes the optional from capture() directly, so a failed drawing and a failed write are both
  // reported here and the rendering loops need no error handling.
  void write(const std::string& name, const std::optional<QByteArray>& data) {
    if (!data) {
      printLine("SNAPSHOTS: could not draw " + name + "\n");
      return;
    }
    if (const auto reason = Snapshots::writePNG(folder_, name, *data)) {
      printLine("SNAPSHOTS: could not write " + name + ": " + *reason + "\n");
      return;
    }
    // Reached only after the file is in place, so the summary never counts a failed one.
    ++written_;
  }
  int written() const { return written_; }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  int written_ = 0;
};

// The windows on screen. Panels (progress, toasts) are made once and shown
// again, so a job's window is one that was not visible before it.
QSet<QWidget*> visibleTopLevels() {
  // The pointers serve only for comparison with a later listing; they do not keep the widgets
  // alive.
  QSet<QWidget*> found;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible()) found.insert(widget);
  }
  return found;
}

// Ordinary event processing leaves deleteLater() objects waiting; sending these events explicitly
// destroys them now, so they do not pile up over the run.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Holds references only, so copies taken by the window jobs reach the same objects, which must
// outlive those jobs.
struct Services {
  AppEnvironment& environment;
  AppDelegate& delegate;
  ProgressPresenter& progress;
  ToastPresenter& toasts;
};

// Every image gets a new main window, so no state of one page or appearance carries over into the
// next.
void renderPages(const SnapshotRequest& request, Services services, Output& output) {
  auto factories = services.delegate.pageFactories(request.editor);
  NavigationRequests navigation;
  auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
  // The onboarding run shows the onboarding page in place of every page.
  auto onboarding = factories;
  // The map keeps its keys and only the factories are swapped, so whichever page the window opens
  // first, it gets the onboarding page.
  for (auto& [item, factory] : onboarding) {
    factory = [&delegate = services.delegate](NavigationItem) -> QWidget* { return delegate.onboardingPage(); };
  }
  for (const PageSnapshot& page : pageSnapshots()) {
    // A page this build does not have is left out.
    if (page.page && !factories.contains(*page.page)) continue;
    for (const AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
      // Applied before the window is built, so its widgets are created under the appearance they
      // are drawn in.
      applyAppearance(*application, mode, false);
      // Hidden, then deleted: a window closed or deleted while shown stores
      // its size as the user's.
      auto window = std::make_unique<MainWindow>(
          MainWindow::Dependencies{services.environment.settings(), navigation, page.page ? factories : onboarding,
                                   [&environment = services.environment] {
                                     // Refreshed before it is read, so the window gets the state
                                     // as of this call and not an earlier one.
                                     environment.extensionStatus().refresh();
                                     return environment.extensionStatus().state();
                                   },
                                   [] { return false; }},
          page.page);
      // The minimum holds the window at this size even if something in it asks for less; the
      // resize sets the size itself.
      window->setMinimumSize(kPageWindowSize);
      window->resize(kPageWindowSize);
      window->show();
      Snapshots::waitUntilIdle(kPageWait);
      // Captured while the window is still shown and after the wait, when its layout and posted
      // events have been handled.
      output.write(page.stem + "-" + std::string(rawValue(mode)) + ".png", Snapshots::capture(*window));
      window->hide();
      window.reset();
      flushDeletes();
    }
  }
}

// The crop window's sample: 640 by 480 pixels of a diagonal gradient.
Picture samplePicture() {
  Picture picture;
  picture.width = 640;
  picture.height = 480;
  // Three bytes per pixel, row after row: 640 * 480 * 3 = 921600 bytes.
  picture.pixels.resize(static_cast<std::size_t>(picture.width * picture.height * 3));
  const double from[3] = {0.17, 0.33, 0.49};
  const double to[3] = {0.93, 0.76, 0.42};
  // The squared length of the diagonal, 640000; dividing by it turns the projection below into a
  // share from 0 to just under 1.
  const double length = 640.0 * 640.0 + 480.0 * 480.0;
  std::size_t at = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      // At (320, 240) this is (204800 + 115200) / 640000 = 0.5, so the first channel becomes 255 *
      // 0.55, stored as 140.
      const double t = (x * 640.0 + y * 480.0) / length;
      for (int channel = 0; channel < 3; ++channel) {
        picture.pixels[at++] = static_cast<std::uint8_t>(255.0 * (from[channel] + (to[channel] - from[channel]) * t));
      }
    }
  }
  return picture;
}

// Builds the list without opening anything; each window is made only when its job runs. progressID
// is captured by reference and so must outlive the returned jobs.
std::vector<Snapshots::WindowJob> windowJobs(Services services, const std::filesystem::path& samples,
                                             std::optional<UUID>& progressID) {
  const std::vector<FileURL> files = {FileURL::path((samples / "IMG_2041.jpg").string()),
                                      FileURL::path((samples / "IMG_2042.jpg").string()),
                                      FileURL::path((samples / "IMG_2043.jpg").string())};
  for (const auto& file : files) {
    try {
      // One byte is enough for the file to exist; it is no real image, which is why the crop job
      // brings its own picture.
      writeFileAtomically(file.path(), "x", WriteDurability::unsynced);
    } catch (const std::exception&) {
      // The windows show the names either way.
    }
  }
  std::vector<Snapshots::WindowJob> jobs;
  for (const auto& [name, mode] : {std::pair{"archive-encrypted", ArchiveOptionsMode::encrypted},
                                   std::pair{"archive-volumes", ArchiveOptionsMode::volumes}}) {
    // Each job hands its window a fresh pending prompt and keeps no hold on it, because no answer
    // is awaited: the window is only drawn and closed.
    jobs.push_back({name, [mode] {
                      openArchiveOptionsPrompt(std::make_shared<PendingPrompt<ArchiveOptionsChoice>>(), mode,
                                               std::nullopt, ArchiveToolHook{});
                    }});
  }
  jobs.push_back({"frames", [] {
                    openFrameOptionsPrompt(std::make_shared<PendingPrompt<FrameOptions>>(), 125,
                                           FrameOptions{.interval = 5, .limit = 100});
                  }});
  jobs.push_back({"merge-order", [files] {
                    openMergeOrderPrompt(std::make_shared<PendingPrompt<std::vector<FileURL>>>(), files,
                                         L10n::string("action.video.merge"));
                  }});
  jobs.push_back({"crop", [file = files.front()] {
                    // The first call prepares the window from the file and picture and returns a
                    // function; the second call, with the prompt, opens it.
                    prepareCropWindow(file, samplePicture())(std::make_shared<PendingPrompt<CropDecision>>());
                  }});
  jobs.push_back({"template-picker", [] {
                    openTemplatePicker(std::make_shared<PendingPrompt<std::string>>(),
                                       {{"txt", "文本文件.txt", "doc.text"},
                                        {"md", "Markdown.md", "doc.richtext"},
                                        {"sh", "脚本.sh", "terminal"}});
                  }});
  jobs.push_back({"name-prompt", [samples] {
                    openNewFileNamePrompt(std::make_shared<PendingPrompt<std::string>>(),
                                          FileURL::path(samples.string(), true));
                  }});
  jobs.push_back({"upscale", [] {
                    openUpscaleOptionsPrompt(std::make_shared<PendingPrompt<UpscaleOptions>>(),
                                             {UpscaleEngine::realesrgan}, UpscaleOptions::photo4(), {}, {}, [] {});
                  }});
  jobs.push_back({"custom-parameters", [] {
                    // The declarations show each control once or more: choice, text, number and
                    // toggle. The value "2" passed for scale below differs from its declared
                    // default of 4.
                    const auto parsed = CustomActionParameters::parse(
                        "# @param scale \"放大倍数\" choice 2|3|4 = 4\n"
                        "# @param model \"模型\" choice x4plus:通用照片|anime:动漫插画|anime6b:动漫 6B = x4plus\n"
                        "# @param suffix \"文件名后缀\" text = _upscaled\n"
                        "# @param quality \"JPEG 质量\" number 1...100 = 90\n"
                        "# @param keep \"保留元数据\" toggle = true");
                    openCustomActionParametersPrompt(
                        std::make_shared<PendingPrompt<std::map<std::string, std::string>>>(), "AI 放大（Real-ESRGAN）",
                        parsed.parameters, {{"scale", "2"}});
                  }});
  jobs.push_back(
      {"output-mode",
       [] { openOutputModePrompt(std::make_shared<PendingPrompt<OutputModeChoice>>(), 12, OutputModeKind::images); }});
  jobs.push_back({"file-info", [file = files.front()] {
                    const Date now = std::chrono::system_clock::now();
                    // Sample details, not read from the one-byte file; the dates follow the clock,
                    // so this image may differ between runs.
                    const FileInfo info{file, "IMG_2041.jpg", "JPEG image", 3482113, std::nullopt, now,
                                        now,  file.path()};
                    openFileInfoPanel(std::make_shared<PendingPrompt<bool>>(), info);
                  }});
  jobs.push_back({"batch-rename", [files] {
                    openBatchRenameWindow(std::make_shared<PendingPrompt<RenameTransaction>>(), files,
                                          RenameMode::replace, BatchRenameWindowDependencies{});
                  }});
  jobs.push_back({"progress", [services, &progressID] {
                    // Set when the job runs and not when the list is built, so that
                    // renderWindows() sees an operation to finish only after this job.
                    progressID = UUID::random();
                    services.progress.operationStarted(*progressID, ActionID("image.upscale"), 3, {});
                    // One of three items is done and the next stands at 0.4, which gives the panel
                    // a state in mid-run.
                    services.progress.operationProgressed(*progressID, 1, 3);
                    services.progress.operationItemProgressed(*progressID, 0.4);
                  }});
  jobs.push_back({"toast", [services] { services.toasts.show(ActionFeedback::partial("feedback.pdfCreated", 2, 1)); }});
  return jobs;
}

// Opens the jobs one at a time and recognises each job's windows by comparing the visible windows
// before and after.
void renderWindows(Services services, Output& output) {
  auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
  applyAppearance(*application, AppearanceMode::light, false);
  // Declared outside the loop so the sample files exist for every job; the folder goes when this
  // function ends.
  const ScratchFolder samples("snapshot-files", ScratchFolder::Stamp::none);
  std::optional<UUID> progressID;
  for (const auto& job : windowJobs(services, samples.path(), progressID)) {
    // Taken directly before opening: a window still visible from an earlier job is then not
    // mistaken for this one's.
    const QSet<QWidget*> before = visibleTopLevels();
    job.open();
    // Guarded pointers, because a window may delete itself during the waits that follow.
    QList<QPointer<QWidget>> found;
    // Stops at the first look that finds something and keeps all new windows of that look; one
    // that appears later is not captured.
    for (int look = 0; look < kWindowLooks && found.isEmpty(); ++look) {
      // Limit and quiet time are equal, so a look lasts the full 50 ms even when the event loop is
      // idle.
      Snapshots::waitUntilIdle(kWindowLookInterval, kWindowLookInterval);
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && !before.contains(widget)) found.push_back(widget);
      }
    }
    // A window counts as found once it is visible; this gives it time to finish its layout before
    // it is drawn.
    Snapshots::waitUntilIdle(kWindowSettle);
    for (qsizetype index = 0; index < found.size(); ++index) {
      // A vanished window is skipped but keeps its number: if the second of three is gone, the
      // files end in -0 and -2.
      if (!found[index]) continue;
      output.write(windowFileName(job.name, static_cast<std::size_t>(index), static_cast<std::size_t>(found.size())),
                   Snapshots::capture(*found[index]));
    }
    if (found.isEmpty()) {
      printLine("SNAPSHOTS: no window for " + job.name + "\n");
    } else {
      for (const auto& window : found) {
        if (window) window->close();
      }
    }
    // Ends the sample operation so that its progress panel does not stay up into the next job; the
    // reset keeps it from being finished twice.
    if (progressID) {
      services.progress.operationFinished(*progressID);
      progressID.reset();
    }
    // Closing may take effect through events, so they are run before the next job lists what is
    // visible. A reused panel still up at that point would be taken for an old window.
    Snapshots::waitUntilIdle(kBetweenWindows);
    flushDeletes();
  }
}

}  // namespace

namespace Snapshots {

// grab() paints the widget into a pixmap itself, so it needs no screen and includes the child
// widgets.
std::optional<QByteArray> capture(QWidget& window) {
  const QPixmap pixels = window.grab();
  if (pixels.isNull()) return std::nullopt;
  QByteArray data;
  QBuffer buffer(&data);
  // The format is named because a buffer has no file name from which it could be derived.
  if (!buffer.open(QIODevice::WriteOnly) || !pixels.toImage().save(&buffer, "PNG")) return std::nullopt;
  return data;
}

std::optional<std::string> writePNG(const std::string& folder, const std::string& name, const QByteArray& data) {
  try {
    // The view carries the size explicitly, since PNG data contains zero bytes that would end a C
    // string early.
    writeFileAtomically(std::filesystem::path(folder) / name,
                        std::string_view(data.constData(), static_cast<std::size_t>(data.size())),
                        WriteDurability::unsynced);
    // Nothing returned means success here; a value is the reason for the failure.
    return std::nullopt;
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
}

// Polls the event dispatcher instead of entering a nested event loop. With the default quiet time,
// if the last event is handled 30 ms after the start, it returns at about 80 ms.
void waitUntilIdle(std::chrono::milliseconds limit, std::chrono::milliseconds quiet) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto lastWork = start;
  auto* dispatcher = QAbstractEventDispatcher::instance();
  while (true) {
    const auto now = Clock::now();
    // Checked only between rounds of events, so a single slow handler can run past the limit.
    if (now - start >= limit || now - lastWork >= quiet) return;
    // Without a dispatcher nothing counts as work, and the wait ends once the quiet time has
    // passed.
    const bool worked = dispatcher ? dispatcher->processEvents(QEventLoop::AllEvents) : false;
    if (worked) {
      // Read again after the work, so the time the handlers took is not counted as quiet.
      lastWork = Clock::now();
    } else {
      // processEvents() returns at once when nothing is pending; the short sleep keeps the loop
      // from using a full core.
      std::this_thread::sleep_for(1ms);
    }
  }
}

}  // namespace Snapshots

int runSnapshotMode(int argc, char** argv, const SnapshotRequest& request) {
  // Nothing is shown: the pages are drawn offscreen, whatever display there is.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The application picks its platform while it is constructed, so the variable above has to be
  // set first.
  QApplication application(argc, argv);
  QApplication::setApplicationName("palvex");
  // There are moments between two captures with no window open, and closing the last one must not
  // ask the application to quit.
  QApplication::setQuitOnLastWindowClosed(false);

  Output output(request.folder);
  std::optional<std::string> failure;
  try {
    createDirectories(request.folder, 0755);
  } catch (const std::exception& error) {
    failure = std::string(error.what());
  }
  // Decided before any service is built, so an unusable folder costs neither a scratch container
  // nor a window.
  if (failure) {
    printLine("SNAPSHOTS: cannot use " + request.folder + ": " + *failure + "\n");
    printLine(snapshotSummary(0, request.folder));
    return 0;
  }

  try {
    // Declared first in this block and therefore destroyed last, after everything that works on
    // files inside it.
    const ScratchFolder container("snapshots", ScratchFolder::Stamp::none);
    // The user's container is never touched: its tools' folders are stamped by this one.
    ScratchFolder::stampWith(FileURL::path(container.path().string(), true));
    // Both presenters are created outside the inner block, so they outlive the environment and the
    // delegate, and the references in Services stay valid throughout the rendering.
    std::shared_ptr<ToastPresenter> toasts = makeApplicationToastPresenter();
    std::shared_ptr<ProgressPresenter> progress = makeApplicationProgressPresenter();
    {
      // The user's keyring is never read: an unlock prompt would hold the run.
      AppEnvironment environment(FileURL::path(container.path().string(), true), std::make_shared<InMemoryLoginItem>(),
                                 std::nullopt, std::make_shared<LivePanels>(), std::make_shared<LiveConflictPrompt>(),
                                 std::make_shared<InMemoryCredentialStore>(), progress, nullptr, nullptr,
                                 [](const ActionFeedback&) {});
      AppDelegate delegate(AppDelegate::Dependencies{application, environment, MainContextScheduler::shared(),
                                                     AppDelegate::Mode::testHost},
                           LaunchOptions{});
      const Services services{environment, delegate, *progress, *toasts};
      renderPages(request, services, output);
      if (request.includesWindows) renderWindows(services, output);
      // Done while the environment and the delegate still exist, since widgets awaiting deletion
      // may refer to them.
      flushDeletes();
    }
  } catch (const std::exception& error) {
    // An exception ends the rendering but not the report: files already written stay counted in
    // the summary that follows.
    printLine(std::string("SNAPSHOTS: stopped: ") + error.what() + "\n");
  }
  printLine(snapshotSummary(output.written(), request.folder));
  return 0;
}

}  // namespace palvex
