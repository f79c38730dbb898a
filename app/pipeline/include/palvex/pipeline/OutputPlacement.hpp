#pragma once

// Where the outputs of an executor end up. Executors sort their inputs in
// natural order, name each output beside its source without clobbering
// anything (asking the conflict resolver when a name is taken), write into a
// hidden scratch sibling and put the finished file in place with one rename,
// and in overwrite mode put the output in place of its source while the source
// goes to the Trash.
//
// Calling order for one output per input: sort the inputs with sorted(); for
// each input build the proposed output beside it from baseName() and the new
// extension; in keep-both mode pass it through resolve() (none: skip the
// input), write into temporarySibling() and finish with placeOutput(); in
// overwrite mode, when canOverwrite() holds, write into temporarySibling()
// and finish with replaceOriginal(), otherwise proceed as in keep-both mode;
// at the end put detail() into the success notice.
//
// Nothing is cached; every function may run on any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/pipeline/ConflictResolver.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::OutputPlacement {

// Compound archive suffixes that stay whole in output names, tested in order.
inline constexpr std::string_view compoundExtensions[] = {"tar.gz", "tar.bz2", "tar.xz", "tar.zst"};

// The URLs in natural order of their last path components (numbers by value,
// case ignored); names that compare equal keep their input order.
std::vector<FileURL> sorted(std::vector<FileURL> urls);

// A hidden scratch file in the folder of `url`: ".palvex-tmp-" and a new
// upper-case UUID, then "." and the extension unless it is empty. Records the
// folder in the scratch ledger, so a scratch file left by a killed run is
// swept at the next start. Never throws.
FileURL temporarySibling(const FileURL& url, std::string_view pathExtension);

// Lower-cased, with "jpeg" → "jpg", "tiff" → "tif", "heif" → "heic".
std::string normalizedExtension(std::string_view extension);

// True when the source's normalised extension equals the output's, so the
// output may take the source's place.
bool canOverwrite(const FileURL& source, std::string_view outputExtension);

// Moves a finished scratch file to `destination` in one rename, replacing
// whatever file is there (the resolver already decided that it may be
// replaced), which gives it that file's permissions first (placeFinishedItem);
// a folder at the destination is never replaced (the rename fails).
// Throws std::filesystem::filesystem_error; then the destination is as it was
// and the scratch file is still there.
void placeOutput(const FileURL& finished, const FileURL& destination);

// Moves `item` to the Trash as the item that lay at `recordedAs` (named and
// recorded as coming from there, so that it is put back there) and answers
// where it landed (none when unknown); throws the platform's error, and then
// nothing moved.
using TrashOperation = std::function<std::optional<FileURL>(const FileURL& item, const FileURL& recordedAs)>;

// The file an overwrite of `source` replaces: the file a symbolic link leads
// to (its real path), else `source` itself. Throws
// std::filesystem::filesystem_error for a link that leads nowhere.
FileURL overwrittenFile(const FileURL& source);

// Puts the finished `replacement` in place of `source` and sends the source
// to the Trash, so that the name holds the source or its replacement at
// every moment. When `source` is a symbolic link, the file it leads to is
// replaced (overwrittenFile) and the link stays; a replacement in another
// folder is first moved (or copied, from another drive) beside that file
// under a scratch name. The replacement takes the source's owner, mode and
// extended attributes (takePermissionsOf). Then one rename swaps the two
// (renameat2 RENAME_EXCHANGE) and the source, now under the scratch name,
// goes to the Trash as the item of its name. The set-aside source is
// recorded in the scratch ledger first, and the record flushed to the disk,
// so a kill between the two steps leaves it for the next start to send to the
// Trash; when the record cannot be written, ScratchRecordError is thrown and
// nothing has moved. On a file system that
// cannot swap, the source steps aside under a hidden parking name (recorded)
// and the replacement is moved to its name; a kill in that instant leaves the
// name empty, and the next start puts the source back.
// Failures throw: the error of following the link, of taking the
// permissions, of recording, moving or swapping, or the trash operation's; then the
// source holds its name as before and the replacement is where it was.
// Should the swap fail to be undone after the Trash refused the source, the
// replacement stays in place and the source stays recorded under its scratch
// name for the next start; none is returned then.
// Returns where the Trash put the source (none when unknown).
std::optional<FileURL> replaceOriginal(const FileURL& source, const FileURL& replacement, const TrashOperation& trash);

// For tests and crash benchmarks only: `hook` runs in replaceOriginal between
// the step that puts the replacement in place and the step that sends the
// source to the Trash (no hook when empty). Not thread-safe: set it before
// any overwrite runs.
void setBetweenReplaceStepsHook(std::function<void()> hook);

// The notice's detail: the given detail, then, when `overwritten` is 1 or
// more, the text of "feedback.detail.overwritten", joined with " · ". None
// when both are missing.
std::optional<std::string> detail(const std::optional<std::string>& detail, std::int64_t overwritten);

// The proposed output with its name shortened to the longest name the
// folder's file system takes (UniqueName::fittedName): the base name gives
// way, the extension (a compound one whole) and a "(…)" suffix stay. A name
// that fits is returned as it is.
FileURL fitted(const FileURL& proposed);

// Where to write an output proposed at `proposed`, its name first fitted to
// the folder's file system (fitted): the URL itself when the
// name is free (nothing is asked); otherwise the resolver's decision with
// `remaining` outputs still to come: keep both gives the first free numbered
// name (compound extensions kept whole: "backup 2.tar.gz"), replace gives the
// URL itself, skip gives none. A cancel decision throws
// ExecutionError::cancelled(). May block while the user is asked.
std::optional<FileURL> resolve(const FileURL& proposed, std::int64_t remaining, ConflictResolver& resolver,
                               std::stop_token stop = {});

// The first free folder name in `parent`: the name, then "name 2", ...; any
// existing item makes a name taken.
FileURL uniqueDirectory(const FileURL& parent, std::string_view name);

// The last path component without its extension; a compound archive suffix is
// removed whole, matched in any letter case ("Backup.TAR.GZ" → "Backup").
std::string baseName(const FileURL& url);

// The extension: a compound archive extension whole and lower-cased, else
// the last extension as it is written ("" when there is none).
std::string fullExtension(const FileURL& url);

}  // namespace palvex::OutputPlacement
