#pragma once

// The English texts, one source file of {key, text} pairs per area. To add an
// area: define its function in src/l10n/<Area>.cpp, declare it here and add it
// to allAreas().

#include <span>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"

namespace palvex::l10n {

std::span<const L10nEntry> catalogueTexts();  // Catalogue.cpp: actions, options, kinds, scenes, groups
std::span<const L10nEntry> templateTexts();   // Templates.cpp: names of the built-in new-file templates
std::span<const L10nEntry> menuTexts();       // Menu.cpp: entries the menu composer makes itself
std::span<const L10nEntry> scriptActionTexts();  // ScriptActions.cpp: script action targets and outputs, tool slots
std::span<const L10nEntry> locationTexts();      // Locations.cpp: names of the standard favourite locations
std::span<const L10nEntry> pipelineTexts();      // Pipeline.cpp: execution errors and notices of finished requests
std::span<const L10nEntry> placementTexts();     // Placement.cpp: outputs, tool runs, copy and move, hidden files
std::span<const L10nEntry> feedbackTexts();      // Feedback.cpp: prompts, the progress panel, toasts
std::span<const L10nEntry> shellTexts();         // Shell.cpp: the program's name, tray menu, main window sidebar
std::span<const L10nEntry> scriptTexts();        // Scripts.cpp: runs of script actions: notices, notifications, errors
std::span<const L10nEntry> appsTexts();          // Apps.cpp: open with, companion hand-offs
std::span<const L10nEntry> transferTexts();      // Transfer.cpp: copy, move, Trash, links, batch rename
std::span<const L10nEntry> filesTexts();         // Files.cpp: clipboard, information, new-file and favourite actions
std::span<const L10nEntry> toolsTexts();         // Tools.cpp: the outside tool manager's errors
std::span<const L10nEntry> mediaTexts();         // Media.cpp: writing results, the media and image services
std::span<const L10nEntry> archiveTexts();       // Archive.cpp: the archive service's errors and warnings
std::span<const L10nEntry> documentTexts();      // Documents.cpp: the PDF service
std::span<const L10nEntry> archiveActionTexts(); // ArchiveActions.cpp: compress, extract, archive contents
std::span<const L10nEntry> recognitionTexts();   // Recognition.cpp: text recognition, subjects, barcodes
std::span<const L10nEntry> actionPageTexts();    // ActionPages.cpp: script action, template and location pages
std::span<const L10nEntry> menuEditorTexts();    // MenuEditor.cpp: the menu editor page, its popovers and preview
std::span<const L10nEntry> upscaleTexts();       // Upscale.cpp: upscale engines, custom models, upscale notices
std::span<const L10nEntry> imagesSingleTexts();  // ImagesSingle.cpp: text recognition, crop, cut-outs, code reading
std::span<const L10nEntry> imageTexts();         // Images.cpp: picture actions: suffixes, notices, custom size
std::span<const L10nEntry> mediaActionTexts();   // MediaActions.cpp: video and audio actions: suffixes, notices
std::span<const L10nEntry> videoActionTexts();   // VideoActions.cpp: video convert and compress actions
std::span<const L10nEntry> smartRenameTexts();   // SmartRename.cpp: why the rename window got no smart names
std::span<const L10nEntry> documentActionTexts(); // DocumentActions.cpp: document conversion and PDF actions
std::span<const L10nEntry> toolsPageTexts();     // ToolsPage.cpp: the external tools page and its sections
std::span<const L10nEntry> mediaStepTexts();     // MediaSteps.cpp: GIF, frames, covers, merge: names, notices
std::span<const L10nEntry> transcriptionTexts(); // Transcription.cpp: transcripts and speech models
std::span<const L10nEntry> aiServiceTexts();     // AIService.cpp: provider names, AI service settings
std::span<const L10nEntry> aiPrivacyTexts();     // AIPrivacy.cpp: consent before file contents are sent
std::span<const L10nEntry> editWindowTexts();    // EditWindows.cpp: the batch-rename, crop and upscale windows
std::span<const L10nEntry> optionWindowTexts();  // OptionWindows.cpp: archive, frames, merge order, output, info
std::span<const L10nEntry> permissionTexts();    // Permissions.cpp: onboarding, permissions and about pages
std::span<const L10nEntry> preferencesTexts();   // Preferences.cpp: preferences, AI service and featured-apps pages

inline std::vector<std::span<const L10nEntry>> allAreas() {
  return {
      catalogueTexts(),
      templateTexts(),
      menuTexts(),
      scriptActionTexts(),
      locationTexts(),
      pipelineTexts(),
      placementTexts(),
      feedbackTexts(),
      shellTexts(),
      scriptTexts(),
      appsTexts(),
      transferTexts(),
      filesTexts(),
      toolsTexts(),
      mediaTexts(),
      archiveTexts(),
      documentTexts(),
      archiveActionTexts(),
      recognitionTexts(),
      actionPageTexts(),
      menuEditorTexts(),
      upscaleTexts(),
      imagesSingleTexts(),
      imageTexts(),
      mediaActionTexts(),
      videoActionTexts(),
      smartRenameTexts(),
      documentActionTexts(),
      toolsPageTexts(),
      mediaStepTexts(),
      transcriptionTexts(),
      aiServiceTexts(),
      aiPrivacyTexts(),
      editWindowTexts(),
      optionWindowTexts(),
      permissionTexts(),
      preferencesTexts(),
  };
}

}  // namespace palvex::l10n
