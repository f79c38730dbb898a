#include "ModuleClicks.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "ModuleHarness.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/core/menu/MenuConfiguration.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Json.hpp"

namespace palvex::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Only a broken program or module waits this long.
constexpr auto kLimit = std::chrono::seconds(30);

// The request files the module puts into "requests" and the result files the
// program puts into "results" (each renamed in), as they appear. A result
// counts only for a request seen here: at its start the program also stores
// results for requests it finds claimed but unanswered (those of earlier
// clicks whose result files were removed).
class QueueWatch {
 public:
  QueueWatch(const fs::path& requests, const fs::path& results) : results_(results) {
    createDirectories(requests, 0700);
    createDirectories(results, 0700);
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "inotify");
    requestsWatch_ = ::inotify_add_watch(fd_, requests.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    resultsWatch_ = ::inotify_add_watch(fd_, results.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    if (requestsWatch_ < 0 || resultsWatch_ < 0) {
      const int error = errno;
      ::close(fd_);
      throw std::system_error(error, std::generic_category(), "cannot watch the queue's folders");
    }
  }
  ~QueueWatch() { ::close(fd_); }
  QueueWatch(const QueueWatch&) = delete;
  QueueWatch& operator=(const QueueWatch&) = delete;

  // Readable when something appeared in a folder watched.
  int fd() const { return fd_; }

  // Forgets the requests seen so far.
  void reset() {
    arrived();
    requested_.clear();
  }

  // The path of the result file of a request seen since the last reset, once
  // it has appeared.
  std::optional<fs::path> arrived() {
    alignas(inotify_event) char buffer[4096];
    while (true) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0) continue;
        const std::string name(event->name);
        if (!name.ends_with(".json")) continue;
        if (event->wd == requestsWatch_) {
          requested_.insert(name);
        } else if (event->wd == resultsWatch_ && requested_.contains(name)) {
          answered_ = results_ / name;
        }
      }
    }
    return std::exchange(answered_, std::nullopt);
  }

 private:
  fs::path results_;
  int fd_ = -1;
  int requestsWatch_ = -1;
  int resultsWatch_ = -1;
  std::set<std::string> requested_;
  std::optional<fs::path> answered_;
};

}  // namespace

struct ModuleClicks::State {
  fs::path folder;
  fs::path link;
  Results results;
  QueueWatch watch;
  extension_testing::Provider provider;

  State(fs::path folder, fs::path link, Results results, const fs::path& container)
      : folder(std::move(folder)), link(std::move(link)), results(results),
        watch(container / "requests", container / "results") {}
};

ModuleClicks::ModuleClicks(const fs::path& home, const fs::path& container, Results results) {
  // The symbolic-link entry is off in the default menus.
  MenuConfiguration menus = DefaultMenuConfiguration::make();
  menus.setEnabled(true, ActionID("folder.createSymlink"), MenuScene::folder());
  createDirectories(container / "config", 0700);
  writeFileAtomically(container / "config" / "menu-configuration.json", dumpPretty(Json(menus)));
  const fs::path folder = home / "Projects";
  fs::create_directory(folder);
  const fs::path link = home / ("Projects " + L10n::string("symlink.suffix"));
  state_ = std::make_unique<State>(folder, link, results, container);
}

ModuleClicks::~ModuleClicks() = default;

double ModuleClicks::click() {
  const auto menu = state_->provider.fileItems({extension_testing::FakeFile::folder(state_->folder.string())});
  const auto* entry = menu.findOrNull("Palvex::folder.createSymlink");
  if (entry == nullptr) throw ClickFailed("the folder's menu has no symbolic-link entry");
  std::optional<fs::path> stored;
  state_->watch.reset();
  // The main loop sleeps until the module's calls are answered, the watch
  // sees a file or the limit passes, so the clock stops as the result
  // appears (a loop that polled would add up to its own pause to every click).
  bool timedOut = false;
  const auto flag = [](gpointer raised) -> gboolean {
    *static_cast<bool*>(raised) = true;
    return G_SOURCE_REMOVE;
  };
  const guint limit = g_timeout_add(static_cast<guint>(std::chrono::milliseconds(kLimit).count()), flag, &timedOut);
  const guint watch = g_unix_fd_add(
      state_->watch.fd(), G_IO_IN, [](gint, GIOCondition, gpointer) -> gboolean { return G_SOURCE_CONTINUE; },
      nullptr);
  const auto begin = Clock::now();
  entry->activate();
  while (!(stored = state_->watch.arrived()) && !timedOut) g_main_context_iteration(nullptr, TRUE);
  const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  g_source_remove(watch);
  if (!timedOut) g_source_remove(limit);
  if (!stored) throw ClickFailed("no result was stored");
  if (!fs::is_symlink(state_->link)) throw ClickFailed("the result is there but the link is not");
  fs::remove(state_->link);
  if (state_->results == Results::removed) fs::remove(*stored);
  return elapsed;
}

}  // namespace palvex::bench
