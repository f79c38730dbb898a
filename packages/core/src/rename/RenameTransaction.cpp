#include "palvex/core/rename/RenameTransaction.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "RenameText.hpp"
#include "palvex/core/rename/RenameJournal.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

using rename_detail::foldedKey;

RenameTransaction::RenameTransaction(const RenamePreview& preview) {
  for (const auto& item : preview.items) {
    if (item.isChanged() && !item.problem) steps_.push_back(Step{item.source, item.destination()});
  }
}

std::optional<RenameTransaction::Failure> RenameTransaction::revalidate(RenameFileOperations& files) const {
  // A name is freed by the batch when a step's source has exactly that path.
  // Letter case matters: on a case-sensitive file system "a.txt" is not freed
  // by moving "A.txt" away.
  std::unordered_set<std::string> sourcePaths;
  sourcePaths.reserve(steps_.size());
  for (const auto& step : steps_) sourcePaths.insert(step.source.path());
  // Which source each file is, to recognise a destination that reaches a file
  // of the batch under another spelling (a volume that ignores case). Asked of
  // the disk only when some destination is taken, which a batch rarely meets.
  std::optional<std::multimap<FileIdentity, std::string>> sourceFiles;
  const auto sourceFile = [&](const FileIdentity& id, const std::string& key) {
    if (!sourceFiles) {
      sourceFiles.emplace();
      for (const auto& step : steps_) {
        if (auto found = files.identity(step.source)) sourceFiles->emplace(*found, foldedKey(step.source.path()));
      }
    }
    auto [first, last] = sourceFiles->equal_range(id);
    for (auto it = first; it != last; ++it) {
      if (it->second == key) return true;
    }
    return false;
  };

  std::unordered_set<std::string> destinationKeys;
  destinationKeys.reserve(steps_.size());
  for (const auto& step : steps_) {
    if (!files.exists(step.source)) return Failure::sourceMissing(step.source);
    std::string key = foldedKey(step.destination.path());
    if (sourcePaths.contains(step.destination.path())) {
      if (!destinationKeys.insert(std::move(key)).second) return Failure::duplicate(step.destination.lastPathComponent());
      continue;
    }
    if (destinationKeys.contains(key)) return Failure::duplicate(step.destination.lastPathComponent());
    if (files.exists(step.destination)) {
      const auto id = files.identity(step.destination);
      if (!id || !sourceFile(*id, key)) return Failure::destinationExists(step.destination);
    }
    destinationKeys.insert(std::move(key));
  }
  return std::nullopt;
}

namespace {

using Step = RenameTransaction::Step;

// Where the entries of a batch are while it runs. Every path of a step names
// an entry as the disk was before the batch, and a folder of the batch takes
// its contents along when it moves, so the present location of any such path
// is found through the step of its nearest ancestor (or of itself): that
// entry's present folder, resolved the same way, and its present name. This is
// what lets a batch rename a folder and files inside it in any order.
class Layout {
 public:
  // Where an entry is: a folder, as a path before the batch, and a name in it.
  struct Place {
    std::string folder;
    std::string name;
  };

  explicit Layout(const std::vector<Step>& steps) {
    places_.reserve(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
      bySource_.emplace(steps[i].source.path(), i);
      places_.push_back(home(steps[i]));
    }
  }

  static Place home(const Step& step) {
    return {step.source.deletingLastPathComponent().path(), step.source.lastPathComponent()};
  }
  static Place destination(const Step& step) {
    return {step.destination.deletingLastPathComponent().path(), step.destination.lastPathComponent()};
  }

  // The present path of a path from before the batch.
  std::string now(const std::string& path) const {
    const Ancestor ancestor = nearestSource(path);
    if (ancestor.entry == kNone) return path;
    return now(places_[ancestor.entry]) + path.substr(ancestor.length);
  }
  std::string now(const Place& place) const {
    std::string folder = now(place.folder);
    if (!folder.ends_with('/')) folder.push_back('/');
    return folder + place.name;
  }
  std::string nowOf(std::size_t entry) const { return now(places_[entry]); }

  // Moves an entry to another place; on failure it stays where it was.
  std::error_code move(RenameFileOperations& files, std::size_t entry, Place to) {
    if (auto error = files.move(FileURL::path(nowOf(entry)), FileURL::path(now(to)))) return error;
    settle(entry, std::move(to));
    return {};
  }
  // Records where an entry is, moving nothing.
  void settle(std::size_t entry, Place place) { places_[entry] = std::move(place); }
  const Place& place(std::size_t entry) const { return places_[entry]; }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // The entry whose source is the path or its nearest ancestor, and the length
  // of that source's path; kNone when no source is.
  struct Ancestor {
    std::size_t entry = kNone;
    std::size_t length = 0;
  };

  // Which sources lie above a path never changes while the batch runs, and the
  // paths asked about are the few folders of the batch: each is walked up once.
  Ancestor nearestSource(const std::string& path) const {
    if (const auto known = ancestors_.find(path); known != ancestors_.end()) return known->second;
    Ancestor ancestor;
    std::string_view prefix = path;
    while (true) {
      if (const auto found = bySource_.find(std::string(prefix)); found != bySource_.end()) {
        ancestor = {found->second, prefix.size()};
        break;
      }
      if (prefix.size() <= 1) break;
      const auto slash = prefix.rfind('/');
      prefix = prefix.substr(0, slash == 0 ? 1 : slash);
    }
    ancestors_.emplace(path, ancestor);
    return ancestor;
  }

  std::unordered_map<std::string, std::size_t> bySource_;
  std::vector<Place> places_;
  mutable std::unordered_map<std::string, Ancestor> ancestors_;
};

}  // namespace

namespace {

// One move of a batch: an entry of the batch to a place.
struct PlannedMove {
  std::size_t entry;
  Layout::Place to;
};

// The order of the moves. A step goes straight to its new name once no entry
// of the batch holds that name any more; an entry goes to a hidden temporary
// first only where the steps form a cycle (two files exchanging names, a name
// changing only in letter case), so a batch of plain renames makes one move per
// file. Names are compared by their folded keys: on a volume that ignores case
// "a.txt" and "A.txt" are one name, and waiting for the other to move away
// costs nothing where they are two.
std::vector<PlannedMove> planMoves(const std::vector<Step>& steps, const std::vector<std::string>& destinationKeys) {
  const std::size_t count = steps.size();
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  // The steps whose source holds each key: the first one by the key, the
  // others (sources that differ only in case) chained from it.
  std::vector<std::string> sourceKeys;
  sourceKeys.reserve(count);
  for (const auto& step : steps) sourceKeys.push_back(foldedKey(step.source.path()));
  std::unordered_map<std::string_view, std::size_t> firstHolder;
  firstHolder.reserve(count);
  std::vector<std::size_t> nextHolder(count, none);
  for (std::size_t i = count; i-- > 0;) {
    const auto [found, added] = firstHolder.try_emplace(sourceKeys[i], i);
    if (!added) {
      nextHolder[i] = found->second;
      found->second = i;
    }
  }

  // blockers[i]: the entries still at the name step i goes to; dependents[j]:
  // the steps waiting for entry j to move away.
  std::vector<std::size_t> blocking(count, 0);
  std::vector<std::vector<std::size_t>> blockers(count);
  std::vector<std::vector<std::size_t>> dependents(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto found = firstHolder.find(destinationKeys[i]);
    if (found == firstHolder.end()) continue;
    for (std::size_t j = found->second; j != none; j = nextHolder[j]) {
      blockers[i].push_back(j);
      dependents[j].push_back(i);
      ++blocking[i];
    }
  }

  std::vector<PlannedMove> moves;
  moves.reserve(count);
  std::vector<bool> atSource(count, true);
  std::vector<bool> placed(count, false);
  std::vector<std::size_t> ready;
  for (std::size_t i = count; i-- > 0;) {
    if (blocking[i] == 0) ready.push_back(i);
  }
  const auto leave = [&](std::size_t j) {
    atSource[j] = false;
    for (const std::size_t i : dependents[j]) {
      if (--blocking[i] == 0) ready.push_back(i);
    }
  };
  std::size_t placedCount = 0;
  std::size_t scan = 0;  // no step before it is still waiting at its source
  while (placedCount < count) {
    while (!ready.empty()) {
      const std::size_t i = ready.back();
      ready.pop_back();
      moves.push_back(PlannedMove{i, Layout::destination(steps[i])});
      placed[i] = true;
      ++placedCount;
      if (atSource[i]) leave(i);
    }
    if (placedCount == count) break;
    // Every step left waits, each for another: a cycle. Following the
    // waits from any step left reaches one; its entry steps aside.
    while (placed[scan] || !atSource[scan]) ++scan;
    std::size_t at = scan;
    std::unordered_set<std::size_t> visited;
    while (visited.insert(at).second) {
      for (const std::size_t j : blockers[at]) {
        if (atSource[j]) {
          at = j;
          break;
        }
      }
    }
    moves.push_back(PlannedMove{at, Layout::Place{steps[at].source.deletingLastPathComponent().path(),
                                                  std::string(kRenameTemporaryPrefix) + UUID::random().string()}});
    leave(at);
  }
  return moves;
}

}  // namespace

RenameTransaction::Outcome RenameTransaction::execute(RenameFileOperations& files) const {
  return run(files, nullptr);
}

RenameTransaction::Outcome RenameTransaction::execute(RenameFileOperations& files,
                                                      const RenameJournal& journal) const {
  return run(files, &journal);
}

RenameTransaction::Outcome RenameTransaction::run(RenameFileOperations& files, const RenameJournal* journal) const {
  try {
    if (steps_.empty()) return Outcome{{}, std::nullopt, false, {}};
    // Only what needs no disk is checked before the first move: a missing
    // source or a taken name fails its move (a move never replaces), and the
    // moves made before it are rolled back. Asking the disk first would cost
    // every file two more lookups in its folder.
    std::vector<std::string> destinationKeys;
    destinationKeys.reserve(steps_.size());
    {
      std::unordered_set<std::string_view> seen;
      seen.reserve(steps_.size());
      for (const auto& step : steps_) {
        destinationKeys.push_back(foldedKey(step.destination.path()));
        if (!seen.insert(destinationKeys.back()).second) {
          return Outcome{{}, Failure::duplicate(step.destination.lastPathComponent()), false, {}};
        }
      }
    }

    const std::vector<PlannedMove> plan = planMoves(steps_, destinationKeys);
    Layout layout(steps_);
    // The present paths of every move, worked out once: the journal lists
    // them, and the moves below take them as they are.
    std::vector<std::pair<std::string, std::string>> paths;
    paths.reserve(plan.size());
    for (const auto& move : plan) {
      paths.emplace_back(layout.nowOf(move.entry), layout.now(move.to));
      layout.settle(move.entry, move.to);
    }
    for (std::size_t i = 0; i < steps_.size(); ++i) layout.settle(i, Layout::home(steps_[i]));
    std::optional<RenameJournal::Writer> written;
    if (journal) written.emplace(*journal, paths);
    // The location of a path of a move: the step's own URL where it is that,
    // as it is for every file of a batch that renames no folder of its own.
    const auto urlOf = [](const std::string& path, const FileURL& known) {
      return path == known.path() && !known.isDirectory() ? known : FileURL::path(path);
    };

    // Every move made, as the entry and where it was before, so a roll-back
    // can retrace them.
    struct Made {
      std::size_t entry;
      Layout::Place before;
    };
    std::vector<Made> made;
    made.reserve(plan.size());
    std::vector<Stranded> stranded;

    // Undoes every move made, last first, so each entry returns to a name that
    // the same sequence had freed for it. A file whose move back fails stays
    // where it is (its earlier moves are not undone) and is listed.
    const auto rollBack = [&] {
      // The move that failed was not made: nothing of the batch is in flight.
      if (written) written->rollBackBegun();
      std::vector<std::optional<std::string>> stuck(steps_.size());
      for (auto it = made.rbegin(); it != made.rend(); ++it) {
        if (stuck[it->entry]) {
          if (written) written->stuck();
          continue;
        }
        if (const auto back = layout.move(files, it->entry, it->before)) {
          stuck[it->entry] = back.message();
          if (written) written->stuck();
        } else if (written) {
          written->movedBack();
        }
      }
      // Listed once the roll-back is over: a folder moved back after a file
      // inside it got stuck takes that file along.
      for (std::size_t i = 0; i < steps_.size(); ++i) {
        if (stuck[i]) stranded.push_back(Stranded{steps_[i].source, FileURL::path(layout.nowOf(i)), *stuck[i]});
      }
    };

    for (std::size_t k = 0; k < plan.size(); ++k) {
      const PlannedMove& move = plan[k];
      const Step& step = steps_[move.entry];
      const Layout::Place before = layout.place(move.entry);
      const auto error = files.move(urlOf(paths[k].first, step.source), urlOf(paths[k].second, step.destination));
      if (error) {
        rollBack();
        // Named by its destination when the move was to it, else (a step
        // aside to a temporary) by its source.
        const Layout::Place destination = Layout::destination(step);
        const Layout::Place home = Layout::home(step);
        const bool final = move.to.folder == destination.folder && move.to.name == destination.name;
        const bool fromHome = before.folder == home.folder && before.name == home.name;
        std::optional<Failure> failure;
        if (final && error == std::errc::file_exists) {
          failure = Failure::destinationExists(step.destination);
        } else if (fromHome && error == std::errc::no_such_file_or_directory) {
          failure = Failure::sourceMissing(step.source);
        } else {
          failure = Failure::system(final ? step.destination : step.source, error.message());
        }
        return Outcome{{}, std::move(failure), true, std::move(stranded)};
      }
      layout.settle(move.entry, move.to);
      if (written) written->moved();
      made.push_back(Made{move.entry, before});
    }
    return Outcome{steps_, std::nullopt, false, {}};
  } catch (const std::exception& error) {
    // Short of memory running out, only the preparation before the first move
    // can throw (the random source); the lists are reserved up front, and the
    // paths of the moves are built from names already checked.
    return Outcome{{}, Failure::system(steps_.empty() ? FileURL() : steps_.front().source, error.what()), false, {}};
  }
}

RenameTransaction RenameTransaction::inverse() const {
  // The undo starts from the layout this batch left: a file inside a folder
  // the batch renamed is found, and goes back, under that folder's new name.
  Layout after(steps_);
  for (std::size_t i = 0; i < steps_.size(); ++i) after.settle(i, Layout::destination(steps_[i]));
  const auto rebased = [](const FileURL& url, const std::string& path) {
    return path == url.path() ? url : FileURL::path(path, url.isDirectory());
  };
  std::vector<Step> swapped;
  swapped.reserve(steps_.size());
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    const Step& step = steps_[i];
    const FileURL folder = step.source.deletingLastPathComponent();
    const std::string folderNow = after.now(folder.path());
    swapped.push_back(Step{rebased(step.destination, after.nowOf(i)),
                           folderNow == folder.path()
                               ? step.source
                               : FileURL::path(folderNow).appending(step.source.lastPathComponent(),
                                                                    step.source.isDirectory())});
  }
  return RenameTransaction(std::move(swapped));
}

}  // namespace palvex
