// Every writer that replaces a file leaves the replaced name with the old
// file's permissions: a private (0600) file replaced by a result, an image,
// an archive, a placed output or an overwrite-mode output stays private,
// whatever the writer's own file was created with.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "PictureFixtures.hpp"
#include "palvex/media/AtomicOutput.hpp"
#include "palvex/media/ImageService.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/SystemWorkspace.hpp"
#include "palvex/services/archive/ArchiveService.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

FileURL url(const fs::path& path) { return FileURL::path(path.native()); }

// A finished file as a writer makes it: created with the process's umask.
fs::path finishedBeside(const fs::path& target, const std::string& contents) {
  const FileURL scratch = OutputPlacement::temporarySibling(url(target), url(target).pathExtension());
  std::ofstream(scratch.path()) << contents;
  return scratch.path();
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

TEST(ReplacedFilePermissions, APrivateFileReplacedByAnyWriterStaysPrivate) {
  testing::ScopedHome home;
  testing::TempDir dir;
  const ScopedUmask umask(022);  // a writer's own files come out 0644
  testing::writePicture(dir / "source.png");
  testing::writeFile(dir / "notes.txt", "notes");

  const struct {
    const char* writer;
    std::string name;  // the replaced file
    std::function<void(const fs::path& target)> replace;
  } cases[] = {
      {"atomic output", "result.bin",
       [](const fs::path& target) {
         AtomicOutput::write(url(target), [](const fs::path& scratch) { std::ofstream(scratch) << "new"; });
       }},
      {"image service", "picture.png",
       [&](const fs::path& target) {
         ImageService::process(url(dir / "source.png"), url(target), ImageFormat::png, std::nullopt, std::nullopt,
                               std::nullopt, false);
       }},
      {"archive writer", "notes.zip",
       [&](const fs::path& target) {
         ArchiveService::createReturningParts(ArchiveCreationOptions::make(ArchiveFormat::zip, 5),
                                              {url(dir / "notes.txt")}, url(target), std::nullopt);
       }},
      {"placed output", "report.pdf",
       [](const fs::path& target) { OutputPlacement::placeOutput(url(finishedBeside(target, "new")), url(target)); }},
      {"overwrite mode", "photo.jpg",
       [](const fs::path& target) {
         OutputPlacement::replaceOriginal(url(target), url(finishedBeside(target, "new")), trashItem);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    const fs::path target = dir / c.name;
    testing::writeFile(target, "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

    c.replace(target);
    EXPECT_NE(testing::readFile(target), "old");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  }
  // The overwritten original went to the Trash as it was.
  EXPECT_EQ(testing::readFile(home.dataHome() / "Trash/files/photo.jpg"), "old");
}

}  // namespace
}  // namespace palvex
