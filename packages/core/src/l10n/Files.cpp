/*
 * Holds the English texts for copied paths, checksums, sizes, folder trees, new files and
 * favourites, along with the sentences that fileNameProblemText looks up.
 */
#include "Texts.hpp"

#include <array>

namespace palvex::l10n {

namespace {

// A block such as %{one:item|other:items} agrees with the integer filled last before it: "%lld
// selected %{one:item|other:items}" gives "1 selected item" for 1 and "3 selected items" for 3.
// When rewording, keep the count ahead of its block, because a block with no count before it takes
// the "other" form.
constexpr auto kTexts = std::to_array<L10nEntry>({
    // Paths and names put on the clipboard
    {"feedback.copiedPath", "Path copied"},
    {"feedback.copiedName", "Name copied"},
    {"copy.error.notUTF8 %@", "“%@” cannot be copied as text: it is not valid UTF-8."},
    // Checksums, sizes and folder trees
    {"hash.result.title %@", "%@ Checksum"},
    {"hash.notRegularFile", "It is a named pipe, a device or a socket, not a file."},
    {"size.selection.title %lld", "%lld selected %{one:item|other:items}"},
    {"size.result %@ %lld", "%@ in %lld %{one:item|other:items}"},
    {"feedback.treeCopied %lld", "Folder tree copied (%lld %{one:entry|other:entries})"},
    {"tree.truncated %lld", "Only the first %lld %{one:entry was|other:entries were} listed."},
    // New files and favourite locations
    {"newFile.defaultName", "Untitled"},
    {"feedback.fileCreated", "File created"},
    {"feedback.favoriteAdded", "Added to favourites"},
    {"feedback.favoriteExists", "Already a favourite"},
    // What is wrong with a typed file name
    {"fileName.problem.empty", "Enter a name."},
    {"fileName.problem.invalid %@", "“%@” is not a valid name."},
    {"fileName.problem.slash", "A name cannot contain “/”."},
    {"fileName.problem.control", "A name cannot contain control characters."},
    {"fileName.problem.reserved", "“.” and “..” cannot be used as names."},
    {"fileName.problem.tooLong", "The name is too long."},
});

}  // namespace

std::span<const L10nEntry> filesTexts() { return kTexts; }

}  // namespace palvex::l10n
