/*
 * Builds the short note that names the tools used and how far they changed the size. Tally gathers
 * the distinct tools, byte totals and file count over a run, the same values that compression
 * takes to word the note.
 */
#include "palvex/pipeline/ToolNote.hpp"

#include <algorithm>
#include <cmath>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/services/tools/ExternalToolCatalog.hpp"
#include "palvex/support/ByteCountFormat.hpp"

namespace palvex::ToolNote {

std::string name(const std::optional<ExternalToolID>& tool) {
  if (!tool) return L10n::string("feedback.detail.system");
  return ExternalToolCatalog::descriptor(*tool).name;
}

std::optional<std::string> compression(const std::vector<std::optional<ExternalToolID>>& tools, std::int64_t before,
                                       std::int64_t after, std::int64_t count) {
  if (count < 1) return std::nullopt;
  std::string names;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (i > 0) names += " + ";
    names += name(tools[i]);
  }
  // Without a starting size there is no percentage to compute, and the division below would be by
  // zero.
  if (before < 1) return names;
  // In this order: 1000 → 1005 comes out just below 0.5 and rounds to 0.
  const double change = static_cast<double>(after) / static_cast<double>(before) * 100.0 - 100.0;
  const auto rounded = static_cast<long long>(std::round(change));
  // No change counts as saved, and the sign is flipped for display: 1000 → 750 gives -25 and reads
  // as 25 saved.
  const std::string percentage = rounded <= 0 ? L10n::format("feedback.detail.saved %lld", -rounded)
                                              : L10n::format("feedback.detail.grew %lld", rounded);
  // A single file gets the percentage alone; several also get their total sizes.
  if (count == 1) return names + " \u00B7 " + percentage;
  return names + " \u00B7 " + formatByteCount(before) + " \u2192 " + formatByteCount(after) + "\uFF08" + percentage +
         "\uFF09";
}

void Tally::add(const std::optional<ExternalToolID>& tool, std::int64_t bytesBefore, std::int64_t bytesAfter) {
  // Empty entries compare equal, so the system is also listed once, in order of first use.
  if (std::find(tools.begin(), tools.end(), tool) == tools.end()) tools.push_back(tool);
  before += bytesBefore;
  after += bytesAfter;
  count += 1;
}

}  // namespace palvex::ToolNote
