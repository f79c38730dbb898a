#include "MediaEngines.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "palvex/support/CompanionFile.hpp"
#include "palvex/media/MediaEngineRelease.hpp"
#include "palvex/platform/HeapRelease.hpp"

namespace palvex {

namespace {

std::mutex loadMutex;
std::atomic<const MediaEngines*> loaded{nullptr};
// The read-only mappings of the files that loading the module brought in (the
// module and the libraries only it needs). They stay as long as the process:
// the module is never closed. Written once, before `loaded` is published.
std::vector<HeapRelease::FileMapping> engineMappings;

// The mappings in `after` of files that `before` did not map.
std::vector<HeapRelease::FileMapping> mappingsOfNewFiles(const std::vector<HeapRelease::FileMapping>& before,
                                                         std::vector<HeapRelease::FileMapping> after) {
  std::set<std::string> known;
  for (const auto& mapping : before) known.insert(mapping.path);
  std::erase_if(after, [&known](const HeapRelease::FileMapping& mapping) { return known.contains(mapping.path); });
  return after;
}

bool isRegularFile(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

[[noreturn]] void refuse(const std::filesystem::path& module, const std::string& reason) {
  throw std::runtime_error("The media engines module " + module.string() + " cannot be used: " + reason);
}

const MediaEngines* load() {
  const std::filesystem::path module =
      companionFile(PALVEX_MEDIA_ENGINES_BESIDE_PROGRAM, PALVEX_MEDIA_ENGINES_BUILD_PATH,
                    PALVEX_MEDIA_ENGINES_INSTALL_PATH, isRegularFile);
  // Global, so that the libraries the module brings are found by name
  // (dlsym with RTLD_DEFAULT, as the text recognizer looks up OpenMP's
  // switch) as they were when the program was linked with them. Lazy binding,
  // as at a program's start. Never closed: FFmpeg, libvips and GLib's types
  // cannot be unloaded.
  const auto before = HeapRelease::readOnlyFileMappings();
  void* handle = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_GLOBAL);
  if (!handle) refuse(module, ::dlerror());
  engineMappings = mappingsOfNewFiles(before, HeapRelease::readOnlyFileMappings());
  using Entry = const MediaEngines* (*)();
  const auto entry = reinterpret_cast<Entry>(::dlsym(handle, mediaEnginesEntryPoint));
  if (!entry) refuse(module, std::string("it has no ") + mediaEnginesEntryPoint);
  const MediaEngines* engines = entry();
  if (!engines || engines->size != sizeof(MediaEngines) || !engines->version ||
      std::strcmp(engines->version, PALVEX_VERSION) != 0) {
    refuse(module, std::string("it was built for another version of the program (") +
                       (engines && engines->version ? engines->version : "unknown") + ", this is " + PALVEX_VERSION +
                       ")");
  }
  return engines;
}

}  // namespace

const MediaEngines& mediaEngines() {
  if (const MediaEngines* engines = loaded.load(std::memory_order_acquire)) return *engines;
  std::lock_guard lock(loadMutex);
  if (const MediaEngines* engines = loaded.load(std::memory_order_relaxed)) return *engines;
  const MediaEngines* engines = load();
  loaded.store(engines, std::memory_order_release);
  return *engines;
}

const MediaEngines* loadedMediaEngines() { return loaded.load(std::memory_order_acquire); }

void releaseIdleMediaEngines() {
  const MediaEngines* engines = loadedMediaEngines();
  if (!engines) return;
  engines->releaseRecognizerCaches();
  HeapRelease::releaseFilePages(engineMappings);
}

}  // namespace palvex
