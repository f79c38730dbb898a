#pragma once

// The archive-options panel of the compress action, for an encrypted archive
// (password twice) or one split into volumes (a preset or a typed size in
// MB). Format and level sit above, a note says what the choice produces,
// and without a known 7-Zip a row offers to install it (disabled, with the
// package command as the note, when the application cannot install it).
// Compress and Return answer only a complete choice; Cancel, Escape and the
// close box answer none (see LivePanels::Options). The panel is 302 px high
// without 7-Zip and shrinks to 264 px once 7-Zip is known. Main thread.

#include <memory>
#include <optional>

#include "palvex/feedback/PendingPrompt.hpp"
#include "palvex/pipeline/ArchiveOptionsChoice.hpp"
#include "palvex/windows/archiveoptions/ArchiveToolHook.hpp"

class QDialog;

namespace palvex {

QDialog* openArchiveOptionsPrompt(const std::shared_ptr<PendingPrompt<ArchiveOptionsChoice>>& prompt,
                                  ArchiveOptionsMode mode, const std::optional<FileURL>& sevenZip,
                                  const ArchiveToolHook& hook);

}  // namespace palvex
