#include "palvex/core/rename/RenamePreview.hpp"

#include <algorithm>
#include <unordered_set>

#include "RenameText.hpp"
#include "palvex/core/rename/RenameDateFormatters.hpp"
#include "palvex/support/FileNameValidator.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

using rename_detail::canonicallyEqual;
using rename_detail::foldedKey;

FileURL RenamePreviewItem::destination() const {
  try {
    return source.deletingLastPathComponent().appending(proposedName);
  } catch (const std::exception&) {
    return source.deletingLastPathComponent();  // a name holding NUL; the validation refuses it
  }
}

bool RenamePreviewItem::isChanged() const { return !canonicallyEqual(proposedName, source.lastPathComponent()); }

std::size_t RenamePreview::changedCount() const {
  return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [](const RenamePreviewItem& item) {
    return item.isChanged() && !item.problem;
  }));
}

std::size_t RenamePreview::blockingProblems() const {
  return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [](const RenamePreviewItem& item) {
    return item.problem && *item.problem != RenameProblem::unchanged &&
           *item.problem != RenameProblem::undecodableName;
  }));
}

bool RenamePreview::canExecute() const { return changedCount() > 0 && blockingProblems() == 0; }

namespace {

bool hasControlByte(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The file name is judged without white space at its ends, but the name that
// reaches the disk keeps it, so its length and control characters are judged
// on the whole name.
bool isInvalidName(std::string_view name, std::string_view trimmedName) {
  return !isValidUTF8(name) || trimmedName.find('/') != std::string_view::npos ||
         trimmedName.find(':') != std::string_view::npos || trimmedName == "." || trimmedName == ".." ||
         name.size() > FileNameValidator::maxBytes || hasControlByte(name);
}

// Names and keys are worked out once per file: a preview runs on every keystroke.
RenamePreview judge(const std::vector<FileURL>& urls, std::vector<std::string> proposed,
                    const std::vector<bool>& ruleFailed, const RenameExistsCheck& exists) {
  // A batch may hold files of several folders (a selection with expanded
  // folders): names meet only within one folder, so every name is keyed by
  // its folder's path, a "/" and the name.
  std::vector<std::string> folders(urls.size());
  std::vector<std::string> currents(urls.size());
  std::vector<std::string> names(urls.size());
  std::vector<bool> readable(urls.size());
  std::vector<std::string> keys(urls.size());
  for (std::size_t i = 0; i < urls.size(); ++i) {
    folders[i] = urls[i].deletingLastPathComponent().path() + "/";
    currents[i] = urls[i].lastPathComponent();
    readable[i] = isValidUTF8(currents[i]);
    names[i] = i < proposed.size() ? std::move(proposed[i]) : currents[i];
    if (readable[i]) keys[i] = folders[i] + foldedKey(names[i]);
  }

  std::unordered_map<std::string, std::size_t> counts;
  std::unordered_set<std::string> currentNames;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    if (readable[i]) ++counts[keys[i]];
    currentNames.insert(folders[i] + currents[i]);
  }

  RenamePreview preview;
  preview.items.reserve(urls.size());
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const FileURL& url = urls[i];
    const std::string& name = names[i];
    const std::string& current = currents[i];
    const std::string extension = url.pathExtension();
    const std::string trimmedName = trimmed(name);

    std::optional<RenameProblem> problem;
    if (!readable[i]) {
      problem = RenameProblem::undecodableName;
    } else if (i < ruleFailed.size() && ruleFailed[i]) {
      problem = RenameProblem::ruleFailed;
    } else if (trimmedName.empty() || (!extension.empty() && canonicallyEqual(trimmedName, "." + extension))) {
      problem = RenameProblem::empty;
    } else if (isInvalidName(name, trimmedName)) {
      problem = RenameProblem::invalidName;
    } else if (canonicallyEqual(name, current)) {
      problem = RenameProblem::unchanged;
    } else if (counts[keys[i]] >= 2) {
      problem = RenameProblem::duplicateInBatch;
    } else if (currentNames.contains(folders[i] + name)) {
      // Exactly the name of a file of this batch, which the transaction moves
      // out of the way first. Only an exact match frees a name: names that
      // differ in case are different files on most Linux file systems.
    } else if (keys[i] == folders[i] + foldedKey(current)) {
      // A change of case (or of Unicode spelling) of the file's own name. On a
      // volume that ignores case the disk would report the file itself; the
      // transaction tells the two apart by file identity.
    } else if (exists && exists(url.deletingLastPathComponent().appending(name))) {
      problem = RenameProblem::existsOnDisk;
    }
    preview.items.push_back(RenamePreviewItem{url, std::move(names[i]), problem});
  }
  return preview;
}

}  // namespace

RenamePreview RenamePreviewEngine::preview(const std::vector<FileURL>& urls, const RenameRuleList& rules,
                                           const RenameDateTable& attributes, const RenameExistsCheck& exists) {
  std::vector<std::string> proposed;
  std::vector<bool> failed(urls.size(), false);
  // A rule that failed once (typically a regular expression out of time) is
  // not run again for the rest of the batch: it blocks the batch anyway, and
  // the preview must stay quick while the user edits.
  std::vector<bool> ruleGaveUp(rules.size(), false);
  proposed.reserve(urls.size());
  const auto count = static_cast<std::int64_t>(urls.size());
  RenameDateFormatters dateFormatters;

  for (std::size_t i = 0; i < urls.size(); ++i) {
    const FileURL& url = urls[i];
    const std::string current = url.lastPathComponent();
    if (!isValidUTF8(current)) {
      proposed.push_back(current);
      continue;
    }
    RenameInput input;
    input.fileExtension = url.pathExtension();
    input.baseName = url.deletingPathExtensionName();
    input.index = static_cast<std::int64_t>(i);
    input.count = count;
    input.dateFormatters = &dateFormatters;
    if (auto found = attributes.find(url); found != attributes.end()) {
      input.modificationDate = found->second.modified;
      input.creationDate = found->second.created;
    }
    for (std::size_t r = 0; r < rules.size(); ++r) {
      if (!rules[r]) continue;
      if (ruleGaveUp[r]) {
        failed[i] = true;
        continue;
      }
      if (auto next = rules[r]->tryApply(input)) {
        input.baseName = std::move(*next);
      } else {
        ruleGaveUp[r] = true;
        failed[i] = true;
      }
    }
    proposed.push_back(input.fileExtension.empty() ? input.baseName : input.baseName + "." + input.fileExtension);
  }
  return judge(urls, std::move(proposed), failed, exists);
}

RenamePreview RenamePreviewEngine::validate(const std::vector<FileURL>& urls, const std::vector<std::string>& proposed,
                                            const RenameExistsCheck& exists) {
  return judge(urls, proposed, {}, exists);
}

}  // namespace palvex
