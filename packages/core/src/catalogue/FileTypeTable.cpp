/*
 * Holds the built-in graph of file types as one compile-time table and hands it out through
 * declarations() as a read-only view. Each row names its parents by identifier, so whoever reads
 * the table follows those names upward to learn what a file is. For example, "tgz" leads to
 * org.gnu.gnu-zip-tar-archive, then org.gnu.gnu-zip-archive, public.archive, public.data and
 * public.item. A "docx" row reaches public.data and public.composite-content but never
 * public.archive. Rows without extensions or MIME types mostly serve as parents for others.
 */
#include "FileTypeTable.hpp"

#include <array>

namespace palvex::typetable {

namespace {

// Kinds are decided by conformance to the base types at the top (images,
// movies, audio, PDF, archives, applications, source code and the structured
// text formats). Office documents and e-books are zip containers on disk but
// are documents to the user: they conform to no archive type. Linux
// applications are desktop entries and AppImages; plain executables are not.
// "ts" is left to TypeScript (the developer extensions), not to MPEG transport
// streams, which use "mts" and "m2ts".
constexpr std::array kDeclarations = std::to_array<TypeDeclaration>({
    // Roots
    {"public.item", "", "", ""},
    {"public.content", "", "", ""},
    {"public.data", "public.item", "", "application/octet-stream"},
    {"public.composite-content", "public.content", "", ""},
    {"public.executable", "public.item", "", ""},
    {"public.text", "public.data public.content", "", ""},
    {"public.plain-text", "public.text", "txt text", "text/plain"},
    {"public.unix-executable", "public.data public.executable", "",
     "application/x-executable application/x-sharedlib application/x-pie-executable"},

    // Applications
    {"com.apple.application", "public.executable", "", ""},
    {"com.apple.package", "public.item", "", ""},
    {"com.apple.bundle", "public.item", "", ""},
    {"com.apple.application-bundle", "com.apple.application com.apple.bundle com.apple.package", "", ""},
    {"org.freedesktop.desktop-entry", "com.apple.application public.data", "desktop", "application/x-desktop"},
    {"org.appimage.appimage", "com.apple.application public.data", "appimage",
     "application/vnd.appimage application/x-iso9660-appimage"},

    // Images
    {"public.image", "public.data public.content", "", ""},
    {"public.jpeg", "public.image", "jpg jpeg jpe", "image/jpeg image/pjpeg"},
    {"public.png", "public.image", "png", "image/png"},
    {"com.compuserve.gif", "public.image", "gif", "image/gif"},
    {"public.tiff", "public.image", "tif tiff", "image/tiff"},
    {"com.microsoft.bmp", "public.image", "bmp", "image/bmp image/x-bmp image/x-ms-bmp"},
    {"public.heic", "public.image", "heic", "image/heic"},
    {"public.heif", "public.image", "heif", "image/heif"},
    {"org.webmproject.webp", "public.image", "webp", "image/webp"},
    {"public.avif", "public.image", "avif", "image/avif"},
    {"public.jpeg-xl", "public.image", "jxl", "image/jxl"},
    {"public.jpeg-2000", "public.image", "jp2", "image/jp2"},
    {"public.svg-image", "public.image public.xml", "svg", "image/svg+xml"},
    {"com.microsoft.ico", "public.image", "ico", "image/vnd.microsoft.icon image/x-icon"},
    {"com.apple.icns", "public.image", "icns", "image/x-icns"},
    {"com.adobe.photoshop-image", "public.image", "psd", "image/vnd.adobe.photoshop"},
    {"com.truevision.tga-image", "public.image", "tga", "image/x-tga"},
    {"public.pbm", "public.image", "pbm pgm ppm pnm",
     "image/x-portable-bitmap image/x-portable-graymap image/x-portable-pixmap image/x-portable-anymap"},
    {"public.camera-raw-image", "public.image", "dng cr2 cr3 nef arw orf rw2 raf",
     "image/x-adobe-dng image/x-canon-cr2 image/x-canon-cr3 image/x-nikon-nef image/x-sony-arw "
     "image/x-olympus-orf image/x-panasonic-rw2 image/x-fuji-raf"},

    // Audio and video
    {"public.audiovisual-content", "public.data public.content", "", ""},
    {"public.movie", "public.audiovisual-content", "", ""},
    {"public.video", "public.movie", "", ""},
    {"public.audio", "public.audiovisual-content", "", ""},
    {"public.mpeg-4", "public.movie", "mp4 mpeg4", "video/mp4"},
    {"com.apple.quicktime-movie", "public.movie", "mov qt", "video/quicktime"},
    {"com.apple.m4v-video", "public.movie", "m4v", "video/x-m4v"},
    {"public.avi", "public.movie", "avi", "video/x-msvideo video/avi video/vnd.avi"},
    {"org.matroska.mkv", "public.movie", "mkv", "video/x-matroska"},
    {"org.webmproject.webm", "public.movie", "webm", "video/webm"},
    {"public.mpeg", "public.movie", "mpg mpeg mpe", "video/mpeg"},
    {"public.mpeg-2-transport-stream", "public.movie", "mts m2ts", "video/mp2t"},
    {"public.3gpp", "public.movie", "3gp", "video/3gpp"},
    {"public.3gpp2", "public.movie", "3g2", "video/3gpp2"},
    {"com.microsoft.windows-media-wmv", "public.movie", "wmv", "video/x-ms-wmv"},
    {"com.adobe.flash.video", "public.movie", "flv", "video/x-flv"},
    {"org.xiph.ogv", "public.movie", "ogv", "video/ogg"},
    {"public.mp3", "public.audio", "mp3", "audio/mpeg audio/mp3"},
    {"com.apple.m4a-audio", "public.audio", "m4a", "audio/mp4 audio/x-m4a"},
    {"public.aac-audio", "public.audio", "aac", "audio/aac"},
    {"com.microsoft.waveform-audio", "public.audio", "wav wave", "audio/wav audio/x-wav audio/vnd.wave"},
    {"public.aiff-audio", "public.audio", "aiff aif", "audio/aiff audio/x-aiff"},
    {"public.aifc-audio", "public.audio", "aifc", "audio/x-aifc"},
    {"org.xiph.flac", "public.audio", "flac", "audio/flac audio/x-flac"},
    {"org.xiph.ogg-audio", "public.audio", "ogg oga", "audio/ogg audio/x-vorbis+ogg"},
    {"org.xiph.opus", "public.audio", "opus", "audio/opus audio/x-opus+ogg"},
    {"com.microsoft.windows-media-wma", "public.audio", "wma", "audio/x-ms-wma"},
    {"com.apple.coreaudio-format", "public.audio", "caf", "audio/x-caf"},
    {"public.ac3-audio", "public.audio", "ac3", "audio/ac3"},
    {"public.midi-audio", "public.audio", "mid midi", "audio/midi audio/x-midi"},
    {"org.3gpp.adaptive-multi-rate-audio", "public.audio", "amr", "audio/amr"},

    // PDF
    {"com.adobe.pdf", "public.data public.composite-content", "pdf", "application/pdf application/x-pdf"},

    // Archives
    {"public.archive", "public.data", "", ""},
    {"public.zip-archive", "public.archive", "zip", "application/zip application/x-zip-compressed"},
    {"org.gnu.gnu-zip-archive", "public.archive", "gz gzip", "application/gzip application/x-gzip"},
    {"org.gnu.gnu-zip-tar-archive", "org.gnu.gnu-zip-archive", "tgz", "application/x-compressed-tar"},
    {"public.tar-archive", "public.archive", "tar", "application/x-tar"},
    {"public.bzip2-archive", "public.archive", "bz2 bzip2", "application/x-bzip2 application/x-bzip"},
    {"public.tar-bzip2-archive", "public.archive", "tbz tbz2",
     "application/x-bzip2-compressed-tar application/x-bzip-compressed-tar"},
    {"org.tukaani.xz-archive", "public.archive", "xz", "application/x-xz"},
    {"org.tukaani.tar-xz-archive", "org.tukaani.xz-archive", "txz", "application/x-xz-compressed-tar"},
    {"org.7-zip.7z-archive", "public.archive", "7z", "application/x-7z-compressed"},
    {"com.rarlab.rar-archive", "public.archive", "rar",
     "application/vnd.rar application/x-rar application/x-rar-compressed"},
    {"com.facebook.zstandard-archive", "public.archive", "zst", "application/zstd application/x-zstd"},
    {"com.facebook.tar-zstandard-archive", "com.facebook.zstandard-archive", "tzst",
     "application/x-zstd-compressed-tar"},
    {"public.cpio-archive", "public.archive", "cpio", "application/x-cpio"},
    {"com.apple.bom-compressed-cpio", "public.archive", "cpgz", ""},

    // Documents (not archives, whatever their container format)
    {"org.openxmlformats.wordprocessingml.document", "public.data public.composite-content", "docx",
     "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"org.openxmlformats.spreadsheetml.sheet", "public.data public.composite-content", "xlsx",
     "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"org.openxmlformats.presentationml.presentation", "public.data public.composite-content", "pptx",
     "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"com.microsoft.word.doc", "public.data public.composite-content", "doc", "application/msword"},
    {"com.microsoft.excel.xls", "public.data public.composite-content", "xls", "application/vnd.ms-excel"},
    {"com.microsoft.powerpoint.ppt", "public.data public.composite-content", "ppt",
     "application/vnd.ms-powerpoint"},
    {"org.oasis-open.opendocument.text", "public.data public.composite-content", "odt",
     "application/vnd.oasis.opendocument.text"},
    {"org.oasis-open.opendocument.spreadsheet", "public.data public.composite-content", "ods",
     "application/vnd.oasis.opendocument.spreadsheet"},
    {"org.oasis-open.opendocument.presentation", "public.data public.composite-content", "odp",
     "application/vnd.oasis.opendocument.presentation"},
    {"org.idpf.epub-container", "public.data public.composite-content", "epub", "application/epub+zip"},
    {"public.rtf", "public.text", "rtf", "application/rtf text/rtf"},
    {"net.daringfireball.markdown", "public.plain-text", "md markdown", "text/markdown text/x-markdown"},
    {"public.comma-separated-values-text", "public.text", "csv", "text/csv"},

    // Source code, scripts and structured text
    {"public.source-code", "public.plain-text", "", ""},
    {"public.script", "public.source-code", "", ""},
    {"public.shell-script", "public.script", "sh", "application/x-shellscript text/x-shellscript text/x-sh"},
    {"public.bash-script", "public.shell-script", "bash", ""},
    {"public.zsh-script", "public.shell-script", "zsh", "text/x-zsh"},
    {"public.csh-script", "public.shell-script", "csh", "application/x-csh"},
    {"public.python-script", "public.script", "py", "text/x-python text/x-python3"},
    {"public.ruby-script", "public.script", "rb", "application/x-ruby text/x-ruby"},
    {"public.perl-script", "public.script", "pl pm", "application/x-perl text/x-perl"},
    {"public.php-script", "public.script", "php", "application/x-php text/x-php"},
    {"com.netscape.javascript-source", "public.script", "js mjs cjs",
     "text/javascript application/javascript application/x-javascript"},
    {"public.make-source", "public.script", "mk", "text/x-makefile"},
    {"public.c-source", "public.source-code", "c", "text/x-csrc"},
    {"public.c-header", "public.source-code", "h", "text/x-chdr"},
    {"public.c-plus-plus-source", "public.source-code", "cc cpp cxx c++", "text/x-c++src"},
    {"public.c-plus-plus-header", "public.source-code", "hpp hh hxx", "text/x-c++hdr"},
    {"public.objective-c-source", "public.source-code", "m", "text/x-objcsrc"},
    {"public.objective-c-plus-plus-source", "public.source-code", "mm", "text/x-objc++src"},
    {"public.swift-source", "public.source-code", "swift", "text/x-swift"},
    {"com.sun.java-source", "public.source-code", "java", "text/x-java"},
    {"public.assembly-source", "public.source-code", "s asm", "text/x-asm"},
    {"public.json", "public.text", "json", "application/json"},
    {"public.yaml", "public.text", "yaml yml", "application/yaml application/x-yaml text/yaml text/x-yaml"},
    {"public.xml", "public.text", "xml", "application/xml text/xml"},
    {"public.html", "public.text", "html htm", "text/html"},
    {"public.css", "public.plain-text", "css", "text/css"},
    {"com.apple.property-list", "public.data", "plist", "application/x-plist"},
});

}  // namespace

// The view covers static constant data and its strings are literals, so the span and any
// string_view taken from it stay valid for the whole run. Rows come in table order, which isn't
// parents first: public.svg-image names public.xml, which is declared much later, so resolve
// parents only once all rows are known. A row may list several parents separated by spaces, and an
// empty field means it has none of that kind. No extension appears in two rows; keep it so when
// adding one, or the result would depend on which row a reader meets first.
std::span<const TypeDeclaration> declarations() { return kDeclarations; }

}  // namespace palvex::typetable
