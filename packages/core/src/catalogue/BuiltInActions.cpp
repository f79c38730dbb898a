/*
 * Builds the fixed catalogue of menu actions on first use and hands out references into it.
 * makeRows() creates the definitions, with row() filling the common fields and with() the rarer
 * ones, and takes its option lists from functions that each keep one static list. The Row enum
 * names the positions in that table and a macro turns them into accessors, so table and enum must
 * stay in the same order. Calls go from the rows to the option lists and not back, which the
 * one-time initialisation depends on.
 */
#include "palvex/core/catalogue/BuiltInActions.hpp"
#include "palvex/core/catalogue/ExternalTool.hpp"

namespace palvex {

namespace {

using CK = ContextKind;
using FK = FileKind;

// An option without a symbol. It is on by default unless told otherwise, and may name a tool it
// depends on. The last member, the source extensions, stays empty, so QuickOption::applies accepts
// files of any extension.
QuickOption option(std::string id, std::string titleKey, bool on = true, std::optional<ExternalToolID> tool = std::nullopt) {
  return QuickOption{std::move(id), std::move(titleKey), std::nullopt, on, tool, std::nullopt};
}

// Variant for options that show a symbol; these name no tool and no source extensions.
QuickOption symbolOption(std::string id, std::string titleKey, std::string symbol, bool on = true) {
  return QuickOption{std::move(id), std::move(titleKey), std::move(symbol), on, std::nullopt, std::nullopt};
}

// Works on its own copy of the set, so the shared static set passed in is not changed. Removing an
// extension that is not there does nothing.
std::set<std::string> without(std::set<std::string> set, std::initializer_list<const char*> removed) {
  for (const char* extension : removed) set.erase(extension);
  return set;
}

// The options are the part a user can switch on and off through ActionPreferences. The tail is
// kept apart: enabledOptions and setOption do not look at it, so its default flags have no effect
// there.
ParameterKind multi(std::vector<QuickOption> options, std::vector<QuickOption> tail = {}, bool rememberable = false) {
  return ParameterKind::quick(QuickMultiChoice{std::move(options), std::move(tail), rememberable});
}

ParameterKind complex(ComplexUIKind kind) { return ParameterKind::complex(kind); }

// Fills the fields that the rows have in common. An empty set of kinds means that the file kind is
// not restricted. The two flags at the end are positional, so a row that wants a confirmation but
// no preview has to pass false, true.
ActionDefinition row(std::string id, std::string symbol, std::set<ContextKind> contexts, std::set<FileKind> kinds,
                     SelectionSupport selection, ParameterKind parameter, RiskLevel risk, MenuGroup group,
                     bool preview = false, bool confirmation = false) {
  ActionDefinition definition;
  // The name key must be built before the next line moves id away. "image.crop" gives
  // "action.image.crop".
  definition.nameKey = "action." + id;
  definition.id = ActionID(std::move(id));
  definition.symbol = std::move(symbol);
  definition.contexts = std::move(contexts);
  definition.fileKinds = std::move(kinds);
  definition.selection = selection;
  definition.parameterKind = std::move(parameter);
  definition.riskLevel = risk;
  definition.requiresPreview = preview;
  definition.requiresConfirmation = confirmation;
  definition.group = group;
  return definition;
}

// Takes a finished row by value, lets the callback change it and returns it. This keeps fields
// such as companion, requiredTool and fileExtensions out of row()'s long parameter list while the
// table remains a single expression.
ActionDefinition with(ActionDefinition definition, auto&& change) {
  change(definition);
  return definition;
}

// Must not call all() or one of the row accessors, directly or through an option list: the static
// table would still be under construction, and entering its initialisation again is undefined
// behaviour.
std::vector<ActionDefinition> makeRows() {
  using enum SelectionSupport;
  using enum RiskLevel;
  using G = MenuGroup;
  using B = BuiltInActions;
  const auto none = ParameterKind::none();
  // Passed as the preview argument of row(), to keep a bare true out of the table.
  constexpr bool P = true;

  // The position of an entry is its index in the Row enum below. Insert, move or remove an entry
  // in both places together; otherwise the accessors return a neighbouring action without a
  // compile error. The id strings are also the keys of the stored preferences, so renaming one
  // cuts it off from the choices saved under the old name.
  return {
      row("rename.batch", "pencil", {CK::file}, {}, multiple, complex(ComplexUIKind::renameWindow), modifiesFiles,
          G::common, P),
      row("rename.smart", "sparkles", {CK::file}, {FK::image, FK::video, FK::audio, FK::pdf}, single,
          complex(ComplexUIKind::smartRenameWindow), modifiesFiles, G::typed, P),
      row("rename.smartBatch", "sparkles", {CK::file}, {}, multiple, complex(ComplexUIKind::smartRenameWindow),
          modifiesFiles, G::common, P),
      row("image.compress", "photo", {CK::file}, {FK::image}, single, none, modifiesFiles, G::typed),
      row("image.resize", "arrow.up.left.and.arrow.down.right", {CK::file}, {FK::image}, single,
          multi(B::resizeOptions(), B::resizeTail()), modifiesFiles, G::typed),
      row("image.crop", "crop", {CK::file}, {FK::image}, single, complex(ComplexUIKind::cropWindow), modifiesFiles,
          G::typed, P),
      row("image.convert", "arrow.triangle.2.circlepath", {CK::file}, {FK::image}, single,
          multi(B::convertOptions(), {}, true), modifiesFiles, G::typed),
      row("image.rotate", "rotate.right", {CK::file}, {FK::image}, single, multi(B::rotateOptions()), modifiesFiles,
          G::typed),
      row("image.stripMetadata", "eye.slash", {CK::file}, {FK::image}, any, none, modifiesFiles, G::typed),
      row("image.ocr", "text.viewfinder", {CK::file}, {FK::image}, single, none, safe, G::typed),
      with(row("image.upscale", "arrow.up.left.and.arrow.down.right", {CK::file}, {FK::image}, any, none,
               modifiesFiles, G::typed),
           [](ActionDefinition& d) {
             // Used when several files are selected; a single file keeps the key made by row(),
             // "action.image.upscale".
             d.multipleNameKey = "action.image.batchUpscale";
             // Makes actionsRequiringMissingTools report this action while the tool is not among
             // the installed ones.
             d.requiredTool = ExternalToolID::realesrgan;
           }),
      with(row("image.removeBackground", "person.and.background.dotted", {CK::file}, {FK::image}, any, none,
               modifiesFiles, G::typed),
           [](ActionDefinition& d) { d.multipleNameKey = "action.image.batchRemoveBackground"; }),
      row("image.readQRCode", "qrcode.viewfinder", {CK::file}, {FK::image}, single, none, safe, G::typed),
      with(row("document.convert", "doc.richtext", {CK::file}, {FK::generic, FK::developer}, any,
               multi(B::documentConvertOptions()), modifiesFiles, G::typed),
           [](ActionDefinition& d) {
             d.multipleNameKey = "action.document.batchConvert";
             // The kinds generic and developer are broad, so the scene check lets many files
             // through. This set narrows them once the URLs are known: notes.md passes, while
             // notes.rtf does not, and one unsuitable file rules out the whole selection.
             d.fileExtensions = B::documentSourceExtensions();
             d.requiredTool = ExternalToolID::pandoc;
           }),
      with(row("document.toPDF", "arrow.down.doc", {CK::file}, {FK::generic}, any, none, modifiesFiles, G::typed),
           [](ActionDefinition& d) {
             d.multipleNameKey = "action.document.batchToPDF";
             // Shares docx and odt with the sources of document.convert, so the extension checks
             // of both actions accept such a file.
             d.fileExtensions = B::officeExtensions();
             // The dependency here is an application and not an ExternalToolID, so
             // actionsRequiringMissingTools does not report this row.
             d.requiredApplications = {B::libreOfficeBundleID()};
           }),
      row("folder.copyTree", "list.bullet.indent", {CK::folder}, {}, any, none, safe, G::folder),
      with(row("media.transcribe", "waveform.and.mic", {CK::file}, {FK::video, FK::audio}, any, none, modifiesFiles,
               G::typed),
           [](ActionDefinition& d) {
             d.multipleNameKey = "action.media.batchTranscribe";
             d.requiredTool = ExternalToolID::whisper;
           }),
      row("image.batchCompress", "photo.stack", {CK::file}, {FK::image}, multiple, none, modifiesFiles, G::typed),
      row("image.batchResize", "arrow.up.left.and.arrow.down.right", {CK::file}, {FK::image}, multiple,
          multi(B::resizeOptions(), B::resizeTail()), modifiesFiles, G::typed),
      row("image.batchConvert", "arrow.triangle.2.circlepath", {CK::file}, {FK::image}, multiple,
          multi(B::convertOptions(), {}, true), modifiesFiles, G::typed),
      row("file.compress", "doc.zipper", {CK::folder, CK::file}, {}, any,
          multi(B::compressFormatOptions(), B::compressTail()), modifiesFiles, G::common),
      row("image.toPDF", "doc.richtext", {CK::file}, {FK::image}, any, none, modifiesFiles, G::typed),
      row("pdf.merge", "doc.on.doc.fill", {CK::file}, {FK::pdf}, multiple, none, modifiesFiles, G::typed),
      row("pdf.batchCompress", "doc.zipper", {CK::file}, {FK::pdf}, multiple, none, modifiesFiles, G::typed),
      with(row("archive.extractHere", "archivebox", {CK::file}, {FK::archive}, any, none, modifiesFiles, G::typed),
           [](ActionDefinition& d) { d.multipleNameKey = "action.archive.extractHere.multiple"; }),
      with(row("archive.extractToFolder", "folder.badge.plus", {CK::file}, {FK::archive}, any, none, modifiesFiles,
               G::typed),
           [](ActionDefinition& d) { d.multipleNameKey = "action.archive.extractToFolder.multiple"; }),
      with(row("archive.extractTo", "arrow.down.doc", {CK::file}, {FK::archive}, any,
               ParameterKind::quick(QuickLocations{B::extractLeading()}), modifiesFiles, G::typed),
           [](ActionDefinition& d) { d.multipleNameKey = "action.archive.extractTo.multiple"; }),
      row("archive.info", "info.circle", {CK::file}, {FK::archive}, single, none, safe, G::typed),
      with(row("archive.openWithFendra", "archivebox", {CK::file}, {FK::archive}, single, none, safe, G::typed),
           [](ActionDefinition& d) { d.companion = "bundlet"; }),
      with(row("archive.joinWithFendra", "rectangle.stack", {CK::file}, {FK::generic, FK::archive}, single, none,
               safe, G::typed),
           [](ActionDefinition& d) {
             // Compared with the last extension of the file, so backup.zip.001 is accepted and
             // backup.zip.002 is not. The row also lists the generic kind, because such a part
             // need not be classed as an archive.
             d.fileExtensions = {"001"};
             // Same companion as archive.openWithFendra; bundletEntries() groups these two
             // actions.
             d.companion = "bundlet";
           }),
      row("video.convert", "film", {CK::file}, {FK::video}, single, multi(B::videoFormatOptions()), modifiesFiles,
          G::typed),
      row("video.compress", "film.stack", {CK::file}, {FK::video}, single, none, modifiesFiles, G::typed),
      row("video.extractAudio", "waveform", {CK::file}, {FK::video}, single, multi(B::audioFormatOptions()),
          modifiesFiles, G::typed),
      row("video.toGIF", "photo.on.rectangle.angled", {CK::file}, {FK::video}, single, none, modifiesFiles, G::typed),
      row("video.cover", "photo", {CK::file}, {FK::video}, single, none, modifiesFiles, G::typed),
      with(row("video.info", "info.circle", {CK::file}, {FK::video}, single, none, safe, G::typed),
           [](ActionDefinition& d) { d.nameKey = "action.media.info"; }),
      row("video.frames", "film.stack", {CK::file}, {FK::video}, single,
          multi(B::frameIntervalOptions(), B::frameIntervalTail()), modifiesFiles, G::typed),
      row("video.batchCompress", "film.stack", {CK::file}, {FK::video}, multiple, none, modifiesFiles, G::typed),
      row("video.batchConvert", "film", {CK::file}, {FK::video}, multiple, multi(B::videoFormatOptions()),
          modifiesFiles, G::typed),
      row("video.batchExtractAudio", "waveform", {CK::file}, {FK::video}, multiple, multi(B::audioFormatOptions()),
          modifiesFiles, G::typed),
      row("video.merge", "film", {CK::file}, {FK::video}, multiple, complex(ComplexUIKind::mergeOrderWindow),
          modifiesFiles, G::typed),
      row("video.batchFrames", "film.stack", {CK::file}, {FK::video}, multiple,
          multi(B::frameIntervalOptions(), B::frameIntervalTail()), modifiesFiles, G::typed),
      row("audio.convert", "waveform", {CK::file}, {FK::audio}, single, multi(B::audioFormatOptions()), modifiesFiles,
          G::typed),
      row("audio.cover", "music.note", {CK::file}, {FK::audio}, single, none, modifiesFiles, G::typed),
      with(row("audio.info", "info.circle", {CK::file}, {FK::audio}, single, none, safe, G::typed),
           [](ActionDefinition& d) { d.nameKey = "action.media.info"; }),
      row("audio.batchConvert", "waveform", {CK::file}, {FK::audio}, multiple, multi(B::audioFormatOptions()),
          modifiesFiles, G::typed),
      row("audio.merge", "waveform", {CK::file}, {FK::audio}, multiple, complex(ComplexUIKind::mergeOrderWindow),
          modifiesFiles, G::typed),
      row("extensions.customActions", "gearshape", {CK::finderBackground, CK::folder, CK::file}, {}, any,
          ParameterKind::quick(QuickCustomActions{}), safe, G::extensions),
      row("background.newFile", "doc.badge.plus", {CK::finderBackground}, {}, any,
          ParameterKind::quick(QuickNewFileTemplates{}), modifiesFiles, G::operations),
      row("background.openFavorite", "folder", {CK::finderBackground}, {}, any,
          ParameterKind::quick(QuickFavoriteLocationsOnly{}), safe, G::operations),
      row("background.addToFavorites", "folder.badge.plus", {CK::finderBackground}, {}, any, none, safe,
          G::operations),
      with(row("extensions.screenshot", "camera", {CK::finderBackground, CK::folder, CK::file}, {}, any,
               multi(B::captureOptions()), safe, G::extensions),
           [](ActionDefinition& d) { d.companion = "glimlet"; }),
      row("background.hideAll", "eye.slash", {CK::finderBackground}, {}, any, none, modifiesFiles, G::operations,
          false, true),
      row("background.unhideAll", "eye", {CK::finderBackground}, {}, any, none, modifiesFiles, G::operations, false,
          true),
      with(row("image.editWithGlimlet", "camera.aperture", {CK::file}, {FK::image}, single, none, safe,
               G::extensions),
           [](ActionDefinition& d) { d.companion = "glimlet"; }),
      with(row("app.protectWithLockwell", "shield", {CK::file}, {FK::application}, single,
               multi(B::protectOptions()), safe, G::typed),
           [](ActionDefinition& d) { d.companion = "lockwell"; }),
      row("app.showPackageContents", "folder", {CK::file}, {FK::application}, single, none, safe, G::typed),
      row("file.copyPath", "doc.on.doc", {CK::folder, CK::file}, {}, any, none, safe, G::common),
      row("file.copyName", "doc.on.doc", {CK::file}, {}, single, none, safe, G::common),
      row("background.copyPath", "doc.on.doc", {CK::finderBackground}, {}, any, none, safe, G::operations),
      row("open.terminal", "terminal", {CK::finderBackground, CK::folder}, {}, any,
          ParameterKind::quick(QuickOpenApps{OpenAppQuery::terminals}), safe, G::folder),
      row("open.editor", "chevron.left.forwardslash.chevron.right", {CK::finderBackground}, {}, any,
          ParameterKind::quick(QuickOpenApps{OpenAppQuery::launchers}), safe, G::operations),
      row("open.app", "chevron.left.forwardslash.chevron.right", {CK::folder, CK::file}, {}, single,
          ParameterKind::quick(QuickOpenApps{OpenAppQuery::launchers}), safe, G::common),
      row("file.copyTo", "tray.and.arrow.down", {CK::folder, CK::file}, {}, any,
          ParameterKind::quick(QuickLocations{}), modifiesFiles, G::common),
      row("file.moveTo", "arrow.right", {CK::folder, CK::file}, {}, any, ParameterKind::quick(QuickLocations{}),
          modifiesFiles, G::common),
      row("file.openWith", "square.grid.2x2", {CK::file}, {}, single,
          ParameterKind::quick(QuickApplications{ApplicationSource::recommended}), safe, G::common),
      row("file.hash", "number", {CK::file}, {}, any,
          multi({option("md5", "option.hash.md5"), option("sha1", "option.hash.sha1"),
                 option("sha256", "option.hash.sha256")}),
          safe, G::common),
      row("file.info", "info.circle", {CK::folder, CK::file}, {}, single, none, safe, G::common),
      row("file.trash", "trash", {CK::file}, {}, multiple, none, destructive, G::common, false, true),
      row("file.calculateTotalSize", "info.circle", {CK::file}, {}, multiple, none, safe, G::common),
      row("folder.calculateSize", "info.circle", {CK::folder}, {}, any, none, safe, G::folder),
      row("folder.createSymlink", "link", {CK::folder}, {}, any, none, modifiesFiles, G::folder),
  };
}

// Positions in the table built by makeRows(), in the same order. It is unscoped with std::size_t
// beneath, so that a name can index the vector without a cast. The names differ from the id
// strings in places: copyTree stands for folder.copyTree and compress for file.compress. rowCount
// must stay last, since its value is the number of names before it.
enum Row : std::size_t {
  batchRename, smartRename, smartBatchRename, imageCompress, imageResize, imageCrop, imageConvert, imageRotate,
  imageStripMetadata, imageOCR, imageUpscale, imageRemoveBackground, imageReadQRCode, documentConvert,
  documentToPDF, copyTree, mediaTranscribe, imageBatchCompress, imageBatchResize, imageBatchConvert, compress,
  imageToPDF, pdfMerge, pdfBatchCompress, archiveExtractHere, archiveExtractToFolder, archiveExtractTo,
  archiveInfo, openWithBundlet, joinWithBundlet, videoConvert, videoCompress, videoExtractAudio, videoToGIF,
  videoCover, videoInfo, videoFrames, videoBatchCompress, videoBatchConvert, videoBatchExtractAudio, videoMerge,
  videoBatchFrames, audioConvert, audioCover, audioInfo, audioBatchConvert, audioMerge, customActions, newFile,
  openFavorite, addToFavorites, screenshot, hideAll, unhideAll, editWithGlimlet, protectWithLockwell,
  showPackageContents, copyPath, copyName, backgroundCopyPath, openTerminal, openEditor, openApp, copyTo, moveTo,
  openWith, hash, info, trash, totalSize, folderSize, createSymlink, rowCount
};
// Catches a name added to or dropped from the enum without a deliberate change of this number. It
// sees neither the length of the table nor the order of the entries, so those have to be compared
// by hand.
static_assert(rowCount == 72);

}  // namespace

// The table is built by the first call and is not changed afterwards, so references to its
// elements stay valid until the program's static objects are destroyed.
const std::vector<ActionDefinition>& BuiltInActions::all() {
  static const std::vector<ActionDefinition> rows = makeRows();
  return rows;
}

// Defines one accessor per name. The qualifier in Row::name is needed: inside the member function
// the plain name would find the function itself and not the enumerator. For example, hash()
// returns all()[66], the file.hash entry. The index is not checked, so the table must have at
// least rowCount entries.
#define PALVEX_BUILT_IN_ROW(name) \
  const ActionDefinition& BuiltInActions::name() { return all()[Row::name]; }
PALVEX_BUILT_IN_ROW(batchRename)
PALVEX_BUILT_IN_ROW(smartRename)
PALVEX_BUILT_IN_ROW(smartBatchRename)
PALVEX_BUILT_IN_ROW(imageCompress)
PALVEX_BUILT_IN_ROW(imageResize)
PALVEX_BUILT_IN_ROW(imageCrop)
PALVEX_BUILT_IN_ROW(imageConvert)
PALVEX_BUILT_IN_ROW(imageRotate)
PALVEX_BUILT_IN_ROW(imageStripMetadata)
PALVEX_BUILT_IN_ROW(imageOCR)
PALVEX_BUILT_IN_ROW(imageUpscale)
PALVEX_BUILT_IN_ROW(imageRemoveBackground)
PALVEX_BUILT_IN_ROW(imageReadQRCode)
PALVEX_BUILT_IN_ROW(documentConvert)
PALVEX_BUILT_IN_ROW(documentToPDF)
PALVEX_BUILT_IN_ROW(copyTree)
PALVEX_BUILT_IN_ROW(mediaTranscribe)
PALVEX_BUILT_IN_ROW(imageBatchCompress)
PALVEX_BUILT_IN_ROW(imageBatchResize)
PALVEX_BUILT_IN_ROW(imageBatchConvert)
PALVEX_BUILT_IN_ROW(compress)
PALVEX_BUILT_IN_ROW(imageToPDF)
PALVEX_BUILT_IN_ROW(pdfMerge)
PALVEX_BUILT_IN_ROW(pdfBatchCompress)
PALVEX_BUILT_IN_ROW(archiveExtractHere)
PALVEX_BUILT_IN_ROW(archiveExtractToFolder)
PALVEX_BUILT_IN_ROW(archiveExtractTo)
PALVEX_BUILT_IN_ROW(archiveInfo)
PALVEX_BUILT_IN_ROW(openWithBundlet)
PALVEX_BUILT_IN_ROW(joinWithBundlet)
PALVEX_BUILT_IN_ROW(videoConvert)
PALVEX_BUILT_IN_ROW(videoCompress)
PALVEX_BUILT_IN_ROW(videoExtractAudio)
PALVEX_BUILT_IN_ROW(videoToGIF)
PALVEX_BUILT_IN_ROW(videoCover)
PALVEX_BUILT_IN_ROW(videoInfo)
PALVEX_BUILT_IN_ROW(videoFrames)
PALVEX_BUILT_IN_ROW(videoBatchCompress)
PALVEX_BUILT_IN_ROW(videoBatchConvert)
PALVEX_BUILT_IN_ROW(videoBatchExtractAudio)
PALVEX_BUILT_IN_ROW(videoMerge)
PALVEX_BUILT_IN_ROW(videoBatchFrames)
PALVEX_BUILT_IN_ROW(audioConvert)
PALVEX_BUILT_IN_ROW(audioCover)
PALVEX_BUILT_IN_ROW(audioInfo)
PALVEX_BUILT_IN_ROW(audioBatchConvert)
PALVEX_BUILT_IN_ROW(audioMerge)
PALVEX_BUILT_IN_ROW(customActions)
PALVEX_BUILT_IN_ROW(newFile)
PALVEX_BUILT_IN_ROW(openFavorite)
PALVEX_BUILT_IN_ROW(addToFavorites)
PALVEX_BUILT_IN_ROW(screenshot)
PALVEX_BUILT_IN_ROW(hideAll)
PALVEX_BUILT_IN_ROW(unhideAll)
PALVEX_BUILT_IN_ROW(editWithGlimlet)
PALVEX_BUILT_IN_ROW(protectWithLockwell)
PALVEX_BUILT_IN_ROW(showPackageContents)
PALVEX_BUILT_IN_ROW(copyPath)
PALVEX_BUILT_IN_ROW(copyName)
PALVEX_BUILT_IN_ROW(backgroundCopyPath)
PALVEX_BUILT_IN_ROW(openTerminal)
PALVEX_BUILT_IN_ROW(openEditor)
PALVEX_BUILT_IN_ROW(openApp)
PALVEX_BUILT_IN_ROW(copyTo)
PALVEX_BUILT_IN_ROW(moveTo)
PALVEX_BUILT_IN_ROW(openWith)
PALVEX_BUILT_IN_ROW(hash)
PALVEX_BUILT_IN_ROW(info)
PALVEX_BUILT_IN_ROW(trash)
PALVEX_BUILT_IN_ROW(totalSize)
PALVEX_BUILT_IN_ROW(folderSize)
PALVEX_BUILT_IN_ROW(createSymlink)
#undef PALVEX_BUILT_IN_ROW

const std::set<ActionID>& BuiltInActions::bundletEntries() {
  // Taking the ids from the rows, and not from repeated strings, keeps the set right when an id
  // changes. The first call also builds the whole table if that has not happened yet.
  static const std::set<ActionID> set{openWithBundlet().id, joinWithBundlet().id};
  return set;
}

// Covers packing, unpacking, the archive details and both actions of bundletEntries(), so that
// smaller set is contained in this one.
const std::set<ActionID>& BuiltInActions::archiveFamily() {
  static const std::set<ActionID> set{compress().id,        archiveExtractHere().id, archiveExtractToFolder().id,
                                      archiveExtractTo().id, archiveInfo().id,       openWithBundlet().id,
                                      joinWithBundlet().id};
  return set;
}

// MARK: Option lists

const std::vector<QuickOption>& BuiltInActions::captureOptions() {
  // The ids in this and the following lists are what ActionPreferences stores. Renaming one makes
  // a saved choice unknown: enabledOptions skips it and the next setOption drops it from the
  // entry. The titles are lookup keys and can change without touching saved choices.
  static const std::vector<QuickOption> list{
      option("region", "option.capture.region"), option("delayed", "option.capture.delayed"),
      option("scroll", "option.capture.scroll"), option("record", "option.capture.record"),
      option("ocr", "option.capture.ocr")};
  return list;
}

// The six options are on by default, so a user without a stored entry is offered the full list in
// this order.
const std::vector<QuickOption>& BuiltInActions::protectOptions() {
  static const std::vector<QuickOption> list{
      option("disable-network", "option.protect.disableNetwork"), option("disable-files", "option.protect.disableFiles"),
      option("isolate", "option.protect.isolate"),                option("trust", "option.protect.trust"),
      option("network-guard", "option.protect.networkGuard"),     option("file-guard", "option.protect.fileGuard")};
  return list;
}

// Used by image.resize and image.batchResize. Preferences are kept per action id, so switching off
// p50 for one leaves it on for the other. Without an entry the user gets p50 and w1920, while
// h1080 has to be enabled first.
const std::vector<QuickOption>& BuiltInActions::resizeOptions() {
  static const std::vector<QuickOption> list{option("p50", "option.image.percent50"),
                                             option("w1920", "option.image.width1920"),
                                             option("h1080", "option.image.height1080", false)};
  return list;
}

// Passed as the tail, so the custom size stays outside the choices that preferences filter, even
// if the user turns off the fixed sizes.
const std::vector<QuickOption>& BuiltInActions::resizeTail() {
  static const std::vector<QuickOption> list{option("custom", "option.image.customSize")};
  return list;
}

// Used by the two image convert rows, which are also the rows that pass true for rememberable. By
// default jpeg, png, heic and webp are on. The tool named for webp is data on the option;
// enabledOptions does not test whether it is installed.
const std::vector<QuickOption>& BuiltInActions::convertOptions() {
  static const std::vector<QuickOption> list{
      option("jpeg", "option.image.jpeg"),        option("png", "option.image.png"),
      option("heic", "option.image.heic"),        option("webp", "option.image.webp", true, ExternalToolID::webp),
      option("tiff", "option.image.tiff", false), option("avif", "option.image.avif", false)};
  return list;
}

const std::vector<QuickOption>& BuiltInActions::rotateOptions() {
  static const std::vector<QuickOption> list{option("left", "option.image.rotateLeft"),
                                             option("right", "option.image.rotateRight"),
                                             option("half", "option.image.rotate180")};
  return list;
}

const std::vector<QuickOption>& BuiltInActions::documentConvertOptions() {
  // Built by a lambda that runs once, because the entries need the helper below and sets derived
  // from the shared source extensions.
  static const std::vector<QuickOption> list = [] {
    const auto& sources = documentSourceExtensions();
    // Neither option() nor symbolOption() can set source extensions, so this helper fills the
    // whole QuickOption, with no tool of its own: pandoc is required by the action as a whole.
    auto document = [](std::string id, std::string titleKey, std::string symbol, bool on, std::set<std::string> from) {
      return QuickOption{std::move(id), std::move(titleKey), std::move(symbol), on, std::nullopt, std::move(from)};
    };
    // Leaves out the target's own format, so a file is not offered a conversion to what it already
    // is. For a selection of a.md and b.docx, the markdown and docx options do not apply because
    // one file fails each set, while html and epub remain. Formats with two extensions must drop
    // both: without "htm" in the html entry, page.htm would be offered html. Plain text is not
    // among the sources, so it keeps the full set.
    return std::vector<QuickOption>{
        document("docx", "option.document.docx", "doc.richtext", true, without(sources, {"docx"})),
        document("markdown", "option.document.markdown", "number", true, without(sources, {"md", "markdown"})),
        document("html", "option.document.html", "chevron.left.forwardslash.chevron.right", true,
                 without(sources, {"html", "htm"})),
        document("epub", "option.document.epub", "book.closed", true, without(sources, {"epub"})),
        document("plain", "option.document.plain", "doc.plaintext", false, sources)};
  }();
  return list;
}

// zip and targz are on by default; tarzst appears after the user enables it.
const std::vector<QuickOption>& BuiltInActions::compressFormatOptions() {
  static const std::vector<QuickOption> list{option("zip", "option.archive.zip"),
                                             option("targz", "option.archive.targz"),
                                             option("tarzst", "option.archive.tarzst", false)};
  return list;
}

// Kept apart from the formats as the tail, so preferences cannot switch these two entries off.
const std::vector<QuickOption>& BuiltInActions::compressTail() {
  static const std::vector<QuickOption> list{symbolOption("encrypted", "option.archive.encrypted", "lock"),
                                             symbolOption("volumes", "option.archive.volumes", "square.split.2x1")};
  return list;
}

// These go into QuickLocations and not into a multi-choice spec. multiChoiceOptions therefore
// finds nothing for archive.extractTo: enabledOptions returns an empty list, and setOption does
// nothing.
const std::vector<QuickOption>& BuiltInActions::extractLeading() {
  static const std::vector<QuickOption> list{
      symbolOption("here", "option.extract.here", "arrow.down.doc"),
      symbolOption("sameFolder", "option.extract.sameFolder", "folder.badge.plus")};
  return list;
}

// Used by video.convert and video.batchConvert. mkv, webm and avi name ffmpeg as their tool,
// whereas mp4, mov and m4v name none. The requirement sits on the option, so the action itself is
// not reported as missing a tool when ffmpeg is absent.
const std::vector<QuickOption>& BuiltInActions::videoFormatOptions() {
  static const std::vector<QuickOption> list{
      option("mp4", "option.video.mp4"),
      option("mov", "option.video.mov"),
      option("m4v", "option.video.m4v", false),
      option("mkv", "option.video.mkv", true, ExternalToolID::ffmpeg),
      option("webm", "option.video.webm", true, ExternalToolID::ffmpeg),
      option("avi", "option.video.avi", false, ExternalToolID::ffmpeg)};
  return list;
}

// Shared by four rows: audio.convert, video.extractAudio and their batch forms. A format added
// here appears in each of them, but stays off for users who already have a stored entry for that
// action. m4a, wav and aiff name no tool.
const std::vector<QuickOption>& BuiltInActions::audioFormatOptions() {
  static const std::vector<QuickOption> list{
      option("mp3", "option.audio.mp3", true, ExternalToolID::ffmpeg), option("m4a", "option.audio.m4a"),
      option("wav", "option.audio.wav"), option("aiff", "option.audio.aiff", false),
      option("flac", "option.audio.flac", true, ExternalToolID::ffmpeg)};
  return list;
}

// Used by video.frames and video.batchFrames. Three of the five are on by default: every5, every10
// and every30. The two ends of the range, every1 and every60, have to be enabled by the user.
const std::vector<QuickOption>& BuiltInActions::frameIntervalOptions() {
  static const std::vector<QuickOption> list{
      option("every1", "option.frames.every1", false), option("every5", "option.frames.every5"),
      option("every10", "option.frames.every10"), option("every30", "option.frames.every30"),
      option("every60", "option.frames.every60", false)};
  return list;
}

// The id "custom" also occurs in resizeTail(). That does not clash, because the last chosen option
// is stored per action; ids have to be unique just within one action.
const std::vector<QuickOption>& BuiltInActions::frameIntervalTail() {
  static const std::vector<QuickOption> list{option("custom", "option.frames.custom")};
  return list;
}

// Serves twice: as the file filter of document.convert and as the base from which
// documentConvertOptions() derives the sources of each target. A new extension thus becomes a
// source for all five targets, and must also be removed by hand from the target it belongs to.
// Entries are lower case without a dot, because they are compared with lowercasedPathExtension.
const std::set<std::string>& BuiltInActions::documentSourceExtensions() {
  static const std::set<std::string> set{"md", "markdown", "docx", "html", "htm", "rst", "org", "odt", "epub"};
  return set;
}

// The file filter of document.toPDF, in the same lower-case form without a dot. Upper-case names
// such as REPORT.DOCX still match, since the file's extension is lowercased before the lookup.
const std::set<std::string>& BuiltInActions::officeExtensions() {
  static const std::set<std::string> set{"docx", "doc", "xlsx", "xls", "pptx", "ppt", "odt", "ods", "odp", "rtf"};
  return set;
}

const std::string& BuiltInActions::libreOfficeBundleID() {
  static const std::string id = "org.libreoffice.script";
  return id;
}

}  // namespace palvex
