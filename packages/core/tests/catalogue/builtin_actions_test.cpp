// The built-in catalogue compared, row by row and field by field, with an
// independently written copy of the table.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "palvex/core/catalogue/ActionRegistry.hpp"
#include "palvex/core/catalogue/BuiltInActions.hpp"
#include "palvex/core/catalogue/ExternalTool.hpp"

namespace palvex {
namespace {

// Empty pieces are dropped, so doubled or trailing separators add nothing and an empty text gives
// an empty list.
std::vector<std::string> split(std::string_view text, char separator = ' ') {
  std::vector<std::string> out;
  std::string piece;
  std::istringstream stream{std::string(text)};
  while (std::getline(stream, piece, separator)) {
    if (!piece.empty()) out.push_back(piece);
  }
  return out;
}

// Returns a set, so the order in which a table cell lists its words does not affect a comparison.
std::set<std::string> words(std::string_view text) {
  auto list = split(text);
  return {list.begin(), list.end()};
}

// ---- Option lists: list | id | title key | symbol | on | tool | source extensions
struct OptionRow {
  // Rows with the same list name form one option list, in table order. The action table and the
  // list test refer to these names through expectedList.
  const char* list;
  const char* id;
  const char* titleKey;
  const char* symbol;  // "" for none
  // Whether the option is enabled by default.
  bool on;
  const char* tool;        // "" for none
  const char* extensions;  // "*" for any (none)
};

// Order within a list matters, because lists are compared as vectors. In the document rows the
// extensions are the nine source extensions without the option's own format: docx leaves out
// "docx", html leaves out both "html" and "htm", and plain keeps all nine.
constexpr OptionRow kOptionRows[] = {
    {"capture", "region", "option.capture.region", "", true, "", "*"},
    {"capture", "delayed", "option.capture.delayed", "", true, "", "*"},
    {"capture", "scroll", "option.capture.scroll", "", true, "", "*"},
    {"capture", "record", "option.capture.record", "", true, "", "*"},
    {"capture", "ocr", "option.capture.ocr", "", true, "", "*"},
    {"protect", "disable-network", "option.protect.disableNetwork", "", true, "", "*"},
    {"protect", "disable-files", "option.protect.disableFiles", "", true, "", "*"},
    {"protect", "isolate", "option.protect.isolate", "", true, "", "*"},
    {"protect", "trust", "option.protect.trust", "", true, "", "*"},
    {"protect", "network-guard", "option.protect.networkGuard", "", true, "", "*"},
    {"protect", "file-guard", "option.protect.fileGuard", "", true, "", "*"},
    {"resize", "p50", "option.image.percent50", "", true, "", "*"},
    {"resize", "w1920", "option.image.width1920", "", true, "", "*"},
    {"resize", "h1080", "option.image.height1080", "", false, "", "*"},
    {"resizeTail", "custom", "option.image.customSize", "", true, "", "*"},
    {"convert", "jpeg", "option.image.jpeg", "", true, "", "*"},
    {"convert", "png", "option.image.png", "", true, "", "*"},
    {"convert", "heic", "option.image.heic", "", true, "", "*"},
    {"convert", "webp", "option.image.webp", "", true, "webp", "*"},
    {"convert", "tiff", "option.image.tiff", "", false, "", "*"},
    {"convert", "avif", "option.image.avif", "", false, "", "*"},
    {"rotate", "left", "option.image.rotateLeft", "", true, "", "*"},
    {"rotate", "right", "option.image.rotateRight", "", true, "", "*"},
    {"rotate", "half", "option.image.rotate180", "", true, "", "*"},
    {"document", "docx", "option.document.docx", "doc.richtext", true, "", "md markdown html htm rst org odt epub"},
    {"document", "markdown", "option.document.markdown", "number", true, "", "docx html htm rst org odt epub"},
    {"document", "html", "option.document.html", "chevron.left.forwardslash.chevron.right", true, "",
     "md markdown docx rst org odt epub"},
    {"document", "epub", "option.document.epub", "book.closed", true, "", "md markdown docx html htm rst org odt"},
    {"document", "plain", "option.document.plain", "doc.plaintext", false, "",
     "md markdown docx html htm rst org odt epub"},
    {"compress", "zip", "option.archive.zip", "", true, "", "*"},
    {"compress", "targz", "option.archive.targz", "", true, "", "*"},
    {"compress", "tarzst", "option.archive.tarzst", "", false, "", "*"},
    {"compressTail", "encrypted", "option.archive.encrypted", "lock", true, "", "*"},
    {"compressTail", "volumes", "option.archive.volumes", "square.split.2x1", true, "", "*"},
    {"extractLeading", "here", "option.extract.here", "arrow.down.doc", true, "", "*"},
    {"extractLeading", "sameFolder", "option.extract.sameFolder", "folder.badge.plus", true, "", "*"},
    {"video", "mp4", "option.video.mp4", "", true, "", "*"},
    {"video", "mov", "option.video.mov", "", true, "", "*"},
    {"video", "m4v", "option.video.m4v", "", false, "", "*"},
    {"video", "mkv", "option.video.mkv", "", true, "ffmpeg", "*"},
    {"video", "webm", "option.video.webm", "", true, "ffmpeg", "*"},
    {"video", "avi", "option.video.avi", "", false, "ffmpeg", "*"},
    {"audio", "mp3", "option.audio.mp3", "", true, "ffmpeg", "*"},
    {"audio", "m4a", "option.audio.m4a", "", true, "", "*"},
    {"audio", "wav", "option.audio.wav", "", true, "", "*"},
    {"audio", "aiff", "option.audio.aiff", "", false, "", "*"},
    {"audio", "flac", "option.audio.flac", "", true, "ffmpeg", "*"},
    {"frames", "every1", "option.frames.every1", "", false, "", "*"},
    {"frames", "every5", "option.frames.every5", "", true, "", "*"},
    {"frames", "every10", "option.frames.every10", "", true, "", "*"},
    {"frames", "every30", "option.frames.every30", "", true, "", "*"},
    {"frames", "every60", "option.frames.every60", "", false, "", "*"},
    {"framesTail", "custom", "option.frames.custom", "", true, "", "*"},
    {"hash", "md5", "option.hash.md5", "", true, "", "*"},
    {"hash", "sha1", "option.hash.sha1", "", true, "", "*"},
    {"hash", "sha256", "option.hash.sha256", "", true, "", "*"},
};

// Scans the whole table and turns each row of the named list into a QuickOption.
std::vector<QuickOption> expectedList(std::string_view name) {
  std::vector<QuickOption> list;
  for (const auto& row : kOptionRows) {
    if (name != row.list) continue;
    // The fields are filled by position: id, title key, symbol, default flag, tool, extensions.
    // Reordering the members of QuickOption means changing this line too.
    QuickOption option{row.id, row.titleKey, std::nullopt, row.on, std::nullopt, std::nullopt};
    // Tests the first character, so "" leaves the symbol absent rather than present but empty.
    if (*row.symbol) option.symbol = row.symbol;
    // value() throws for a tool name that is not known, so a typing slip in the table stops the
    // test instead of passing as "no tool".
    if (*row.tool) option.requiredTool = externalToolIDFromRawValue(row.tool).value();
    // "*" leaves the field absent, which is different from an empty set of extensions.
    if (std::string_view(row.extensions) != "*") option.sourceExtensions = words(row.extensions);
    list.push_back(option);
  }
  // Catches a misspelt list name, which would otherwise yield an empty list and a confusing
  // mismatch further on.
  EXPECT_FALSE(list.empty()) << name;
  return list;
}

// ---- Action table, in catalogue order.
struct ActionRow {
  // The accessor for this action. It returns a reference, which lets the row test compare
  // addresses and not only values.
  const ActionDefinition& (*member)();
  // Also the key into the small maps below, which hold the fields that few actions fill.
  const char* id;
  const char* symbol;
  // "bg" is shorthand used only in this table; the other words are raw values of ContextKind.
  const char* scenes;  // bg folder file
  const char* kinds;   // "any" or kind names
  // One of "single", "multiple" or "any".
  const char* selection;
  // The first word picks the kind of parameter and the words after it are its arguments, often
  // list names from kOptionRows.
  const char* parameter;  // see expectedParameter
  const char* risk;       // safe modifies destructive
  // The whole text is compared with "P" and then with "C", so a cell can hold only one of them.
  const char* flags;      // P, C or -
  const char* group;
};

using B = BuiltInActions;
// Row i is compared with element i of BuiltInActions::all(), so a new action needs its row at the
// same position, and the counts in the tests below change with it. Accessor and identifier need
// not agree in name: openWithBundlet carries "archive.openWithFendra", and the row ties the two
// together.
const ActionRow kActionRows[] = {
    {&B::batchRename, "rename.batch", "pencil", "file", "any", "multiple", "complex renameWindow", "modifies", "P", "common"},
    {&B::smartRename, "rename.smart", "sparkles", "file", "image video audio pdf", "single", "complex smartRenameWindow", "modifies", "P", "typed"},
    {&B::smartBatchRename, "rename.smartBatch", "sparkles", "file", "any", "multiple", "complex smartRenameWindow", "modifies", "P", "common"},
    {&B::imageCompress, "image.compress", "photo", "file", "image", "single", "none", "modifies", "-", "typed"},
    {&B::imageResize, "image.resize", "arrow.up.left.and.arrow.down.right", "file", "image", "single", "multi resize resizeTail", "modifies", "-", "typed"},
    {&B::imageCrop, "image.crop", "crop", "file", "image", "single", "complex cropWindow", "modifies", "P", "typed"},
    {&B::imageConvert, "image.convert", "arrow.triangle.2.circlepath", "file", "image", "single", "remember convert", "modifies", "-", "typed"},
    {&B::imageRotate, "image.rotate", "rotate.right", "file", "image", "single", "multi rotate", "modifies", "-", "typed"},
    {&B::imageStripMetadata, "image.stripMetadata", "eye.slash", "file", "image", "any", "none", "modifies", "-", "typed"},
    {&B::imageOCR, "image.ocr", "text.viewfinder", "file", "image", "single", "none", "safe", "-", "typed"},
    {&B::imageUpscale, "image.upscale", "arrow.up.left.and.arrow.down.right", "file", "image", "any", "none", "modifies", "-", "typed"},
    {&B::imageRemoveBackground, "image.removeBackground", "person.and.background.dotted", "file", "image", "any", "none", "modifies", "-", "typed"},
    {&B::imageReadQRCode, "image.readQRCode", "qrcode.viewfinder", "file", "image", "single", "none", "safe", "-", "typed"},
    {&B::documentConvert, "document.convert", "doc.richtext", "file", "generic developer", "any", "multi document", "modifies", "-", "typed"},
    {&B::documentToPDF, "document.toPDF", "arrow.down.doc", "file", "generic", "any", "none", "modifies", "-", "typed"},
    {&B::copyTree, "folder.copyTree", "list.bullet.indent", "folder", "any", "any", "none", "safe", "-", "folder"},
    {&B::mediaTranscribe, "media.transcribe", "waveform.and.mic", "file", "video audio", "any", "none", "modifies", "-", "typed"},
    {&B::imageBatchCompress, "image.batchCompress", "photo.stack", "file", "image", "multiple", "none", "modifies", "-", "typed"},
    {&B::imageBatchResize, "image.batchResize", "arrow.up.left.and.arrow.down.right", "file", "image", "multiple", "multi resize resizeTail", "modifies", "-", "typed"},
    {&B::imageBatchConvert, "image.batchConvert", "arrow.triangle.2.circlepath", "file", "image", "multiple", "remember convert", "modifies", "-", "typed"},
    {&B::compress, "file.compress", "doc.zipper", "folder file", "any", "any", "multi compress compressTail", "modifies", "-", "common"},
    {&B::imageToPDF, "image.toPDF", "doc.richtext", "file", "image", "any", "none", "modifies", "-", "typed"},
    {&B::pdfMerge, "pdf.merge", "doc.on.doc.fill", "file", "pdf", "multiple", "none", "modifies", "-", "typed"},
    {&B::pdfBatchCompress, "pdf.batchCompress", "doc.zipper", "file", "pdf", "multiple", "none", "modifies", "-", "typed"},
    {&B::archiveExtractHere, "archive.extractHere", "archivebox", "file", "archive", "any", "none", "modifies", "-", "typed"},
    {&B::archiveExtractToFolder, "archive.extractToFolder", "folder.badge.plus", "file", "archive", "any", "none", "modifies", "-", "typed"},
    {&B::archiveExtractTo, "archive.extractTo", "arrow.down.doc", "file", "archive", "any", "locations extractLeading", "modifies", "-", "typed"},
    {&B::archiveInfo, "archive.info", "info.circle", "file", "archive", "single", "none", "safe", "-", "typed"},
    {&B::openWithBundlet, "archive.openWithFendra", "archivebox", "file", "archive", "single", "none", "safe", "-", "typed"},
    {&B::joinWithBundlet, "archive.joinWithFendra", "rectangle.stack", "file", "generic archive", "single", "none", "safe", "-", "typed"},
    {&B::videoConvert, "video.convert", "film", "file", "video", "single", "multi video", "modifies", "-", "typed"},
    {&B::videoCompress, "video.compress", "film.stack", "file", "video", "single", "none", "modifies", "-", "typed"},
    {&B::videoExtractAudio, "video.extractAudio", "waveform", "file", "video", "single", "multi audio", "modifies", "-", "typed"},
    {&B::videoToGIF, "video.toGIF", "photo.on.rectangle.angled", "file", "video", "single", "none", "modifies", "-", "typed"},
    {&B::videoCover, "video.cover", "photo", "file", "video", "single", "none", "modifies", "-", "typed"},
    {&B::videoInfo, "video.info", "info.circle", "file", "video", "single", "none", "safe", "-", "typed"},
    {&B::videoFrames, "video.frames", "film.stack", "file", "video", "single", "multi frames framesTail", "modifies", "-", "typed"},
    {&B::videoBatchCompress, "video.batchCompress", "film.stack", "file", "video", "multiple", "none", "modifies", "-", "typed"},
    {&B::videoBatchConvert, "video.batchConvert", "film", "file", "video", "multiple", "multi video", "modifies", "-", "typed"},
    {&B::videoBatchExtractAudio, "video.batchExtractAudio", "waveform", "file", "video", "multiple", "multi audio", "modifies", "-", "typed"},
    {&B::videoMerge, "video.merge", "film", "file", "video", "multiple", "complex mergeOrderWindow", "modifies", "-", "typed"},
    {&B::videoBatchFrames, "video.batchFrames", "film.stack", "file", "video", "multiple", "multi frames framesTail", "modifies", "-", "typed"},
    {&B::audioConvert, "audio.convert", "waveform", "file", "audio", "single", "multi audio", "modifies", "-", "typed"},
    {&B::audioCover, "audio.cover", "music.note", "file", "audio", "single", "none", "modifies", "-", "typed"},
    {&B::audioInfo, "audio.info", "info.circle", "file", "audio", "single", "none", "safe", "-", "typed"},
    {&B::audioBatchConvert, "audio.batchConvert", "waveform", "file", "audio", "multiple", "multi audio", "modifies", "-", "typed"},
    {&B::audioMerge, "audio.merge", "waveform", "file", "audio", "multiple", "complex mergeOrderWindow", "modifies", "-", "typed"},
    {&B::customActions, "extensions.customActions", "gearshape", "bg folder file", "any", "any", "customActions", "safe", "-", "extensions"},
    {&B::newFile, "background.newFile", "doc.badge.plus", "bg", "any", "any", "newFileTemplates", "modifies", "-", "operations"},
    {&B::openFavorite, "background.openFavorite", "folder", "bg", "any", "any", "favoriteLocationsOnly", "safe", "-", "operations"},
    {&B::addToFavorites, "background.addToFavorites", "folder.badge.plus", "bg", "any", "any", "none", "safe", "-", "operations"},
    {&B::screenshot, "extensions.screenshot", "camera", "bg folder file", "any", "any", "multi capture", "safe", "-", "extensions"},
    {&B::hideAll, "background.hideAll", "eye.slash", "bg", "any", "any", "none", "modifies", "C", "operations"},
    {&B::unhideAll, "background.unhideAll", "eye", "bg", "any", "any", "none", "modifies", "C", "operations"},
    {&B::editWithGlimlet, "image.editWithGlimlet", "camera.aperture", "file", "image", "single", "none", "safe", "-", "extensions"},
    {&B::protectWithLockwell, "app.protectWithLockwell", "shield", "file", "application", "single", "multi protect", "safe", "-", "typed"},
    {&B::showPackageContents, "app.showPackageContents", "folder", "file", "application", "single", "none", "safe", "-", "typed"},
    {&B::copyPath, "file.copyPath", "doc.on.doc", "folder file", "any", "any", "none", "safe", "-", "common"},
    {&B::copyName, "file.copyName", "doc.on.doc", "file", "any", "single", "none", "safe", "-", "common"},
    {&B::backgroundCopyPath, "background.copyPath", "doc.on.doc", "bg", "any", "any", "none", "safe", "-", "operations"},
    {&B::openTerminal, "open.terminal", "terminal", "bg folder", "any", "any", "openApps terminals", "safe", "-", "folder"},
    {&B::openEditor, "open.editor", "chevron.left.forwardslash.chevron.right", "bg", "any", "any", "openApps launchers", "safe", "-", "operations"},
    {&B::openApp, "open.app", "chevron.left.forwardslash.chevron.right", "folder file", "any", "single", "openApps launchers", "safe", "-", "common"},
    {&B::copyTo, "file.copyTo", "tray.and.arrow.down", "folder file", "any", "any", "locations", "modifies", "-", "common"},
    {&B::moveTo, "file.moveTo", "arrow.right", "folder file", "any", "any", "locations", "modifies", "-", "common"},
    {&B::openWith, "file.openWith", "square.grid.2x2", "file", "any", "single", "applications", "safe", "-", "common"},
    {&B::hash, "file.hash", "number", "file", "any", "any", "multi hash", "safe", "-", "common"},
    {&B::info, "file.info", "info.circle", "folder file", "any", "single", "none", "safe", "-", "common"},
    {&B::trash, "file.trash", "trash", "file", "any", "multiple", "none", "destructive", "C", "common"},
    {&B::totalSize, "file.calculateTotalSize", "info.circle", "file", "any", "multiple", "none", "safe", "-", "common"},
    {&B::folderSize, "folder.calculateSize", "info.circle", "folder", "any", "any", "none", "safe", "-", "folder"},
    {&B::createSymlink, "folder.createSymlink", "link", "folder", "any", "any", "none", "modifies", "-", "folder"},
};

// The few rows whose other fields are not empty.
const std::map<std::string, std::string> kMultipleNameKeys{
    {"image.upscale", "action.image.batchUpscale"},
    {"image.removeBackground", "action.image.batchRemoveBackground"},
    {"document.convert", "action.document.batchConvert"},
    {"document.toPDF", "action.document.batchToPDF"},
    {"media.transcribe", "action.media.batchTranscribe"},
    {"archive.extractHere", "action.archive.extractHere.multiple"},
    {"archive.extractToFolder", "action.archive.extractToFolder.multiple"},
    {"archive.extractTo", "action.archive.extractTo.multiple"},
};
// Actions not listed here must have an empty set of extensions. For "archive.joinWithFendra" only
// the last part of the file name counts, so "backup.zip.001" matches "001".
const std::map<std::string, std::string> kFileExtensions{
    {"document.convert", "md markdown docx html htm rst org odt epub"},
    {"document.toPDF", "docx doc xlsx xls pptx ppt odt ods odp rtf"},
    {"archive.joinWithFendra", "001"},
};
// Actions not listed here must have no companion.
const std::map<std::string, std::string> kCompanions{
    {"archive.openWithFendra", "bundlet"}, {"archive.joinWithFendra", "bundlet"},
    {"extensions.screenshot", "glimlet"},  {"image.editWithGlimlet", "glimlet"},
    {"app.protectWithLockwell", "lockwell"},
};
// These tools belong to an action as a whole, while the tool column of kOptionRows concerns a
// single option. "image.convert" is absent here although its webp option names a tool.
const std::map<std::string, std::string> kRequiredTools{
    {"document.convert", "pandoc"}, {"image.upscale", "realesrgan"}, {"media.transcribe", "whisper"}};

// Builds a set, so "folder file" and "file folder" mean the same.
std::set<ContextKind> expectedScenes(std::string_view text) {
  std::set<ContextKind> set;
  for (const auto& word : split(text)) {
    // An unknown word makes value() throw, which fails the test at the faulty cell.
    set.insert(word == "bg" ? ContextKind::finderBackground : contextKindFromRawValue(word).value());
  }
  return set;
}

// "any" becomes an empty set, the form in which a definition states no limit on file kinds. Other
// words must be raw values of FileKind, or value() throws.
std::set<FileKind> expectedKinds(std::string_view text) {
  std::set<FileKind> set;
  if (text == "any") return set;
  for (const auto& word : split(text)) set.insert(fileKindFromRawValue(word).value());
  return set;
}

// Words other than the three known ones are reported by the check before the last return. It is an
// EXPECT because the fatal ASSERT macros work only in functions that return void.
SelectionSupport expectedSelection(std::string_view text) {
  if (text == "single") return SelectionSupport::single;
  if (text == "multiple") return SelectionSupport::multiple;
  EXPECT_EQ(text, "any");
  return SelectionSupport::any;
}

// Turns a parameter cell into the value the definition should hold. "multi resize resizeTail"
// gives p50, w1920 and h1080 as the main list, custom as the tail, and false for the last flag.
ParameterKind expectedParameter(std::string_view text) {
  const auto parts = split(text);
  // at() throws when a cell is empty or lacks a required argument, instead of reading past the
  // end.
  const std::string& head = parts.at(0);
  if (head == "none") return ParameterKind::none();
  if (head == "complex") return ParameterKind::complex(complexUIKindFromRawValue(parts.at(1)).value());
  if (head == "multi") {
    return ParameterKind::quick(
        QuickMultiChoice{expectedList(parts.at(1)), parts.size() > 2 ? expectedList(parts[2]) : std::vector<QuickOption>{}, false});
  }
  // The same type as "multi", but without a tail and with the last flag set. That flag is what
  // separates the convert rows from an ordinary multi-choice row such as "image.rotate".
  if (head == "remember") return ParameterKind::quick(QuickMultiChoice{expectedList(parts.at(1)), {}, true});
  // The leading list is optional: "locations" alone gives none, while "locations extractLeading"
  // puts here and sameFolder in it.
  if (head == "locations") {
    return ParameterKind::quick(
        QuickLocations{parts.size() > 1 ? expectedList(parts[1]) : std::vector<QuickOption>{}});
  }
  // Any second word other than "terminals" selects launchers.
  if (head == "openApps") {
    return ParameterKind::quick(
        QuickOpenApps{parts.at(1) == "terminals" ? OpenAppQuery::terminals : OpenAppQuery::launchers});
  }
  if (head == "applications") return ParameterKind::quick(QuickApplications{ApplicationSource::recommended});
  if (head == "newFileTemplates") return ParameterKind::quick(QuickNewFileTemplates{});
  if (head == "favoriteLocationsOnly") return ParameterKind::quick(QuickFavoriteLocationsOnly{});
  if (head == "customActions") return ParameterKind::quick(QuickCustomActions{});
  // Records a failure without stopping, so the function still needs a value to return.
  ADD_FAILURE() << "unknown parameter " << text;
  return ParameterKind::none();
}

// Maps the table's short words to levels; "modifies" stands for modifiesFiles. As in
// expectedSelection, an unknown word fails the check and then takes the last value.
RiskLevel expectedRisk(std::string_view text) {
  if (text == "safe") return RiskLevel::safe;
  if (text == "modifies") return RiskLevel::modifiesFiles;
  EXPECT_EQ(text, "destructive");
  return RiskLevel::destructive;
}

// Gives an empty optional for an identifier the map lacks, so the result can be compared directly
// with a definition's optional fields.
template <typename Map>
std::optional<std::string> lookup(const Map& map, const std::string& id) {
  auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

TEST(BuiltInActionsTest, EveryRowMatchesTheTableFieldByField) {
  const auto& all = BuiltInActions::all();
  // Fatal on purpose: the loop below indexes kActionRows with the size of all(), so a shorter
  // table would be read past its end.
  ASSERT_EQ(all.size(), std::size(kActionRows));
  // The literal catches an action removed from both the catalogue and the table, which the check
  // above would let through.
  ASSERT_EQ(all.size(), 72u);
  for (size_t i = 0; i < all.size(); ++i) {
    const ActionRow& row = kActionRows[i];
    const ActionDefinition& actual = all[i];
    // Adds the row number, counted from 1, and the identifier to every failure in this pass of the
    // loop.
    SCOPED_TRACE(testing::Message() << "row " << i + 1 << " " << row.id);
    const std::string id = row.id;

    // Compares addresses, so the accessor must return the very element stored in all(), not an
    // equal copy. Swapping two accessors in the table fails here.
    EXPECT_EQ(&row.member(), &actual) << "member name points at another row";
    EXPECT_EQ(actual.id.rawValue(), id);
    // The two info actions share one title key. The others derive theirs from the identifier, as
    // "image.crop" gives "action.image.crop".
    const bool mediaInfo = id == "video.info" || id == "audio.info";
    EXPECT_EQ(actual.nameKey, mediaInfo ? "action.media.info" : "action." + id);
    // Most rows expect no value here; those in kMultipleNameKeys expect a separate title for
    // several files.
    EXPECT_EQ(actual.multipleNameKey, lookup(kMultipleNameKeys, id));
    EXPECT_EQ(actual.symbol, row.symbol);
    EXPECT_EQ(actual.contexts, expectedScenes(row.scenes));
    EXPECT_EQ(actual.fileKinds, expectedKinds(row.kinds));
    const auto extensions = lookup(kFileExtensions, id);
    // Without an entry in the map the expected set is empty, not absent, because fileExtensions is
    // a plain set.
    EXPECT_EQ(actual.fileExtensions, extensions ? words(*extensions) : std::set<std::string>{});
    // No built-in action sets fileTypes, nor fileSelection below. One that starts to needs its own
    // column or map here.
    EXPECT_EQ(actual.fileTypes, std::nullopt);
    EXPECT_EQ(actual.selection, expectedSelection(row.selection));
    EXPECT_EQ(actual.fileSelection, std::nullopt);
    // EXPECT_TRUE reports only true or false, so the cell's text is added to show which parameter
    // differed.
    EXPECT_TRUE(actual.parameterKind == expectedParameter(row.parameter)) << row.parameter;
    EXPECT_EQ(actual.riskLevel, expectedRisk(row.risk));
    // The string_view makes this a comparison of text; comparing the bare pointers would compare
    // addresses.
    EXPECT_EQ(actual.requiresPreview, std::string_view(row.flags) == "P");
    EXPECT_EQ(actual.requiresConfirmation, std::string_view(row.flags) == "C");
    EXPECT_EQ(actual.companion, lookup(kCompanions, id));
    // A single action depends on an installed application; the list must be empty for the others.
    EXPECT_EQ(actual.requiredApplications,
              id == "document.toPDF" ? std::vector<std::string>{"org.libreoffice.script"} : std::vector<std::string>{});
    const auto tool = lookup(kRequiredTools, id);
    EXPECT_EQ(actual.requiredTool, tool ? externalToolIDFromRawValue(*tool) : std::nullopt);
    EXPECT_EQ(actual.group, menuGroupFromRawValue(row.group).value());
  }
}

// Counts straight from the catalogue without using kActionRows, so a wrong value copied into both
// places can still show up as a changed total.
TEST(BuiltInActionsTest, TotalsAgreeWithTheTable) {
  std::map<MenuGroup, int> groups;
  std::map<SelectionSupport, int> selections;
  int fileOnly = 0;
  std::set<ActionID> ids;
  for (const auto& definition : BuiltInActions::all()) {
    ++groups[definition.group];
    ++selections[definition.selection];
    // Requires the set to be exactly {file}. "file.compress" accepts folders as well, so it is not
    // counted.
    if (definition.contexts == std::set<ContextKind>{ContextKind::file}) ++fileOnly;
    ids.insert(definition.id);
  }
  // As many distinct identifiers as actions means that no identifier is used twice.
  EXPECT_EQ(ids.size(), 72u);
  // The five group totals add up to the 72 actions: 45 + 13 + 7 + 4 + 3. Reading a group that
  // never occurred gives 0, so a missing group fails the comparison instead of throwing.
  EXPECT_EQ(groups[MenuGroup::typed], 45);
  EXPECT_EQ(groups[MenuGroup::common], 13);
  EXPECT_EQ(groups[MenuGroup::operations], 7);
  EXPECT_EQ(groups[MenuGroup::folder], 4);
  EXPECT_EQ(groups[MenuGroup::extensions], 3);
  EXPECT_EQ(fileOnly, 53);
  // The selection totals cover the same 72 actions: 28 + 28 + 16. Changing an action's selection
  // moves two of them.
  EXPECT_EQ(selections[SelectionSupport::single], 28);
  EXPECT_EQ(selections[SelectionSupport::any], 28);
  EXPECT_EQ(selections[SelectionSupport::multiple], 16);
}

TEST(BuiltInActionsTest, OptionListsMatchTheTable) {
  // Pairs a list name in kOptionRows with the accessor that should return that list. The hash list
  // has no pair here and is checked only through the "file.hash" row.
  const std::pair<const char*, const std::vector<QuickOption>& (*)()> lists[] = {
      {"capture", &B::captureOptions},   {"protect", &B::protectOptions},
      {"resize", &B::resizeOptions},     {"resizeTail", &B::resizeTail},
      {"convert", &B::convertOptions},   {"rotate", &B::rotateOptions},
      {"document", &B::documentConvertOptions}, {"compress", &B::compressFormatOptions},
      {"compressTail", &B::compressTail}, {"extractLeading", &B::extractLeading},
      {"video", &B::videoFormatOptions}, {"audio", &B::audioFormatOptions},
      {"frames", &B::frameIntervalOptions}, {"framesTail", &B::frameIntervalTail},
  };
  for (const auto& [name, list] : lists) {
    // Compares whole vectors, so order and every compared field of each option must match.
    EXPECT_EQ(list(), expectedList(name)) << name;
  }
  // The same nine extensions that the "document.convert" row expects. They are repeated as
  // literals so that the accessor is checked on its own.
  EXPECT_EQ(B::documentSourceExtensions(), words("md markdown docx html htm rst org odt epub"));
  EXPECT_EQ(B::officeExtensions(), words("docx doc xlsx xls pptx ppt odt ods odp rtf"));
  // Must stay equal to the application required by "document.toPDF" in the row test.
  EXPECT_EQ(B::libreOfficeBundleID(), "org.libreoffice.script");
}

TEST(BuiltInActionsTest, FamiliesNameTheirRows) {
  // Both entries also belong to the archive family below, so an action added to this set may have
  // to be added there too.
  EXPECT_EQ(B::bundletEntries(), (std::set<ActionID>{"archive.openWithFendra", "archive.joinWithFendra"}));
  EXPECT_EQ(B::archiveFamily(),
            (std::set<ActionID>{"file.compress", "archive.extractHere", "archive.extractToFolder", "archive.extractTo",
                                "archive.info", "archive.openWithFendra", "archive.joinWithFendra"}));
}

TEST(BuiltInActionsTest, DocumentOptionsRefuseFilesAlreadyInTheirFormat) {
  // Each option is asked about the whole selection, and it applies only if every file has one of
  // its source extensions.
  const auto& options = B::documentConvertOptions();
  // Returns a copy of the option, and throws for an unknown identifier so that a renamed option
  // cannot go unnoticed.
  auto find = [&](std::string_view id) {
    for (const auto& option : options) {
      if (option.id == id) return option;
    }
    throw std::logic_error("no option");
  };
  const std::vector<FileURL> docx{FileURL::path("/d/a.docx")};
  // Refused because the docx option does not list "docx" as a source; plain lists it, so the next
  // line is accepted.
  EXPECT_FALSE(find("docx").applies(docx));
  EXPECT_TRUE(find("plain").applies(docx));
  // One file already in the target format rules the option out for both: a.md blocks markdown and
  // b.HTML blocks html. The options accepted below also show that "HTML" matches "html" regardless
  // of case.
  const std::vector<FileURL> mixed{FileURL::path("/d/a.md"), FileURL::path("/d/b.HTML")};
  EXPECT_FALSE(find("markdown").applies(mixed));
  EXPECT_FALSE(find("html").applies(mixed));
  EXPECT_TRUE(find("docx").applies(mixed));
  EXPECT_TRUE(find("epub").applies(mixed));
  EXPECT_TRUE(find("plain").applies(mixed));
  // "txt" is in none of the source lists, so even the plain option refuses it.
  for (const auto& option : options) EXPECT_FALSE(option.applies({FileURL::path("/d/notes.txt")})) << option.id;
}

TEST(BuiltInActionsTest, ExtensionRowsMatchOnlyTheirFiles) {
  // Builds a context in which all paths share one kind. The selection mode follows from the count:
  // one path is single, two are multiple.
  auto files = [](std::vector<const char*> paths, FileKind kind) {
    std::vector<FileURL> urls;
    for (auto path : paths) urls.push_back(FileURL::path(path));
    const auto selection = urls.size() == 1 ? SelectionMode::single : SelectionMode::multiple;
    return PalvexContext::files(urls, kind, selection);
  };
  // Takes a single file of kind generic or archive with the extension "001"; each refusal below
  // breaks one of these conditions.
  const auto& join = B::joinWithBundlet();
  EXPECT_TRUE(join.supports(files({"/a/backup.zip.001"}, FileKind::generic)));
  // Only the first part of a split archive offers joining, so "002" is refused.
  EXPECT_FALSE(join.supports(files({"/a/backup.zip.002"}, FileKind::generic)));
  // The kind is allowed here, but the extension is "zip".
  EXPECT_FALSE(join.supports(files({"/a/backup.zip"}, FileKind::archive)));
  // The extension fits here, but an image is not among the allowed kinds.
  EXPECT_FALSE(join.supports(files({"/a/backup.001"}, FileKind::image)));

  const auto& toPDF = B::documentToPDF();
  // Upper case in the extension does not matter, and two different office formats may be mixed.
  EXPECT_TRUE(toPDF.supports(files({"/a/report.DOCX", "/a/sheet.ods"}, FileKind::generic)));
  // One unsuitable file is enough to refuse the selection: "md" is not an office extension.
  EXPECT_FALSE(toPDF.supports(files({"/a/report.docx", "/a/notes.md"}, FileKind::generic)));
  // Fails on both counts, since the row allows only the generic kind and "html" is not in its
  // extensions.
  EXPECT_FALSE(toPDF.supports(files({"/a/page.html"}, FileKind::developer)));

  const auto& convert = B::documentConvert();
  // The same page that toPDF refused is accepted, because this row allows the developer kind and
  // lists "html".
  EXPECT_TRUE(convert.supports(files({"/a/page.html"}, FileKind::developer)));
  EXPECT_TRUE(convert.supports(files({"/a/notes.md", "/a/book.epub"}, FileKind::generic)));
  // The generic kind alone is not enough; "txt" is missing from the nine extensions.
  EXPECT_FALSE(convert.supports(files({"/a/notes.txt"}, FileKind::generic)));
}

TEST(BuiltInActionsTest, ArchiveExtractRowsUseMultipleTitlesForSeveralArchives) {
  // The two scenes differ only in selection mode, so any difference in title comes from that
  // alone.
  const auto single = MenuScene::file(FileKind::archive, SelectionMode::single);
  const auto multiple = MenuScene::file(FileKind::archive, SelectionMode::multiple);
  // A single archive uses the ordinary key even though the action also has one for several.
  EXPECT_EQ(B::archiveExtractHere().nameKeyFor(single), "action.archive.extractHere");
  EXPECT_EQ(B::archiveExtractHere().nameKeyFor(multiple), "action.archive.extractHere.multiple");
  EXPECT_EQ(B::archiveExtractTo().nameKeyFor(multiple), "action.archive.extractTo.multiple");
}

}  // namespace
}  // namespace palvex
