#pragma once

// What the output-mode window asks about and what it answers.

#include "palvex/pipeline/OutputMode.hpp"

namespace palvex {

// What a batch consists of; it only picks the wording of the window.
enum class OutputModeKind { images, videos };

// The window's answer: the mode picked, and whether to use it from now on.
struct OutputModeChoice {
  OutputMode mode = OutputMode::keepBoth;
  bool remember = false;

  bool operator==(const OutputModeChoice&) const = default;
};

}  // namespace palvex
