#include "palvex/core/rename/RenameTransaction.hpp"

#include <algorithm>
#include <map>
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

RenameTransaction::Outcome RenameTransaction::execute(RenameFileOperations& files) const {
  try {
    if (auto failure = revalidate(files)) return Outcome{{}, std::move(failure), false, {}};

    struct Staged {
      const Step* step;
      FileURL temporary;
    };
    std::vector<Staged> staged;
    staged.reserve(steps_.size());
    std::vector<FileURL> temporaries;
    temporaries.reserve(steps_.size());
    for (const auto& step : steps_) {
      temporaries.push_back(step.source.deletingLastPathComponent().appending(std::string(kRenameTemporaryPrefix) +
                                                                              UUID::random().string()));
    }
    std::vector<Stranded> stranded;
    stranded.reserve(steps_.size());

    // Phase one: every file to its hidden temporary.
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      const Step& step = steps_[i];
      if (const auto error = files.move(step.source, temporaries[i])) {
        for (auto it = staged.rbegin(); it != staged.rend(); ++it) {
          if (const auto back = files.move(it->temporary, it->step->source)) {
            stranded.push_back(Stranded{it->step->source, it->temporary, back.message()});
          }
        }
        return Outcome{{}, Failure::system(step.source, error.message()), true, std::move(stranded)};
      }
      staged.push_back(Staged{&step, temporaries[i]});
    }

    // Phase two: every temporary to its final name.
    std::vector<Step> completed;
    completed.reserve(steps_.size());
    std::vector<bool> inTemporary(steps_.size());
    for (std::size_t i = 0; i < staged.size(); ++i) {
      const Step& step = *staged[i].step;
      if (const auto error = files.move(staged[i].temporary, step.destination)) {
        // Undo in two phases as well: a placed file cannot go straight back to
        // its old name when a later step of a chain or cycle already took that
        // name. Placed files first return to their temporaries, last first;
        // then every file moves from its temporary to its old name, which by
        // then is free again. A file that cannot move stays where it is and is
        // listed.
        std::fill(inTemporary.begin(), inTemporary.end(), true);
        for (std::size_t j = completed.size(); j-- > 0;) {
          if (const auto back = files.move(staged[j].step->destination, staged[j].temporary)) {
            stranded.push_back(Stranded{staged[j].step->source, staged[j].step->destination, back.message()});
            inTemporary[j] = false;
          }
        }
        for (std::size_t j = 0; j < staged.size(); ++j) {
          if (!inTemporary[j]) continue;
          if (const auto back = files.move(staged[j].temporary, staged[j].step->source)) {
            stranded.push_back(Stranded{staged[j].step->source, staged[j].temporary, back.message()});
          }
        }
        return Outcome{{}, Failure::system(step.destination, error.message()), true, std::move(stranded)};
      }
      completed.push_back(step);
    }
    return Outcome{std::move(completed), std::nullopt, false, {}};
  } catch (const std::exception& error) {
    // Short of memory running out, only the preparation before the first move
    // can throw (the random source); the lists are reserved up front.
    return Outcome{{}, Failure::system(steps_.empty() ? FileURL() : steps_.front().source, error.what()), false, {}};
  }
}

RenameTransaction RenameTransaction::inverse() const {
  std::vector<Step> swapped;
  swapped.reserve(steps_.size());
  for (const auto& step : steps_) swapped.push_back(Step{step.destination, step.source});
  return RenameTransaction(std::move(swapped));
}

}  // namespace palvex
