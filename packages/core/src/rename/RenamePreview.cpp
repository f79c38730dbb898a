#include "palvex/core/rename/RenamePreview.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "RenameText.hpp"
#include "palvex/core/rename/RenameDateFormatters.hpp"
#include "palvex/support/FileNameValidator.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

using rename_detail::canonicallyEqual;
using rename_detail::foldedKey;

namespace {

// The last component of a location, as FileURL::lastPathComponent gives it,
// without a copy: a preview asks for it several times per file.
std::string_view lastComponentOf(const FileURL& url) {
  const std::string_view path = url.path();
  if (path == "/") return path;
  return path.substr(path.rfind('/') + 1);
}

// The extension of a last component, as FileURL::pathExtension gives it: after
// the last ".", none when the only "." starts the name or ends it.
std::string_view extensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

}  // namespace

FileURL RenamePreviewItem::destination() const {
  try {
    return source.deletingLastPathComponent().appending(proposedName);
  } catch (const std::exception&) {
    return source.deletingLastPathComponent();  // a name holding NUL; the validation refuses it
  }
}

bool RenamePreviewItem::isChanged() const { return !canonicallyEqual(proposedName, lastComponentOf(source)); }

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

// Whether a name is canonically "." and the extension: nothing but the
// extension is left of it.
bool isDotExtension(std::string_view name, std::string_view extension) {
  std::string dotted;
  dotted.reserve(extension.size() + 1);
  dotted.push_back('.');
  dotted.append(extension);
  return canonicallyEqual(name, dotted);
}

// The file name is judged without white space at its ends, but the name that
// reaches the disk keeps it, so its length and control characters are judged
// on the whole name.
bool isInvalidName(std::string_view name, std::string_view trimmedName) {
  return !isValidUTF8(name) || trimmedName.find('/') != std::string_view::npos ||
         trimmedName.find(':') != std::string_view::npos || trimmedName == "." || trimmedName == ".." ||
         name.size() > FileNameValidator::maxBytes || hasControlByte(name);
}

// A name in one folder of the batch. Folders are numbered, so names of
// different folders never meet and no key repeats a folder's path. The hash is
// worked out once, when the key is made: the tables of a preview hold one key
// per file, and a table that hashed its keys again on every probe would hash
// the names of a batch many times over.
struct FolderName {
  std::size_t folder;
  std::string_view name;
  std::size_t hash;

  static FolderName of(std::size_t folder, std::string_view name) {
    return {folder, name, std::hash<std::string_view>{}(name) ^ (folder * 0x9e3779b97f4a7c15ULL)};
  }
  bool operator==(const FolderName& other) const {
    return hash == other.hash && folder == other.folder && name == other.name;
  }
};

// How many times each name occurs, in a table that holds positions in one
// array of entries (open addressing): a preview fills two of these per
// keystroke, one entry per file, with no allocation per entry.
class FolderNameCounts {
 public:
  explicit FolderNameCounts(std::size_t capacity)
      : slots_(std::bit_ceil(std::max<std::size_t>(2 * capacity, 16))), mask_(slots_.size() - 1) {
    entries_.reserve(capacity);
  }

  void add(const FolderName& key) {
    std::uint32_t& slot = slots_[placeOf(key)];
    if (slot == 0) {
      entries_.push_back({key, 0});
      slot = static_cast<std::uint32_t>(entries_.size());
    }
    ++entries_[slot - 1].count;
  }

  std::size_t count(const FolderName& key) const {
    const std::uint32_t slot = slots_[placeOf(key)];
    return slot == 0 ? 0 : entries_[slot - 1].count;
  }

 private:
  struct Entry {
    FolderName key;
    std::size_t count;
  };

  // The slot holding the key's entry, or the empty one where it would go.
  std::size_t placeOf(const FolderName& key) const {
    for (std::size_t at = key.hash & mask_;; at = (at + 1) & mask_) {
      const std::uint32_t slot = slots_[at];
      if (slot == 0 || entries_[slot - 1].key == key) return at;
    }
  }

  std::vector<std::uint32_t> slots_;  // 1 + the entry's position; 0 when empty
  std::size_t mask_;
  std::vector<Entry> entries_;
};

// Whether `folded` is the folded key of `name`; ASCII names are compared in
// place.
bool isFoldedKeyOf(std::string_view folded, std::string_view name) {
  if (!rename_detail::isASCII(name)) return folded == foldedKey(name);
  if (folded.size() != name.size()) return false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    const char c = name[k];
    if (folded[k] != (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c)) return false;
  }
  return true;
}

// Names and keys are worked out once per file: a preview runs on every keystroke.
RenamePreview judge(const std::vector<FileURL>& urls, std::vector<std::string> proposed,
                    const std::vector<bool>& ruleFailed, const RenameExistsCheck& exists) {
  // A batch may hold files of several folders (a selection with expanded
  // folders): names meet only within one folder.
  const std::size_t count = urls.size();
  std::vector<std::size_t> folders(count);
  std::vector<std::string_view> currents(count);  // views of the URLs' paths
  std::vector<std::string> names(count);
  std::vector<bool> readable(count);
  std::vector<std::string> keys(count);
  std::vector<FileURL> parents;  // by folder number
  {
    std::unordered_map<std::string_view, std::size_t> numbers;
    std::string_view previous;
    std::size_t number = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view path = urls[i].path();
      const std::string_view folder = path == "/" ? path : path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
      // The files of a batch mostly share one folder: it is looked up once.
      if (i == 0 || folder != previous) {
        const auto [found, added] = numbers.try_emplace(folder, numbers.size());
        if (added) parents.push_back(urls[i].deletingLastPathComponent());
        number = found->second;
      }
      previous = folder;
      folders[i] = number;
      currents[i] = lastComponentOf(urls[i]);
      readable[i] = isValidUTF8(currents[i]);
      names[i] = i < proposed.size() ? std::move(proposed[i]) : std::string(currents[i]);
      if (readable[i]) keys[i] = foldedKey(names[i]);
    }
  }

  std::vector<FolderName> folderKeys(count);
  FolderNameCounts counts(count);
  FolderNameCounts currentNames(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (readable[i]) {
      folderKeys[i] = FolderName::of(folders[i], keys[i]);
      counts.add(folderKeys[i]);
    }
    currentNames.add(FolderName::of(folders[i], currents[i]));
  }

  RenamePreview preview;
  preview.items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const FileURL& url = urls[i];
    const std::string& name = names[i];
    const std::string_view current = currents[i];
    const std::string_view extension = extensionOf(current);
    const std::string_view trimmedName = trimmedView(name);

    std::optional<RenameProblem> problem;
    if (!readable[i]) {
      problem = RenameProblem::undecodableName;
    } else if (i < ruleFailed.size() && ruleFailed[i]) {
      problem = RenameProblem::ruleFailed;
    } else if (trimmedName.empty() || (!extension.empty() && isDotExtension(trimmedName, extension))) {
      problem = RenameProblem::empty;
    } else if (isInvalidName(name, trimmedName)) {
      problem = RenameProblem::invalidName;
    } else if (canonicallyEqual(name, current)) {
      problem = RenameProblem::unchanged;
    } else if (counts.count(folderKeys[i]) >= 2) {
      problem = RenameProblem::duplicateInBatch;
    } else if (currentNames.count(FolderName::of(folders[i], name)) > 0) {
      // Exactly the name of a file of this batch, which the transaction moves
      // out of the way first. Only an exact match frees a name: names that
      // differ in case are different files on most Linux file systems.
    } else if (isFoldedKeyOf(keys[i], current)) {
      // A change of case (or of Unicode spelling) of the file's own name. On a
      // volume that ignores case the disk would report the file itself; the
      // transaction tells the two apart by file identity.
    } else if (exists && exists(parents[folders[i]].appending(name))) {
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
  RenameRegexMatchers regexMatchers;

  for (std::size_t i = 0; i < urls.size(); ++i) {
    const FileURL& url = urls[i];
    const std::string_view current = lastComponentOf(url);
    if (!isValidUTF8(current)) {
      proposed.emplace_back(current);
      continue;
    }
    RenameInput input;
    input.fileExtension = extensionOf(current);
    input.baseName = input.fileExtension.empty() ? current : current.substr(0, current.size() - input.fileExtension.size() - 1);
    input.index = static_cast<std::int64_t>(i);
    input.count = count;
    input.dateFormatters = &dateFormatters;
    input.regexMatchers = &regexMatchers;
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
