// File kinds from our type table, descriptors from what the file manager
// knows, and type scopes.

#include <gtest/gtest.h>

#include <filesystem>

#include "palvex/core/catalogue/FileKind.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

// Goes through fromFileManager with a file URL built from the path, so the cases take the same
// route as a real request. A refused path is reported as a failure, and value_or then supplies an
// empty descriptor, which lets the rest of a table run.
FileDescriptor describe(const std::string& path, std::optional<std::string_view> mime = std::nullopt,
                        bool directory = false) {
  auto descriptor = FileDescriptor::fromFileManager(FileURL::path(path).string(), directory, mime);
  EXPECT_TRUE(descriptor) << path;
  return descriptor.value_or(FileDescriptor{});
}

TEST(FileKindTest, RawValues) {
  // The count is fixed so that a new kind has to be added here knowingly. The round trip below
  // covers only what allFileKinds lists.
  ASSERT_EQ(allFileKinds.size(), 8u);
  for (auto kind : allFileKinds) EXPECT_EQ(fileKindFromRawValue(rawValue(kind)), kind);
  EXPECT_EQ(fileKindFromRawValue("Image"), std::nullopt);
  EXPECT_EQ(rawValue(FileKind::developer), "developer");
}

// A known extension settles the kind and the MIME type is consulted only without one. That is why
// app.ts reported as "video/mp2t" stays developer, and report.docx reported as "application/zip"
// stays generic.
TEST(FileKindTest, ResolvesByNameAndMIMEType) {
  struct Case {
    const char* path;
    const char* mime;  // "" when the file manager gave none
    FileKind expected;
  };
  // Case is ignored in extensions and MIME types, and parameters after the semicolon are dropped:
  // "AUDIO/OGG; codecs=opus" gives audio. A name such as download.bin falls through to its MIME
  // type, here archive. Executables and shared libraries are generic, since application is kept
  // for launchers such as .desktop and .AppImage files.
  const Case cases[] = {
      {"/a/photo.JPG", "", FileKind::image},
      {"/a/drawing.svg", "", FileKind::image},  // image and XML: image wins
      {"/a/clip.mov", "", FileKind::video},
      {"/a/clip.mkv", "", FileKind::video},
      {"/a/song.flac", "", FileKind::audio},
      {"/a/paper.pdf", "", FileKind::pdf},
      {"/a/bundle.zip", "", FileKind::archive},
      {"/a/src.tar.gz", "", FileKind::archive},
      {"/a/backup.tzst", "", FileKind::archive},
      {"/a/old.cpgz", "", FileKind::archive},
      {"/a/report.docx", "", FileKind::generic},
      {"/a/report.odt", "", FileKind::generic},
      {"/a/book.epub", "", FileKind::generic},
      {"/a/sheet.xlsx", "", FileKind::generic},
      {"/a/build.sh", "", FileKind::developer},
      {"/a/tool.py", "", FileKind::developer},
      {"/a/app.ts", "", FileKind::developer},
      {"/a/config.json", "", FileKind::developer},
      {"/a/index.html", "", FileKind::developer},
      {"/a/notes.TOML", "", FileKind::developer},
      {"/a/Info.plist", "", FileKind::developer},
      {"/a/editor.desktop", "", FileKind::application},
      {"/a/Tool-x86_64.AppImage", "", FileKind::application},
      {"/a/notes.txt", "", FileKind::generic},
      {"/a/README.md", "", FileKind::generic},
      {"/a/README", "", FileKind::generic},
      {"/a/weird.qqq", "", FileKind::generic},
      {"/a/caf\xe9 \xff.PNG", "", FileKind::image},  // names need not be UTF-8
      {"/a/odd.\xffZIP", "", FileKind::generic},
      // The MIME type counts only where the extension is unknown.
      {"/a/photo.jpg", "application/pdf", FileKind::image},
      {"/a/app.ts", "video/mp2t", FileKind::developer},
      {"/a/report.docx", "application/zip", FileKind::generic},
      {"/a/configure", "application/x-shellscript", FileKind::developer},
      {"/a/picture", "image/png", FileKind::image},
      {"/a/picture", "image/x-portable-arbitrarymap", FileKind::image},
      {"/a/recording", "AUDIO/OGG; codecs=opus", FileKind::audio},
      {"/a/scan", "APPLICATION/PDF", FileKind::pdf},
      {"/a/download.bin", "application/zip", FileKind::archive},
      {"/a/launcher", "application/x-desktop", FileKind::application},
      {"/a/program", "application/x-executable", FileKind::generic},
      {"/a/program", "application/x-sharedlib", FileKind::generic},
      {"/a/letter", "text/plain; charset=utf-8", FileKind::generic},
      {"/a/Makefile", "text/x-makefile", FileKind::developer},
      {"/a/thing", "application/x-unheard-of", FileKind::generic},
  };
  for (const auto& c : cases) {
    // An empty string in the table stands for no MIME type, so it becomes nullopt and not an empty
    // type name.
    const auto mime = *c.mime ? std::optional<std::string_view>(c.mime) : std::nullopt;
    EXPECT_EQ(FileKindResolver::kind(describe(c.path, mime)), c.expected) << c.path << " " << c.mime;
  }
}

// For a plain folder neither the name nor the MIME type counts: a folder called Stuff.zip is
// generic. Only a package can become an application, through its extension or its type identifier.
TEST(FileKindTest, FoldersAndPackages) {
  EXPECT_EQ(FileKindResolver::kind(describe("/a/Stuff.zip", "application/zip", true)), FileKind::generic);
  EXPECT_EQ(FileKindResolver::kind(describe("/a/Thing.app", std::nullopt, true)), FileKind::generic);
  // Builds the descriptor directly because describe() has no way to mark a directory as a package
  // or to set a type identifier.
  auto package = [](const char* path, std::optional<std::string> type) {
    return FileDescriptor{FileURL::path(path, true), std::move(type), true, true};
  };
  EXPECT_EQ(FileKindResolver::kind(package("/x/Tool.APP", std::nullopt)), FileKind::application);
  EXPECT_EQ(FileKindResolver::kind(package("/x/Tool", "com.apple.application-bundle")), FileKind::application);
  // Being a package is not enough: this one has neither the application extension nor the
  // application identifier.
  EXPECT_EQ(FileKindResolver::kind(package("/x/Doc.bundle", "com.apple.package")), FileKind::generic);
  // A reported identifier the table does not declare falls back to the extension.
  EXPECT_EQ(FileKindResolver::kind(FileDescriptor{FileURL::path("/x/a.png"), "com.example.nothing", false, false}),
            FileKind::image);
  // A declared identifier beats the extension, the reverse of how a MIME type is treated, so a
  // file named a.png is a PDF here.
  EXPECT_EQ(FileKindResolver::kind(FileDescriptor{FileURL::path("/x/a.png"), "com.adobe.pdf", false, false}),
            FileKind::pdf);
}

// Conformance follows several parents and more than one level. SVG is both an image and XML, so a
// resolver that tested for developer types before images would classify it differently.
TEST(FileKindTest, TypeTableConformance) {
  const auto svg = UniformType::fromExtension("SVG");
  ASSERT_TRUE(svg);
  EXPECT_TRUE(svg->conforms(UniformType::image()));
  EXPECT_TRUE(svg->conforms(UniformType::xml()));
  EXPECT_TRUE(svg->conforms(UniformType::data()));
  const auto zsh = UniformType::fromExtension("zsh");
  EXPECT_TRUE(zsh->conforms(UniformType::shellScript()));
  EXPECT_TRUE(zsh->conforms(UniformType::sourceCode()));
  // Were docx to conform to archive, office documents would be offered as archives and not as
  // generic files.
  EXPECT_FALSE(UniformType::fromExtension("docx")->conforms(UniformType::archive()));
  // An unknown extension yields a dynamic type that conforms to data, not nullopt. Nullopt is the
  // answer for an empty extension or an undeclared identifier, so callers must tell these cases
  // apart.
  const auto dynamic = UniformType::fromExtension("qqq");
  ASSERT_TRUE(dynamic);
  EXPECT_TRUE(dynamic->isDynamic());
  EXPECT_TRUE(dynamic->conforms(UniformType::data()));
  EXPECT_FALSE(dynamic->conforms(UniformType::image()));
  EXPECT_EQ(UniformType::fromExtension(""), std::nullopt);
  EXPECT_EQ(UniformType::fromIdentifier("public.nothing"), std::nullopt);
  EXPECT_EQ(FileKindResolver::kindByExtension("tzst"), FileKind::archive);
  EXPECT_EQ(FileKindResolver::kindByExtension("toml"), FileKind::developer);
  // The same extension in lower case is developer one line up, so a caller that forgets to
  // lower-case gets generic without any error.
  EXPECT_EQ(FileKindResolver::kindByExtension("TOML"), FileKind::generic);  // callers lower-case first
  // These sizes pin the sets. Adding or removing an entry has to change the number here as well.
  EXPECT_EQ(FileKindResolver::archiveIdentifiers().size(), 9u);
  EXPECT_EQ(FileKindResolver::archiveExtensions().size(), 12u);
  EXPECT_EQ(FileKindResolver::developerExtensions().size(), 41u);
  // An identifier misspelt in the archive list would be unknown to the type table, and this lookup
  // catches it.
  for (const auto& identifier : FileKindResolver::archiveIdentifiers()) {
    EXPECT_TRUE(UniformType::fromIdentifier(identifier)) << identifier;
  }
}

// Only absolute file URLs are accepted. Remote and trash locations and relative paths give
// nullopt, which callers have to handle before reading the descriptor.
TEST(FileDescriptorTest, FromFileManager) {
  EXPECT_EQ(FileDescriptor::fromFileManager("sftp://host/home/a.png", false), std::nullopt);
  EXPECT_EQ(FileDescriptor::fromFileManager("trash:///a.png", false), std::nullopt);
  EXPECT_EQ(FileDescriptor::fromFileManager("relative/a.png", false), std::nullopt);
  // The directory flag adds the trailing slash that the incoming URL lacks, and the percent escape
  // is left as it is.
  const auto folder = FileDescriptor::fromFileManager("file:///home/u/My%20Stuff", true);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->url.string(), "file:///home/u/My%20Stuff/");
  EXPECT_TRUE(folder->isPlainFolder());
  const auto file = FileDescriptor::fromFileManager("file:///home/u/a.png", false, "image/png");
  EXPECT_EQ(file->typeIdentifier, std::nullopt);  // the extension decides
  EXPECT_FALSE(file->isPackage);
  // With no extension to go by, the MIME type is translated into a type identifier, "image/png"
  // into "public.png".
  EXPECT_EQ(FileDescriptor::fromFileManager("file:///home/u/blob", false, "image/png")->typeIdentifier, "public.png");
}

// Here the directory flag comes from the disk and not from the caller.
TEST(FileDescriptorTest, ReadsTheDirectoryFlag) {
  testing::TempDir dir;
  // The folder is named like an archive so that a descriptor guessed from the name would show up
  // as a wrong kind.
  std::filesystem::create_directory(dir / "Sub.zip");
  testing::writeFile(dir / "a.txt", "x");
  const auto folder = FileDescriptor::read(FileURL::path((dir / "Sub.zip").string()));
  EXPECT_TRUE(folder.isDirectory);
  EXPECT_TRUE(folder.url.isDirectory());
  EXPECT_EQ(FileKindResolver::kind(folder), FileKind::generic);
  const auto text = FileDescriptor::read(FileURL::path((dir / "a.txt").string()));
  EXPECT_FALSE(text.isDirectory);
  // A path that does not exist raises no error. It is described as an ordinary file, so its kind
  // still follows from the extension and is archive.
  const auto missing = FileDescriptor::read(FileURL::path((dir / "gone.zip").string()));
  EXPECT_EQ(missing, (FileDescriptor{FileURL::path((dir / "gone.zip").string()), std::nullopt, false, false}));
  EXPECT_EQ(FileKindResolver::kind(missing), FileKind::archive);
}

// A scope matches when the kind or the extension matches, and one with both sets empty matches all
// files. In the initialisers the first set holds kinds and the second extensions.
TEST(FileTypeScopeTest, Matching) {
  const FileTypeScope images{{FileKind::image}, {}};
  const FileTypeScope markdown{{}, {"md"}};
  const FileTypeScope mixed{{FileKind::image}, {"md"}};
  const FileTypeScope dotted{{}, {".md", "MD"}};
  const FileTypeScope videos{{FileKind::video}, {}};
  struct Case {
    const char* name;
    // Held by reference, so the scopes above have to outlive the table.
    const FileTypeScope& scope;
    FileURL url;
    FileKind kind;
    bool expected;
  };
  // When the caller passes generic, the kind is worked out from the URL, so a.PNG matches images.
  // A more specific kind is taken at its word, which lets a.png match videos. The URL's extension
  // is lower-cased but the stored ones are not: "md" equals neither ".md" nor "MD", so that scope
  // refuses a.md.
  const Case cases[] = {
      {"all files, no extension", FileTypeScope::allFiles(), FileURL::path("/README"), FileKind::generic, true},
      {"image kind from extension", images, FileURL::path("/a.PNG"), FileKind::generic, true},
      {"text is not an image", images, FileURL::path("/a.txt"), FileKind::generic, false},
      {"directories always match", images, FileURL::path("/folder", true), FileKind::generic, true},
      {"extension in any case", markdown, FileURL::path("/README.MD"), FileKind::generic, true},
      {"no kinds refuses others", markdown, FileURL::path("/a.png"), FileKind::image, false},
      {"stored extensions are not normalised", dotted, FileURL::path("/a.md"), FileKind::generic, false},
      {"a known kind is trusted", videos, FileURL::path("/a.png"), FileKind::video, true},
      {"kind or extension", mixed, FileURL::path("/a.md"), FileKind::generic, true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.scope.matches(c.url, c.kind), c.expected) << c.name;
  EXPECT_TRUE(FileTypeScope::allFiles().isAllFiles());
  // The mixed scope also holds an extension, which its kinds alone could not express, and yields
  // no scene kinds. A scope of kinds alone yields them unchanged.
  EXPECT_TRUE(mixed.sceneKinds().empty());
  EXPECT_EQ(images.sceneKinds(), std::set<FileKind>{FileKind::image});
}

TEST(FileTypeScopeTest, Json) {
  const FileTypeScope scope{{FileKind::image, FileKind::pdf}, {"md", "txt"}};
  // The exact text is compared, so the order of members and of the values in each array is fixed.
  EXPECT_EQ(Json(scope).dump(), R"({"extensions":["md","txt"],"kinds":["image","pdf"]})");
  EXPECT_EQ(Json(scope).get<FileTypeScope>(), scope);
  // Absent and null members both read as empty sets, and two empty sets mean all files.
  EXPECT_EQ(parseJson("{}").get<FileTypeScope>(), FileTypeScope::allFiles());
  EXPECT_EQ(parseJson(R"({"kinds":null,"extensions":null})").get<FileTypeScope>(), FileTypeScope::allFiles());
  // Kinds form a set, so a repeated one collapses into a single entry.
  EXPECT_EQ(parseJson(R"({"kinds":["image","image"]})").get<FileTypeScope>(), (FileTypeScope{{FileKind::image}, {}}));
  // An unknown kind is an error and is not skipped. Dropping it could leave both sets empty and
  // widen the scope to all files.
  EXPECT_THROW(parseJson(R"({"kinds":["Image"]})").get<FileTypeScope>(), DecodingError);
  EXPECT_THROW(parseJson(R"({"extensions":"md"})").get<FileTypeScope>(), DecodingError);
  EXPECT_THROW(parseJson(R"({"extensions":[1]})").get<FileTypeScope>(), DecodingError);
  EXPECT_THROW(parseJson(R"([])").get<FileTypeScope>(), DecodingError);
  // Equal scopes must have equal hashes to work as keys in unordered containers.
  EXPECT_EQ(std::hash<FileTypeScope>{}(scope), std::hash<FileTypeScope>{}(Json(scope).get<FileTypeScope>()));
}

}  // namespace
}  // namespace palvex
