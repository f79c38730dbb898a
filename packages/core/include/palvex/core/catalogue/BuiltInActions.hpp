/*
 * Gives read-only access to the fixed part of the action catalogue: one accessor per built-in
 * action, the ordered list of them all, and the id sets, quick-option lists and extension sets
 * that go with them. Everything comes back as a reference to const data made once per process, so
 * callers share one instance and must copy a value before they can change it. The id sets hold
 * ActionID values rather than definitions, so a caller tests an action's id for membership and
 * reads its details from the definition. Actions the user scripts are not kept here; their entries
 * are built by CustomAction::definition().
 */
#pragma once

#include <set>
#include <string>
#include <vector>

#include "palvex/core/catalogue/Action.hpp"

namespace palvex {

// The built-in actions and their option lists. Every member is made on first
// use, once per process, and never changes.
struct BuiltInActions {
  // The struct serves only as a scope for static functions. Deleting the constructor also rules
  // out BuiltInActions{}, because in C++20 a class with a declared constructor is no longer an
  // aggregate.
  BuiltInActions() = delete;

  // All 72 definitions in catalogue order.
  static const std::vector<ActionDefinition>& all();

  // These are functions rather than static data members, so another source file's static
  // initialiser can call one without depending on the order in which files are initialised. Bind
  // the result with const auto&; plain auto copies the whole definition. The accessors from here
  // to createSymlink() number 72, the same as the length of all(), so adding or removing an action
  // means keeping both in step with that count.
  static const ActionDefinition& batchRename();
  static const ActionDefinition& smartRename();
  static const ActionDefinition& smartBatchRename();
  static const ActionDefinition& imageCompress();
  static const ActionDefinition& imageResize();
  static const ActionDefinition& imageCrop();
  static const ActionDefinition& imageConvert();
  static const ActionDefinition& imageRotate();
  static const ActionDefinition& imageStripMetadata();
  static const ActionDefinition& imageOCR();
  static const ActionDefinition& imageUpscale();
  static const ActionDefinition& imageRemoveBackground();
  static const ActionDefinition& imageReadQRCode();
  static const ActionDefinition& documentConvert();
  static const ActionDefinition& documentToPDF();
  static const ActionDefinition& copyTree();
  static const ActionDefinition& mediaTranscribe();
  static const ActionDefinition& imageBatchCompress();
  static const ActionDefinition& imageBatchResize();
  static const ActionDefinition& imageBatchConvert();
  static const ActionDefinition& compress();
  static const ActionDefinition& imageToPDF();
  static const ActionDefinition& pdfMerge();
  static const ActionDefinition& pdfBatchCompress();
  static const ActionDefinition& archiveExtractHere();
  static const ActionDefinition& archiveExtractToFolder();
  static const ActionDefinition& archiveExtractTo();
  static const ActionDefinition& archiveInfo();
  static const ActionDefinition& openWithBundlet();
  static const ActionDefinition& joinWithBundlet();
  static const ActionDefinition& videoConvert();
  static const ActionDefinition& videoCompress();
  static const ActionDefinition& videoExtractAudio();
  static const ActionDefinition& videoToGIF();
  static const ActionDefinition& videoCover();
  static const ActionDefinition& videoInfo();
  static const ActionDefinition& videoFrames();
  static const ActionDefinition& videoBatchCompress();
  static const ActionDefinition& videoBatchConvert();
  static const ActionDefinition& videoBatchExtractAudio();
  static const ActionDefinition& videoMerge();
  static const ActionDefinition& videoBatchFrames();
  static const ActionDefinition& audioConvert();
  static const ActionDefinition& audioCover();
  static const ActionDefinition& audioInfo();
  static const ActionDefinition& audioBatchConvert();
  static const ActionDefinition& audioMerge();
  // One fixed entry, distinct from the entries of the user's scripts: each of those has its own
  // definition whose id is "custom." plus the script's UUID, and their number varies while this
  // catalogue stays constant.
  static const ActionDefinition& customActions();
  static const ActionDefinition& newFile();
  static const ActionDefinition& openFavorite();
  static const ActionDefinition& addToFavorites();
  static const ActionDefinition& screenshot();
  static const ActionDefinition& hideAll();
  static const ActionDefinition& unhideAll();
  static const ActionDefinition& editWithGlimlet();
  static const ActionDefinition& protectWithLockwell();
  static const ActionDefinition& showPackageContents();
  static const ActionDefinition& copyPath();
  static const ActionDefinition& copyName();
  static const ActionDefinition& backgroundCopyPath();
  static const ActionDefinition& openTerminal();
  static const ActionDefinition& openEditor();
  static const ActionDefinition& openApp();
  static const ActionDefinition& copyTo();
  static const ActionDefinition& moveTo();
  static const ActionDefinition& openWith();
  static const ActionDefinition& hash();
  static const ActionDefinition& info();
  static const ActionDefinition& trash();
  static const ActionDefinition& totalSize();
  static const ActionDefinition& folderSize();
  static const ActionDefinition& createSymlink();

  // The actions that hand archives to the archive companion application.
  static const std::set<ActionID>& bundletEntries();
  // The seven archive actions.
  static const std::set<ActionID>& archiveFamily();

  // Quick-option lists.
  static const std::vector<QuickOption>& captureOptions();
  // The option lists are vectors, so they keep the order they were written in, whereas iterating
  // one of the sets follows the ordering of its elements.
  static const std::vector<QuickOption>& protectOptions();
  static const std::vector<QuickOption>& resizeOptions();
  static const std::vector<QuickOption>& resizeTail();
  static const std::vector<QuickOption>& convertOptions();
  static const std::vector<QuickOption>& rotateOptions();
  static const std::vector<QuickOption>& documentConvertOptions();
  static const std::vector<QuickOption>& compressFormatOptions();
  static const std::vector<QuickOption>& compressTail();
  static const std::vector<QuickOption>& extractLeading();
  static const std::vector<QuickOption>& videoFormatOptions();
  static const std::vector<QuickOption>& audioFormatOptions();
  static const std::vector<QuickOption>& frameIntervalOptions();
  static const std::vector<QuickOption>& frameIntervalTail();

  // Extensions the document actions accept (lower-case, without dot).
  static const std::set<std::string>& documentSourceExtensions();
  // Lookup in this set compares exact text, so normalise the extension first: for "Report.DOCX"
  // the text to look up is "docx", not "DOCX" or ".docx". The set uses the default comparator, so
  // a std::string_view has to be turned into a std::string before calling find or contains.
  static const std::set<std::string>& officeExtensions();
  // The office suite's application identifier, kept as stored data.
  static const std::string& libreOfficeBundleID();
};

}  // namespace palvex
