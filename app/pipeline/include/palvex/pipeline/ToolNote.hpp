#pragma once

// The detail line of a compression notice: which tools did the work and how
// much smaller (or larger) the outputs became, e.g.
// "pngquant · 30% smaller" for one file, or
// "System + pngquant · 1.2 MB → 800 KB（33% smaller）" for several.
// Pure functions of their arguments; callable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/support/ByteCountFormat.hpp"

namespace palvex::ToolNote {

// The tool's display name; none (our own encoder) gives the text of
// "feedback.detail.system".
std::string name(const std::optional<ExternalToolID>& tool);

// None when `count` is below 1. Otherwise the tool names joined with " + ";
// when `before` is below 1 that is all. Otherwise the change
// after ÷ before × 100 − 100 is rounded half away from zero; 0 or less reads
// "feedback.detail.saved %lld" with the change negated, more reads
// "feedback.detail.grew %lld". One file: names, " · ", that text; several:
// names, " · ", the size before, " → ", the size after, "（", that text, "）".
std::optional<std::string> compression(const std::vector<std::optional<ExternalToolID>>& tools, std::int64_t before,
                                       std::int64_t after, std::int64_t count);

// A byte count in decimal units as file sizes are shown (the support
// library's formatter, named here for the notes' callers).
using palvex::formatByteCount;

// The running totals of one batch, a value owned by one executor run.
struct Tally {
  std::vector<std::optional<ExternalToolID>> tools;  // in order of first use, each once
  std::int64_t before = 0;
  std::int64_t after = 0;
  std::int64_t count = 0;

  // Adds one file; the tool joins the list unless it is there (none equals only none).
  void add(const std::optional<ExternalToolID>& tool, std::int64_t before, std::int64_t after);
  std::optional<std::string> detail() const { return compression(tools, before, after, count); }

  bool operator==(const Tally&) const = default;
};

}  // namespace palvex::ToolNote
