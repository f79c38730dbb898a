#include "palvex/core/rename/RenameTransaction.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "RenameText.hpp"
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
  // Which source each file is, to recognise a destination that reaches a file of
  // the batch under another spelling (a volume that ignores case).
  std::multimap<FileIdentity, std::string> sourceFiles;
  for (const auto& step : steps_) {
    sourcePaths.insert(step.source.path());
    if (auto id = files.identity(step.source)) sourceFiles.emplace(*id, foldedKey(step.source.path()));
  }

  std::unordered_set<std::string> destinationKeys;
  for (const auto& step : steps_) {
    if (!files.exists(step.source)) return Failure::sourceMissing(step.source);
    const std::string key = foldedKey(step.destination.path());
    if (!destinationKeys.insert(key).second) return Failure::duplicate(step.destination.lastPathComponent());
    if (sourcePaths.contains(step.destination.path())) continue;
    if (!files.exists(step.destination)) continue;
    bool sameFileAsSource = false;
    if (auto id = files.identity(step.destination)) {
      auto [first, last] = sourceFiles.equal_range(*id);
      for (auto it = first; it != last && !sameFileAsSource; ++it) sameFileAsSource = it->second == key;
    }
    if (!sameFileAsSource) return Failure::destinationExists(step.destination);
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
    std::string_view prefix = path;
    while (true) {
      if (const auto found = bySource_.find(std::string(prefix)); found != bySource_.end()) {
        return now(places_[found->second]) + path.substr(prefix.size());
      }
      if (prefix.size() <= 1) return path;
      const auto slash = prefix.rfind('/');
      prefix = prefix.substr(0, slash == 0 ? 1 : slash);
    }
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

 private:
  std::unordered_map<std::string, std::size_t> bySource_;
  std::vector<Place> places_;
};

}  // namespace

RenameTransaction::Outcome RenameTransaction::execute(RenameFileOperations& files) const {
  try {
    if (auto failure = revalidate(files)) return Outcome{{}, std::move(failure), false, {}};

    Layout layout(steps_);
    std::vector<Layout::Place> temporaries;
    temporaries.reserve(steps_.size());
    for (const auto& step : steps_) {
      temporaries.push_back(Layout::Place{step.source.deletingLastPathComponent().path(),
                                          std::string(kRenameTemporaryPrefix) + UUID::random().string()});
    }
    // Every move made, as the entry and where it was before, so a roll-back
    // can retrace them.
    struct Made {
      std::size_t entry;
      Layout::Place before;
    };
    std::vector<Made> made;
    made.reserve(2 * steps_.size());
    std::vector<Stranded> stranded;
    stranded.reserve(steps_.size());

    // Undoes every move made, last first, so each entry returns to a name that
    // the same sequence had freed for it. A file whose move back fails stays
    // where it is (its earlier moves are not undone) and is listed.
    const auto rollBack = [&] {
      std::vector<std::optional<std::string>> stuck(steps_.size());
      for (auto it = made.rbegin(); it != made.rend(); ++it) {
        if (stuck[it->entry]) continue;
        if (const auto back = layout.move(files, it->entry, it->before)) stuck[it->entry] = back.message();
      }
      // Listed once the roll-back is over: a folder moved back after a file
      // inside it got stuck takes that file along.
      for (std::size_t i = 0; i < steps_.size(); ++i) {
        if (stuck[i]) stranded.push_back(Stranded{steps_[i].source, FileURL::path(layout.nowOf(i)), *stuck[i]});
      }
    };

    // Phase one: every file to its hidden temporary.
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      if (const auto error = layout.move(files, i, temporaries[i])) {
        rollBack();
        return Outcome{{}, Failure::system(steps_[i].source, error.message()), true, std::move(stranded)};
      }
      made.push_back(Made{i, Layout::home(steps_[i])});
    }

    // Phase two: every temporary to its final name.
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      if (const auto error = layout.move(files, i, Layout::destination(steps_[i]))) {
        rollBack();
        return Outcome{{}, Failure::system(steps_[i].destination, error.message()), true, std::move(stranded)};
      }
      made.push_back(Made{i, temporaries[i]});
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
