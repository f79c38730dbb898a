// Times composing the full default context menu, as the file-manager
// extension does on every right-click, for a selection of one file and of
// 1,000 files, and prints the median of many runs beside the budget.
//
//   menu_compose [--runs N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "palvex/core/catalogue/ActionPreferences.hpp"
#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/core/channel/NewFileTemplates.hpp"
#include "palvex/core/channel/OpenApps.hpp"
#include "palvex/core/menu/MenuComposer.hpp"
#include "palvex/core/menu/MenuConfiguration.hpp"

using namespace palvex;
using Clock = std::chrono::steady_clock;

namespace {

// The index fills the last place of the first UUID group, so it must be a single digit: 1 gives
// custom.00000001-1111-4111-8111-111111111111, while 10 would make that group nine characters
// long. The 36 characters and the terminator fit the 40-byte buffer.
ActionDefinition scriptAction(int index) {
  char uuid[40];
  std::snprintf(uuid, sizeof uuid, "0000000%d-1111-4111-8111-111111111111", index);
  ActionDefinition definition;
  definition.id = ActionID(std::string("custom.") + uuid);
  definition.nameKey = "Script " + std::to_string(index);
  definition.symbol = "terminal";
  definition.contexts = {ContextKind::finderBackground, ContextKind::folder, ContextKind::file};
  definition.group = MenuGroup::extensions;
  return definition;
}

OpenApp openApp(const char* bundle, const char* name, OpenAppRole role, OpenAppScope scope) {
  OpenApp app;
  app.bundleIdentifier = bundle;
  app.displayName = name;
  app.role = role;
  app.scope = std::move(scope);
  app.isBuiltIn = true;
  app.isInstalled = true;
  return app;
}

// Everything a loaded configuration snapshot holds, filled the way a
// well-used installation would have it.
struct Snapshot {
  // The configuration is reconciled against this registry and the preferences are set from its
  // definitions, so a change to the registry has to come before both are built.
  ActionRegistry registry;
  MenuConfiguration configuration;
  ActionPreferences preferences;
  MenuComposeOptions options;
};

// Builds the parts in order of dependence: the registry with three script actions merged in, then
// the configuration reconciled against it, then the options, and last the preferences, which look
// up actions in the registry and take their time from the options.
Snapshot makeSnapshot() {
  Snapshot snapshot;
  snapshot.registry = ActionRegistry::builtIn().merging({scriptAction(1), scriptAction(2), scriptAction(3)});
  const auto defaults = DefaultMenuConfiguration::make();
  snapshot.configuration = defaults.reconciled(snapshot.registry, defaults);

  auto& options = snapshot.options;
  // The time is read once, so every run composes for the same moment and the uses recorded below
  // stay exactly 48 hours old.
  options.now = std::chrono::system_clock::now();
  options.showIcons = true;
  options.collapseRarelyUsed = true;
  options.missingCompanions = {"bundlet"};
  for (int i = 0; i < 3; ++i)
    options.locations.push_back(LocationChoice{UUID::random(), "Favourite " + std::to_string(i + 1)});
  for (const auto& entry : DefaultNewFileTemplates::make().enabled()) options.newFileTemplates.push_back(entry.choice());
  for (ExternalToolID tool : allExternalTools) options.installedTools.insert(tool);
  options.openApps.apps = {
      openApp("org.gnome.Terminal", "Terminal", OpenAppRole::terminal, OpenAppScope::foldersOnly()),
      openApp("net.kovidgoyal.kitty", "kitty", OpenAppRole::terminal, OpenAppScope::foldersOnly()),
      openApp("com.microsoft.VSCode", "VS Code", OpenAppRole::editor, OpenAppScope::editor()),
      openApp("dev.zed.Zed", "Zed", OpenAppRole::editor, OpenAppScope::editor()),
      openApp("org.gimp.GIMP", "GIMP", OpenAppRole::app, OpenAppScope::anything()),
  };
  // Ignores both arguments and builds the same three choices on each call, so the timing holds no
  // real application lookup.
  options.applications = [](ApplicationSource, const PalvexContext&) {
    return std::vector<ApplicationChoice>{{"org.gnome.Loupe", "Image Viewer"}, {"org.gimp.GIMP", "GIMP"},
                                          {"org.inkscape.Inkscape", "Inkscape"}};
  };

  auto& preferences = snapshot.preferences;
  // The result of find is dereferenced unchecked, here and for the batch action below, so both ids
  // must stay in the registry.
  const auto& convert = *snapshot.registry.find("image.convert");
  preferences.setBehavior(QuickBehavior::rememberLast(), convert);
  preferences.recordOption("png", convert.id);
  preferences.setBehavior(QuickBehavior::rememberLast(), *snapshot.registry.find("image.batchConvert"));
  preferences.recordOption("webp", "image.batchConvert");
  for (const char* used : {"image.ocr", "image.rotate", "document.convert", "file.copyTo"})
    preferences.recordUse(used, options.now - std::chrono::hours(48));
  return snapshot;
}

// Makes paths only and creates no files. A count of 1 with IMG and jpg gives IMG_0.jpg in single
// mode; 1,000 gives IMG_0.jpg to IMG_999.jpg in multiple mode.
PalvexContext selection(std::size_t count, const char* stem, const char* extension, FileKind kind) {
  std::vector<FileURL> urls;
  urls.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    urls.push_back(FileURL::path("/home/user/Pictures/Holiday 2026/" + std::string(stem) + "_" + std::to_string(i) +
                                 "." + extension));
  return PalvexContext::files(std::move(urls), kind, count == 1 ? SelectionMode::single : SelectionMode::multiple);
}

struct Result {
  double medianMicroseconds;
  // Items summed over the sections of the model; whatever an item holds beneath it is not counted.
  std::size_t entries;
};

// Composes the same menu again and again and returns the middle sample. It needs at least one run,
// since the median is read from the samples without a check; main clamps the number to 1 or more.
Result measure(const Snapshot& snapshot, const PalvexContext& context, int runs) {
  std::size_t entries = 0;
  // The model is local to the lambda, so each sample covers destroying the menu as well as
  // composing it.
  auto composeOnce = [&] {
    const MenuModel model = MenuComposer::compose(context, snapshot.configuration, snapshot.preferences,
                                                  snapshot.registry, snapshot.options);
    std::size_t count = 0;
    for (const auto& section : model.sections) count += section.items.size();
    return count;
  };
  // A tenth of the runs, but at least 20: 2001 runs warm up with 200, and a single run with 20.
  // The entry count reported later comes from here, outside the clock.
  for (int i = 0; i < std::max(runs / 10, 20); ++i) entries = composeOnce();  // warm-up

  std::vector<double> samples;
  samples.reserve(runs);
  // Adding each count to a volatile keeps the result in use, so the compiler cannot drop the
  // composing as dead work.
  volatile std::size_t sink = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    sink = sink + composeOnce();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  // Only the middle element has to be in its sorted place, so a full sort is not needed. With 2001
  // samples that is index 1000; an even number yields the upper of the two middle values.
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return {samples[samples.size() / 2], entries};
}

}  // namespace

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  int runs = 2001;
  // The loop stops one short of the end so that a value always follows the option; a trailing
  // --runs is ignored. Text that atoi reads as 0 becomes one run.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));

  const Snapshot snapshot = makeSnapshot();
  struct Case {
    const char* label;
    PalvexContext context;
    double budgetMicroseconds;
  };
  const Case cases[] = {
      {"1 file (image)", selection(1, "IMG", "jpg", FileKind::image), 1000},
      {"1 file (document)", selection(1, "Report", "docx", FileKind::generic), 1000},
      {"1,000 files (images)", selection(1000, "IMG", "jpg", FileKind::image), 10000},
      {"1,000 files (documents)", selection(1000, "Report", "docx", FileKind::generic), 10000},
  };

  bool allWithin = true;
  std::printf("menu compose: median of %d runs after warm-up\n", runs);
  for (const auto& c : cases) {
    const Result result = measure(snapshot, c.context, runs);
    // The comparison is strict, so a median of exactly 1000 us misses a 1000 us budget. A miss
    // does not stop the loop: the remaining cases are still measured, and the exit code reports it
    // at the end.
    const bool within = result.medianMicroseconds < c.budgetMicroseconds;
    allWithin = allWithin && within;
    std::printf("  %-26s %9.1f us   budget < %6.0f us   %s   (%zu top-level entries)\n", c.label,
                result.medianMicroseconds, c.budgetMicroseconds, within ? "ok" : "OVER BUDGET", result.entries);
  }
  return allWithin ? 0 : 1;
}
