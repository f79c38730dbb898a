// Times the file-manager module's get_file_items, loaded and driven the way
// the file manager does, for a selection of one file and of 1,000 files, and
// measures the resident memory that loading the module and building the
// first menu add. Prints each median beside its budget.
//
//   extension_menu [--runs N]

#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "ModuleHarness.hpp"

using namespace palvex::extension_testing;
using Clock = std::chrono::steady_clock;

namespace {

struct Figure {
  double medianMilliseconds;
  std::size_t entries;
};

Figure timeFileItems(const Provider& provider, const std::vector<FakeFile>& files, int runs) {
  GList* infos = Provider::makeFileInfos(files);
  std::size_t entries = 0;
  for (int i = 0; i < 5; ++i) {  // warm-up
    GList* items = provider.rawFileItems(infos);
    entries = g_list_length(items);
    Provider::freeItems(items);
  }
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    GList* items = provider.rawFileItems(infos);
    const auto end = Clock::now();
    Provider::freeItems(items);
    samples.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  Provider::freeFileInfos(infos);
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], entries};
}

}  // namespace

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  int runs = 200;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  }

  // A private home: the module reads its container from there and finds no documents.
  const std::string tmp = std::string(g_get_tmp_dir()) + "/palvex-bench-XXXXXX";
  std::vector<char> home(tmp.begin(), tmp.end());
  home.push_back('\0');
  if (g_mkdtemp(home.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string homePath(home.data());
  g_setenv("HOME", homePath.c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", (homePath + "/.local/share").c_str(), TRUE);
  g_setenv("XDG_CONFIG_HOME", (homePath + "/.config").c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (homePath + "/.cache").c_str(), TRUE);
  g_setenv("PALVEX_LOG_LEVEL", "error", TRUE);

  const std::vector<FakeFile> one{FakeFile::path("/home/u/Pictures/photo.png", "image/png")};
  std::vector<FakeFile> thousand;
  for (int i = 0; i < 1000; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/home/u/Pictures/IMG_%04d.jpg", i);
    thousand.push_back(FakeFile::path(name, "image/jpeg"));
  }
  // What the file manager's process has set up before it loads any
  // extension: the type system (with the fake file-info type), the volume
  // monitor, the session bus and the MIME and application databases.
  Provider::freeFileInfos(Provider::makeFileInfos(one));
  const long bare = residentKiB();
  GVolumeMonitor* volumes = g_volume_monitor_get();
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  g_free(g_content_type_guess("photo.png", nullptr, 0, nullptr));
  if (GAppInfo* viewer = g_app_info_get_default_for_type("image/png", FALSE)) g_object_unref(viewer);
  const long warmed = residentKiB();

  const long before = residentKiB();
  Provider provider;
  provider.fileItems(one);
  const long after = residentKiB();
  iterateFor(std::chrono::milliseconds(50));  // let the first reload notice run

  const Figure single = timeFileItems(provider, one, runs);
  const Figure many = timeFileItems(provider, thousand, std::max(1, runs / 4));

  bool ok = true;
  auto report = [&](const char* label, double value, double budget, const char* unit, std::size_t entries) {
    const bool within = value < budget;
    ok = ok && within;
    std::printf("  %-34s %9.3f %s   budget < %5.1f %s   %s", label, value, unit, budget, unit,
                within ? "ok" : "OVER BUDGET");
    if (entries > 0) std::printf("   (%zu top-level entries)", entries);
    std::printf("\n");
  };
  std::printf("file-manager module: medians of %d / %d runs after warm-up\n", runs, std::max(1, runs / 4));
  report("get_file_items, 1 file", single.medianMilliseconds, 2.0, "ms", single.entries);
  report("get_file_items, 1,000 files", many.medianMilliseconds, 15.0, "ms", many.entries);
  report("resident memory added (VmRSS)", static_cast<double>(after - before) / 1024.0, 5.0, "MB", 0);
  std::printf("  (VmRSS %ld kB bare, %ld kB with the file manager's services, %ld kB after the first menu)\n",
              bare, warmed, after);

  if (bus != nullptr) g_object_unref(bus);
  g_object_unref(volumes);
  std::error_code error;
  std::filesystem::remove_all(homePath, error);
  return ok ? 0 : 2;
}
