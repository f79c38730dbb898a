#pragma once

// A click in the file manager's menu as the module sends it: the built
// module, loaded in this process through the extension harness, is shown a
// real folder and its "folder.createSymlink" entry is activated; the module
// writes the request and wakes the palvex program, which makes the link and
// stores "results/<id>.json". The click's time runs from the activation until
// the result file of the request the module wrote appears (an inotify watch
// on "requests" and "results", so the time does not grow with the results
// kept there).
//
// Main thread only: the module's main loop runs in click().

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace palvex::bench {

class ClickFailed : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ModuleClicks {
 public:
  // What happens to a click's result file once it is there.
  enum class Results {
    removed,  // each click starts from the same state
    kept,     // they pile up in "results" as over a day
  };

  // Enables the symbolic-link entry in the menus under `container` and makes
  // the folder "Projects" in `home`. Throws when the results folder cannot be
  // made or watched.
  ModuleClicks(const std::filesystem::path& home, const std::filesystem::path& container, Results results);
  ~ModuleClicks();
  ModuleClicks(const ModuleClicks&) = delete;
  ModuleClicks& operator=(const ModuleClicks&) = delete;

  // One click: builds the folder's menu, activates the entry, runs the main
  // loop until the result file is there, checks the link and removes it (and
  // the result file when they are removed). Returns the milliseconds from
  // the activation to the result. Throws ClickFailed when the menu has no
  // such entry, no result comes within 30 s, or the link is missing.
  double click();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace palvex::bench
