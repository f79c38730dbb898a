// Times the menu editor's live preview: recomposing the menu of one scene
// through the environment (the page's own path, the application catalogue's
// cached answers included) and painting the preview panel into an image,
// which is what the page does on every store change while the preview is
// open. Prints the median and 95th percentile beside the budget (a frame,
// 16 ms) and the composer's time alone.
//
//   menu_preview                       a scratch home and container: every
//                                      placement shown, 50 script actions
//                                      inline, the scene with most rows
//   menu_preview --container DIR --scene SCENE [--rows]
//                                      the stores over DIR; SCENE is
//                                      background, folder or <kind>/<single|multiple>;
//                                      --rows prints each painted row first
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. Exits 1 when the
// median misses its budget.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>

#include "BenchSupport.hpp"
#include "palvex/core/menu/MenuComposer.hpp"
#include "palvex/pages/menueditor/MenuEditorViewModel.hpp"
#include "palvex/pages/menueditor/widgets/MenuPreviewPanel.hpp"
#include "palvex/shell/AppEnvironment.hpp"
#include "palvex/stores/LoginItem.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/CredentialStore.hpp"
#include "palvex/testing/TestEnvironment.hpp"

using namespace palvex;
using Clock = std::chrono::steady_clock;

namespace {

// Rounds that count. Both timing loops run ten more first and drop them, 210 passes in all.
constexpr int kRounds = 200;
constexpr double kBudgetMs = 16.0;

// The kind and the selection matter only when the area is file; for the background and a folder
// they keep their defaults and are not read.
struct Scene {
  EditorArea area = EditorArea::background;
  FileKind kind = FileKind::generic;
  SelectionMode selection = SelectionMode::single;
};

// Splits at the first slash. No slash, an unknown kind or any ending other than exactly single or
// multiple gives nullopt, so a second slash is refused as well.
std::optional<Scene> parseScene(const std::string& text) {
  if (text == "background") return Scene{EditorArea::background};
  if (text == "folder") return Scene{EditorArea::folder};
  const auto slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const auto kind = fileKindFromRawValue(text.substr(0, slash));
  const std::string selection = text.substr(slash + 1);
  if (!kind || (selection != "single" && selection != "multiple")) return std::nullopt;
  return Scene{EditorArea::file, *kind, selection == "single" ? SelectionMode::single : SelectionMode::multiple};
}

// For file scenes this writes the same <kind>/<single|multiple> form that parseScene reads, so a
// printed scene can be passed back with --scene.
std::string sceneName(const Scene& scene) {
  if (scene.area != EditorArea::file) return std::string(rawValue(scene.area));
  return std::string(rawValue(scene.kind)) + (scene.selection == SelectionMode::single ? "/single" : "/multiple");
}

// The kind and the selection are passed on only for the file area; for the others the function
// returns after setting the area.
void select(MenuEditorViewModel& model, const Scene& scene) {
  model.select(scene.area);
  if (scene.area != EditorArea::file) return;
  model.select(scene.kind);
  model.select(scene.selection);
}

// Only the container holds real stores. The login item and the credentials live in memory, no
// executors are registered and feedback is dropped.
std::unique_ptr<AppEnvironment> makeEnvironment(const FileURL& container) {
  AppEnvironment::Options options;
  // Posted work (the companion check) is left waiting: nothing runs the loop.
  options.postToMain = [](std::function<void()>) {};
  // The callback is dropped and an empty handle returned, so no application starting or quitting
  // can reach the environment during the timing.
  options.companionMonitor.watchApplications = [](std::function<void()>) { return std::shared_ptr<void>(); };
  return std::make_unique<AppEnvironment>(container, std::make_shared<InMemoryLoginItem>(), ExecutorRegistry({}),
                                          nullptr, nullptr, std::make_shared<InMemoryCredentialStore>(), nullptr,
                                          nullptr, nullptr, [](const ActionFeedback&) {}, std::move(options));
}

// Every placement of every scene shown, 50 script actions listed inline.
void fillScratch(AppEnvironment& environment) {
  // This is a copy: enabling the placements changes nothing in the store until replace hands the
  // whole configuration back.
  MenuConfiguration configuration = environment.menuConfiguration().configuration();
  for (auto& [key, groups] : configuration.scenes)
    for (auto& group : groups)
      for (auto& placement : group.placements) placement.isEnabled = true;
  environment.menuConfiguration().replace(configuration);
  const auto now = std::chrono::system_clock::now();
  for (int index = 0; index < 50; ++index) {
    CustomAction action;
    // A fresh id for each keeps the fifty actions distinct.
    action.id = UUID::random();
    action.name = "Script action " + std::to_string(index + 1);
    action.target = CustomActionTarget::filesAndFolders;
    action.allowsMultipleSelection = true;
    action.createdAt = action.modifiedAt = now;
    environment.customActions().add(action);
  }
  // The definition is looked up and used within one statement, so it stays valid even if builtIn
  // returns a temporary.
  environment.actionPreferences().setCustomActionsInline(
      true, *ActionRegistry::builtIn().find(ActionID("extensions.customActions")));
}

// Sorts its own copy, so the caller's order is kept. The list must not be empty, because size() -
// 1 would wrap around; main checks the composer list before asking, and the rounds list always
// holds 200 values.
double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  // Adding 0.5 before the cast rounds to the nearest index. For 200 values, 0.95 gives 189.55 and
  // so index 189, and 0.5 gives index 100.
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

int usage() {
  std::fprintf(stderr, "usage: menu_preview [--container DIR --scene SCENE [--rows]]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  std::optional<std::string> containerPath;
  std::optional<std::string> sceneText;
  bool printRows = false;
  for (int index = 1; index < argc; ++index) {
    // An option that takes a value consumes the next argument too. As the last argument it fails
    // this test and ends in the usage message.
    if (std::strcmp(argv[index], "--container") == 0 && index + 1 < argc) {
      containerPath = argv[++index];
    } else if (std::strcmp(argv[index], "--scene") == 0 && index + 1 < argc) {
      sceneText = argv[++index];
    } else if (std::strcmp(argv[index], "--rows") == 0) {
      printRows = true;
    } else {
      return usage();
    }
  }
  // The container and the scene come together or not at all; --rows is accepted with either form.
  if (containerPath.has_value() != sceneText.has_value()) return usage();
  // Has to come before the QApplication is constructed, since Qt chooses its platform plugin
  // there. A value already set by the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);

  // Declared before the environment so that it is destroyed after it: the scratch home must
  // outlast the stores that work in it.
  std::unique_ptr<testing::ScopedHome> scratch;
  std::unique_ptr<AppEnvironment> environment;
  std::optional<Scene> scene;
  if (containerPath) {
    scene = parseScene(*sceneText);
    if (!scene) return usage();
    environment = makeEnvironment(FileURL::path(*containerPath, true));
  } else {
    scratch = std::make_unique<testing::ScopedHome>();
    // The container is asked for only once the scratch home is in place, so that it resolves
    // inside that home and fillScratch does not write to the user's own stores.
    environment = makeEnvironment(AppGroup::containerURL());
    fillScratch(*environment);
  }

  auto scheduler = std::make_shared<ManualScheduler>();
  MenuEditorViewModel model(*environment, scheduler);
  if (!scene) {
    // The scene whose preview has most rows.
    std::size_t most = 0;
    // The background, a folder, and each file kind with both selections.
    std::vector<Scene> candidates = {Scene{EditorArea::background}, Scene{EditorArea::folder}};
    for (const FileKind kind : allFileKinds)
      for (const auto selection : {SelectionMode::single, SelectionMode::multiple})
        candidates.push_back(Scene{EditorArea::file, kind, selection});
    for (const Scene& candidate : candidates) {
      select(model, candidate);
      const std::size_t rows = menuPreviewRows(model.previewModel()).size();
      // The first candidate is taken even with no rows, so a scene is always set afterwards. On a
      // tie the earlier candidate stays.
      if (!scene || rows > most) {
        scene = candidate;
        most = rows;
      }
    }
  }
  // Needed after the search too, which leaves the model on the last candidate rather than the
  // chosen one.
  select(model, *scene);

  MenuPreviewPanel panel([] { return false; });
  panel.setModel(model.previewModel());
  // Sized after the model is set, so that the hint can reflect the rows. The size then stays
  // fixed, and every round paints the same area.
  panel.resize(panel.sizeHint());
  const auto rows = panel.rows();
  if (printRows) {
    for (const auto& row : rows) std::printf("ROW\t%s%s\n", row.title.c_str(), row.hasSubmenu ? "\t>" : "");
  }

  std::vector<double> rounds;
  for (int round = 0; round < kRounds + 10; ++round) {
    const auto start = Clock::now();
    // The preview model is asked for inside the clock, so each round pays for recomposing as well
    // as painting.
    panel.setModel(model.previewModel());
    QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it is cleared before the panel is drawn over it.
    // Creating and clearing the image count towards the round.
    image.fill(Qt::transparent);
    panel.render(&image);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (round >= 10) rounds.push_back(ms);
  }

  // The inputs are fetched once, before the clock starts, so the second loop times the composer
  // and not the environment gathering them.
  const PalvexContext context = model.previewContext();
  const MenuConfiguration configuration = environment->menuConfiguration().configuration();
  const ActionPreferences preferences = environment->actionPreferences().preferences();
  const ActionRegistry registry = environment->registry();
  const MenuComposeOptions options = environment->composeOptions();
  std::vector<double> composer;
  for (int round = 0; round < kRounds + 10; ++round) {
    const auto start = Clock::now();
    const MenuModel menu = MenuComposer::compose(context, configuration, preferences, registry, options);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // An empty menu is not recorded. If every round gives one, the list stays empty and the
    // composer line is left out.
    if (round >= 10 && !menu.sections.empty()) composer.push_back(ms);
  }

  const double median = percentile(rounds, 0.5);
  std::printf("menu_preview: %s, %zu rows: recompose+repaint median %.2f ms, p95 %.2f ms (budget: median under %.0f ms)\n",
              sceneName(*scene).c_str(), rows.size(), median, percentile(rounds, 0.95), kBudgetMs);
  if (!composer.empty())
    std::printf("menu_preview: composer alone median %.3f ms, p95 %.3f ms\n", percentile(composer, 0.5),
                percentile(composer, 0.95));
  // Only the median of recomposing and painting decides the exit code; the 95th percentile and the
  // composer's own time are for information. Exactly 16 ms counts as a miss.
  return median < kBudgetMs ? 0 : 1;
}
