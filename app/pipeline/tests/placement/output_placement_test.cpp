// Output names, free names, conflict-aware destinations (a request's own
// inputs are never replaced), placing finished outputs and putting an output
// in place of its source.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <stdexcept>

#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/ScratchDrive.hpp"
#include "palvex/testing/TestEnvironment.hpp"
#include "palvex/core/l10n/ErrorText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/LeftoverSweep.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/RequestInputs.hpp"
#include "palvex/pipeline/SystemWorkspace.hpp"
#include "palvex/pipeline/UniqueName.hpp"
#include "palvex/platform/Trash.hpp"
#include "palvex/support/AppGroup.hpp"
#include "palvex/support/FileSystem.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using testing::ScriptedConflictPrompt;
using testing::writeFile;

FileURL url(const fs::path& path) { return FileURL::path(path.string()); }

std::string repeated(const std::string& text, int times) {
  std::string result;
  for (int index = 0; index < times; ++index) result += text;
  return result;
}

class OutputPlacementTest : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  fs::path dir = home.home() / "work";
  void SetUp() override { fs::create_directories(dir); }
  FileURL at(const std::string& name) const { return url(dir / name); }
  std::vector<std::string> hiddenNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

TEST_F(OutputPlacementTest, BaseNameAndFullExtensionKeepCompoundArchiveSuffixesWhole) {
  struct Case {
    const char* name;
    const char* base;
    const char* extension;
  };
  for (const Case& c : std::vector<Case>{
           {"clip.mp4", "clip", "mp4"},
           {"backup.tar.gz", "backup", "tar.gz"},
           {"Backup.TAR.GZ", "Backup", "tar.gz"},
           {"logs.tar.bz2", "logs", "tar.bz2"},
           {"logs.tar.xz", "logs", "tar.xz"},
           {"site.tar.zst", "site", "tar.zst"},
           {"Site.Tar.Zst", "Site", "tar.zst"},
           {"notes.zst", "notes", "zst"},
           {"old.tar", "old", "tar"},
           {"README", "README", ""},
           {".profile", ".profile", ""},
           {"photo.JPEG", "photo", "JPEG"},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OutputPlacement::baseName(at(c.name)), c.base);
    EXPECT_EQ(OutputPlacement::fullExtension(at(c.name)), c.extension);
  }
}

TEST_F(OutputPlacementTest, KeepBothTakesTheFirstFreeNumberedName) {
  struct Case {
    std::vector<std::string> present;
    std::string proposed;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {{"clip.mp4"}, "clip.mp4", "clip 2.mp4"},
           {{"Backup.tar.gz", "Backup 2.tar.gz"}, "Backup.TAR.GZ", "Backup 3.tar.gz"},
           {{"site.tar.zst"}, "site.tar.zst", "site 2.tar.zst"},
           {{"site.tar.zst", "site 2.tar.zst", "site 3.tar.zst"}, "site.tar.zst", "site 4.tar.zst"},
           {{"README"}, "README", "README 2"},
           {{".profile"}, ".profile", ".profile 2"},
           // A name holds 255 bytes: the base name gives way, the number and
           // the extension stay, and no UTF-8 character is cut in two.
           {{}, std::string(251, 'x') + ".mp4", std::string(249, 'x') + " 2.mp4"},
           {{std::string(249, 'x') + " 2.mp4"}, std::string(251, 'x') + ".mp4", std::string(249, 'x') + " 3.mp4"},
           {{}, repeated("\xC3\xA9", 125) + ".txt", repeated("\xC3\xA9", 124) + " 2.txt"},
           {{}, std::string(255, 'y'), std::string(253, 'y') + " 2"},
       }) {
    SCOPED_TRACE(c.proposed);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& name : c.present) writeFile(dir / name, "x");
    // The proposed name is taken however its case is written on disk.
    if (!fs::exists(dir / c.proposed)) writeFile(dir / c.proposed, "x");
    auto prompt = std::make_shared<ScriptedConflictPrompt>(
        std::vector<ConflictAnswer>{{ConflictDecision::keepBoth, false}});
    ConflictResolver resolver(ConflictPolicy::ask, prompt);
    EXPECT_EQ(OutputPlacement::resolve(at(c.proposed), 0, resolver), at(c.expected));
    EXPECT_EQ(prompt->asked, std::vector<std::string>{c.proposed + " 0"});
  }
}

TEST_F(OutputPlacementTest, NamesTooLongForTheDriveAreShortenedKeepingTheirEnding) {
  // The drive takes 255 bytes a name (pathconf); a "(…)" suffix, a number and
  // the extension stay, and no UTF-8 character is cut in two.
  const std::string e = "\xC3\xA9";         // "é", 2 bytes
  const std::string cjk = "\xE6\xBC\xA2";  // "漢", 3 bytes
  EXPECT_EQ(nameLimit(dir), 255u);
  struct Case {
    std::string proposed;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {std::string(250, 'a') + " (compressed).jpg", std::string(238, 'a') + " (compressed).jpg"},
           {repeated(e, 125) + " (compressed).jpg", repeated(e, 119) + " (compressed).jpg"},
           {repeated(cjk, 84) + " (converted).m4a", repeated(cjk, 79) + " (converted).m4a"},
           {std::string(300, 'b') + ".tar.gz", std::string(248, 'b') + ".tar.gz"},
           {std::string(260, 'c'), std::string(255, 'c')},
           // A name that fits is left as it is, whatever it holds.
           {std::string(240, 'd') + " (x).png", std::string(240, 'd') + " (x).png"},
       }) {
    SCOPED_TRACE(c.expected.size());
    ConflictResolver resolver(ConflictPolicy::keepBoth, nullptr);
    EXPECT_EQ(OutputPlacement::resolve(at(c.proposed), 0, resolver), at(c.expected));
    EXPECT_LE(c.expected.size(), 255u);
  }

  // Keep both: the number goes before the extension, after the suffix.
  const std::string kept = std::string(238, 'a') + " (compressed).jpg";
  writeFile(dir / kept, "x");
  ConflictResolver keepBoth(ConflictPolicy::keepBoth, nullptr);
  EXPECT_EQ(OutputPlacement::resolve(at(std::string(250, 'a') + " (compressed).jpg"), 0, keepBoth),
            at(std::string(236, 'a') + " (compressed) 2.jpg"));

  // Other limits (an encrypted home takes 143 bytes): the same rule.
  struct Fit {
    std::string base;
    std::string ending;
    std::size_t limit;
    std::string expected;
  };
  for (const Fit& f : std::vector<Fit>{
           {std::string(200, 'a') + " (upscaled 4x)", ".png", 143, std::string(125, 'a') + " (upscaled 4x).png"},
           {repeated(e, 100) + " (cutout)", " 12.png", 143, repeated(e, 63) + " (cutout) 12.png"},
           // A suffix that leaves no room for the name before it goes first.
           {"ab (" + std::string(150, 's') + ")", ".png", 143, "ab (" + std::string(135, 's') + ".png"},
           // An ending that fills the limit alone: nothing can be done.
           {"name", "." + std::string(150, 'x'), 143, "name." + std::string(150, 'x')},
       }) {
    SCOPED_TRACE(f.expected);
    EXPECT_EQ(UniqueName::fittedName(f.base, f.ending, f.limit), f.expected);
  }
}

TEST_F(OutputPlacementTest, ResolveAsksOnlyForTakenNamesAndFollowsTheDecision) {
  writeFile(dir / "taken.png", "x");
  auto prompt = std::make_shared<ScriptedConflictPrompt>(std::vector<ConflictAnswer>{
      {ConflictDecision::replace, false}, {ConflictDecision::skip, false}, {ConflictDecision::cancel, false}});
  ConflictResolver resolver(ConflictPolicy::ask, prompt);

  EXPECT_EQ(OutputPlacement::resolve(at("free.png"), 3, resolver), at("free.png"));
  EXPECT_TRUE(prompt->asked.empty());
  EXPECT_EQ(OutputPlacement::resolve(at("taken.png"), 2, resolver), at("taken.png"));
  EXPECT_EQ(OutputPlacement::resolve(at("taken.png"), 1, resolver), std::nullopt);
  try {
    OutputPlacement::resolve(at("taken.png"), 0, resolver);
    FAIL() << "cancel must end the request";
  } catch (const ExecutionError& error) {
    EXPECT_EQ(error.errorCase(), ExecutionError::Case::cancelled);
  }
  EXPECT_EQ(prompt->asked, (std::vector<std::string>{"taken.png 2", "taken.png 1", "taken.png 0"}));
}

TEST_F(OutputPlacementTest, UniqueDirectoryCountsAnyItemAsTaken) {
  writeFile(dir / "Archive", "a file, not a folder");
  EXPECT_EQ(OutputPlacement::uniqueDirectory(url(dir), "Archive").path(), (dir / "Archive 2").string());
  EXPECT_TRUE(OutputPlacement::uniqueDirectory(url(dir), "Archive").isDirectory());
  EXPECT_EQ(OutputPlacement::uniqueDirectory(url(dir), "Frames").path(), (dir / "Frames").string());
  fs::create_symlink(dir / "nowhere", dir / "Frames");  // a dangling link takes the name too
  EXPECT_EQ(OutputPlacement::uniqueDirectory(url(dir), "Frames").path(), (dir / "Frames 2").string());
}

TEST_F(OutputPlacementTest, ExtensionsNormaliseAndDecideOverwriting) {
  for (auto [in, out] : std::vector<std::pair<const char*, const char*>>{
           {"JPEG", "jpg"}, {"Png", "png"}, {"heif", "heic"}, {"TIFF", "tif"}, {"jpe", "jpe"}, {"", ""}}) {
    SCOPED_TRACE(in);
    EXPECT_EQ(OutputPlacement::normalizedExtension(in), out);
  }
  EXPECT_TRUE(OutputPlacement::canOverwrite(at("photo.JPEG"), "jpg"));
  EXPECT_FALSE(OutputPlacement::canOverwrite(at("photo.png"), "jpg"));
}

TEST_F(OutputPlacementTest, DetailJoinsTheGivenDetailAndTheOverwrittenText) {
  L10n::ScopedTestMode keys;
  EXPECT_EQ(OutputPlacement::detail(std::nullopt, 0), std::nullopt);
  EXPECT_EQ(OutputPlacement::detail("pngquant", 0), "pngquant");
  EXPECT_EQ(OutputPlacement::detail(std::nullopt, 2), "feedback.detail.overwritten");
  EXPECT_EQ(OutputPlacement::detail("pngquant", 1), "pngquant \u00B7 feedback.detail.overwritten");
}

TEST_F(OutputPlacementTest, SortedIsNaturalOrderAndStable) {
  const std::vector<FileURL> input{at("img10.png"), at("b/IMG2.png"), at("img2.png"), at("Img1.png")};
  const auto output = OutputPlacement::sorted(input);
  std::vector<std::string> paths;
  for (const auto& u : output) paths.push_back(u.path().substr(dir.string().size() + 1));
  EXPECT_EQ(paths, (std::vector<std::string>{"Img1.png", "b/IMG2.png", "img2.png", "img10.png"}));
}

TEST_F(OutputPlacementTest, TemporarySiblingIsHiddenBesideTheOutputAndRecordedForTheSweep) {
  const FileURL scratch = OutputPlacement::temporarySibling(at("out.webp"), "webp");
  EXPECT_EQ(scratch.deletingLastPathComponent().path(), dir.string());
  const std::string name = scratch.lastPathComponent();
  EXPECT_TRUE(name.starts_with(".palvex-tmp-")) << name;
  EXPECT_EQ(name.size(), std::string(".palvex-tmp-").size() + 36 + 5);
  EXPECT_TRUE(name.ends_with(".webp"));
  EXPECT_NE(OutputPlacement::temporarySibling(at("out"), "").lastPathComponent(), name);
  EXPECT_EQ(OutputPlacement::temporarySibling(at("out"), "").pathExtension(), "");
  // A scratch file left there by a killed run is swept at the next start.
  writeFile(fs::path(scratch.path()), "half");
  const auto later = std::chrono::system_clock::now() + std::chrono::minutes(2);
  EXPECT_EQ(sweepLeftovers(FileURL::path(home.dataHome().string() + "/K3TQ7ZP2WM.com.tomsel.palvex", true), later)
                .removedTemporaries,
            1u);
  EXPECT_FALSE(fs::exists(scratch.path()));
}

TEST_F(OutputPlacementTest, PlaceOutputRenamesOverTheDestinationInOneStep) {
  writeFile(dir / "out.png", "old");
  const FileURL scratch = OutputPlacement::temporarySibling(at("out.png"), "png");
  writeFile(fs::path(scratch.path()), "new");
  struct stat before;
  ASSERT_EQ(::stat(scratch.path().c_str(), &before), 0);
  OutputPlacement::placeOutput(scratch, at("out.png"));
  struct stat after;
  ASSERT_EQ(::stat((dir / "out.png").c_str(), &after), 0);
  // The destination is the finished file itself (same inode): renamed, not rewritten.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(testing::readFile(dir / "out.png"), "new");
  EXPECT_TRUE(hiddenNames().empty());

  // A folder at the destination is never replaced.
  fs::create_directories(dir / "folder.png" / "inside");
  writeFile(fs::path(scratch.path()), "new");
  EXPECT_THROW(OutputPlacement::placeOutput(scratch, at("folder.png")), fs::filesystem_error);
  EXPECT_TRUE(fs::exists(dir / "folder.png" / "inside"));
}

TEST_F(OutputPlacementTest, ReplaceOriginalTrashesTheSourceAndLeavesItWhenPlacingFails) {
  const fs::path trash = home.home() / "trash";
  fs::create_directories(trash);
  auto trashInto = [&](const FileURL& item, const FileURL& recordedAs) -> std::optional<FileURL> {
    const fs::path landed = trash / recordedAs.lastPathComponent();
    fs::rename(item.path(), landed);
    return url(landed);
  };

  writeFile(dir / "photo.jpg", "original");
  writeFile(dir / "out.jpg", "smaller");
  EXPECT_EQ(OutputPlacement::replaceOriginal(at("photo.jpg"), at("out.jpg"), trashInto), url(trash / "photo.jpg"));
  EXPECT_EQ(testing::readFile(dir / "photo.jpg"), "smaller");
  EXPECT_EQ(testing::readFile(trash / "photo.jpg"), "original");
  EXPECT_FALSE(fs::exists(dir / "out.jpg"));

  // The replacement has vanished: nothing moves, the Trash is not asked.
  fs::remove(trash / "photo.jpg");
  EXPECT_THROW(OutputPlacement::replaceOriginal(at("photo.jpg"), at("gone.jpg"), trashInto), fs::filesystem_error);
  EXPECT_EQ(testing::readFile(dir / "photo.jpg"), "smaller");
  EXPECT_TRUE(testing::namesIn(trash).empty());

  // A failing trash operation: the two swap back, the source holds its name.
  writeFile(dir / "c.jpg", "c");
  writeFile(dir / "c-out.jpg", "out");
  auto refusing = [](const FileURL&, const FileURL&) -> std::optional<FileURL> { throw std::runtime_error("no trash"); };
  EXPECT_THROW(OutputPlacement::replaceOriginal(at("c.jpg"), at("c-out.jpg"), refusing), std::runtime_error);
  EXPECT_EQ(testing::readFile(dir / "c.jpg"), "c");
  EXPECT_EQ(testing::readFile(dir / "c-out.jpg"), "out");
}

// Everything hidden below a folder: what a replace may leave behind.
std::set<std::string> hiddenBelow(const fs::path& folder) {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".")) found.insert(entry.path().string());
  }
  return found;
}

// A run killed between the two steps of a replace (the output has taken the
// name, the source is not in the Trash yet) never leaves the name empty: it
// holds the output, and the next start sends the source, set aside under a
// scratch name, to the Trash as the item of that name. Nothing is left
// hidden. Through a link, the file it leads to is the one replaced.
TEST_F(OutputPlacementTest, AKillBetweenTheStepsOfAReplaceLeavesNoNameEmptyAndTheStartTrashesTheSource) {
  struct Case {
    const char* what;
    std::string source;  // what the action was given, relative to the work folder
    std::string file;    // the file replaced
  };
  const Case cases[] = {
      {"a photo", "photo.jpg", "photo.jpg"},
      {"a link to a photo in another folder", "link.jpg", "real/photo.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir / "real");
    writeFile(dir / c.file, "original");
    if (c.source != c.file) fs::create_symlink(dir / c.file, dir / c.source);
    const FileURL output = OutputPlacement::temporarySibling(at(c.source), "jpg");
    writeFile(fs::path(output.path()), "output");

    const pid_t child = ::fork();
    if (child == 0) {
      OutputPlacement::setBetweenReplaceStepsHook([] { ::raise(SIGKILL); });
      try {
        OutputPlacement::replaceOriginal(at(c.source), output, trashItem);
      } catch (...) {
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the replace was not cut short between its steps";
    EXPECT_EQ(testing::readFile(dir / c.file), "output");
    EXPECT_EQ(fs::is_symlink(dir / c.source), c.source != c.file);

    sweepLeftovers(AppGroup::containerURL(), std::chrono::system_clock::now());
    EXPECT_EQ(testing::readFile(dir / c.file), "output");
    const fs::path trashed = home.dataHome() / "Trash" / "files" / "photo.jpg";
    EXPECT_EQ(testing::readFile(trashed), "original");
    EXPECT_EQ(Trash::current().originalLocation(trashed), dir / c.file);
    EXPECT_TRUE(hiddenBelow(dir).empty());
    fs::remove_all(home.dataHome() / "Trash");
  }
}

// The same kill on a drive that then comes back under another device number
// (an ext4 image attached again on another loop device, as a stick plugged
// into another port): the original, set aside under a stamped name, is still
// told from the output that took its name, and goes to the Trash.
TEST_F(OutputPlacementTest, AnOriginalSetAsideOnADriveAttachedAgainGoesToTheTrash) {
  testing::ScratchDrive drive("8m", testing::ScratchDrive::Kind::ext4);
  if (!drive.mounted()) GTEST_SKIP() << "no drive of its own: " << drive.reason();
  const fs::path folder = drive / "Pictures";
  fs::create_directories(folder);
  writeFile(folder / "photo.jpg", "original");
  const FileURL output = OutputPlacement::temporarySibling(url(folder / "photo.jpg"), "jpg");
  writeFile(fs::path(output.path()), "output");

  const pid_t child = ::fork();
  if (child == 0) {
    OutputPlacement::setBetweenReplaceStepsHook([] { ::raise(SIGKILL); });
    try {
      OutputPlacement::replaceOriginal(url(folder / "photo.jpg"), output, trashItem);
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the replace was not cut short between its steps";
  const auto before = fileIdentity(folder);
  ASSERT_TRUE(drive.reattach()) << drive.reason();
  const auto after = fileIdentity(folder);
  ASSERT_TRUE(before && after);
  ASSERT_NE(before->device, after->device);

  sweepLeftovers(AppGroup::containerURL(), std::chrono::system_clock::now());
  EXPECT_EQ(testing::readFile(folder / "photo.jpg"), "output");
  std::vector<std::string> originals;
  for (const fs::path& trash : {drive.path(), home.dataHome() / "Trash"}) {
    if (!fs::exists(trash)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(trash)) {
      if (entry.is_regular_file() && entry.path().filename() == "photo.jpg" &&
          testing::readFile(entry.path()) == "original")
        originals.push_back(entry.path().string());
    }
  }
  EXPECT_EQ(originals.size(), 1u) << "the original is nowhere";
  EXPECT_TRUE(hiddenBelow(folder).empty());
}

// The container's "state" folder, which holds the scratch ledger, moved onto
// `drive`: a drive of its own that a test can fill or make read-only, which
// stops writes even for root.
void putStateOn(const testing::ScratchDrive& drive) {
  const fs::path state = fs::path(AppGroup::containerURL().path()) / "state";
  fs::remove_all(state);
  fs::create_directories(state.parent_path());
  fs::create_directory_symlink(drive.path(), state);
}

// An overwrite records the original it sets aside before anything moves:
// without that record a kill between the two steps would leave the original
// under a scratch name for the next start to take as the program's own. When
// the record cannot be written (the program's own folder is on a full or
// read-only drive), nothing moves: the original keeps its name and bytes, the
// Trash is not asked, the output is where it was, and the reason says why.
TEST_F(OutputPlacementTest, AnOverwriteWhoseRecordCannotBeWrittenLeavesTheOriginalAlone) {
  L10n::ScopedTestMode keys;
  struct Case {
    const char* what;
    bool readOnly;  // else full
    std::string reason;
  };
  const Case cases[] = {
      {"the program's folder on a full drive", false, "file.problem.ownFolder %@(file.problem.noSpace)"},
      {"the program's folder on a read-only drive", true, "file.problem.ownFolder %@(file.problem.readOnly)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScratchDrive drive;
    if (!drive.mounted()) GTEST_SKIP() << "no drive of its own: " << drive.reason();
    putStateOn(drive);
    if (c.readOnly) {
      ASSERT_TRUE(drive.makeReadOnly()) << drive.reason();
    } else {
      drive.fill("filler");
    }
    writeFile(dir / "photo.jpg", "original");
    const fs::path output = dir / ".palvex-tmp-output.jpg";
    writeFile(output, "output");
    bool trashAsked = false;
    auto trash = [&](const FileURL&, const FileURL&) -> std::optional<FileURL> {
      trashAsked = true;
      return std::nullopt;
    };

    try {
      OutputPlacement::replaceOriginal(at("photo.jpg"), url(output), trash);
      ADD_FAILURE() << "the original was replaced without its record";
    } catch (const std::exception& error) {
      EXPECT_EQ(userReasonOf(error), c.reason);
    }
    EXPECT_FALSE(trashAsked);
    EXPECT_EQ(testing::readFile(dir / "photo.jpg"), "original");
    EXPECT_EQ(testing::readFile(output), "output");
    EXPECT_EQ(hiddenNames(), std::vector<std::string>{".palvex-tmp-output.jpg"});
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
}

// Overwriting through a symbolic link replaces the file it leads to and keeps
// the link, wherever the output was written (beside the link, or on another
// drive): the link is never replaced by a file.
TEST_F(OutputPlacementTest, ReplacingThroughALinkReplacesTheFileItLeadsTo) {
  testing::ScratchDrive drive;
  struct Case {
    const char* what;
    fs::path outputFolder;
  };
  std::vector<Case> cases = {{"output beside the link", dir}};
  if (drive.mounted()) cases.push_back({"output on another drive", drive.path()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir / "real");
    writeFile(dir / "real" / "photo.jpg", "original");
    fs::create_symlink("real/photo.jpg", dir / "link.jpg");
    const fs::path output = c.outputFolder / ".palvex-tmp-output.jpg";
    writeFile(output, "output");
    std::vector<std::pair<FileURL, FileURL>> trashed;
    auto trash = [&](const FileURL& item, const FileURL& recordedAs) -> std::optional<FileURL> {
      trashed.emplace_back(item, recordedAs);
      const fs::path landed = home.home() / "trashed.jpg";
      fs::rename(item.path(), landed);
      return url(landed);
    };

    OutputPlacement::replaceOriginal(at("link.jpg"), url(output), trash);
    EXPECT_TRUE(fs::is_symlink(dir / "link.jpg"));
    EXPECT_EQ(fs::read_symlink(dir / "link.jpg"), "real/photo.jpg");
    EXPECT_EQ(testing::readFile(dir / "link.jpg"), "output");
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_EQ(trashed.front().second, at("real/photo.jpg"));
    EXPECT_EQ(testing::readFile(home.home() / "trashed.jpg"), "original");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(hiddenBelow(dir).empty());
  }
  if (!drive.mounted()) GTEST_SKIP() << "no second drive: " << drive.reason();
}

// A request's inputs are known by the file they lead to: whichever path names
// one of them, a replace answer for it keeps both.
TEST_F(OutputPlacementTest, AReplaceAnswerForAnyPathOfAnInputKeepsBoth) {
  fs::create_directories(dir / "sub");
  writeFile(dir / "input.txt", "input");
  writeFile(dir / "other.txt", "other");
  fs::create_hard_link(dir / "input.txt", dir / "hard.txt");
  fs::create_symlink(dir / "input.txt", dir / "soft.txt");
  fs::create_symlink(dir / "soft.txt", dir / "sub" / "link.txt");
  // The input is named through a link of its own, as a selection may be.
  const RequestInputs inputs({at("sub/link.txt")});
  struct Case {
    const char* proposed;
    bool isInput;
    const char* placed;
  };
  for (const Case& c : std::vector<Case>{
           {"input.txt", true, "input 2.txt"},
           {"sub/../input.txt", true, "input 2.txt"},
           {"hard.txt", true, "hard 2.txt"},
           {"soft.txt", true, "soft 2.txt"},
           {"other.txt", false, "other.txt"},
       }) {
    SCOPED_TRACE(c.proposed);
    EXPECT_EQ(inputs.contains(at(c.proposed)), c.isInput);
    auto prompt = std::make_shared<ScriptedConflictPrompt>(std::vector<ConflictAnswer>{{ConflictDecision::replace}});
    ConflictResolver resolver(ConflictPolicy::ask, prompt);
    const auto placed = inputs.resolve(at(c.proposed), 0, resolver, {});
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(fs::path(placed->path()).filename(), c.placed);
    EXPECT_EQ(prompt->asked.size(), 1u);
  }
  EXPECT_FALSE(inputs.contains(at("missing.txt")));

  // A name too long for the drive is shortened first; when the shortened name
  // is the input's, a replace answer keeps both too.
  fs::create_hard_link(dir / "input.txt", dir / (std::string(251, 'l') + ".txt"));
  auto prompt = std::make_shared<ScriptedConflictPrompt>(std::vector<ConflictAnswer>{{ConflictDecision::replace}});
  ConflictResolver resolver(ConflictPolicy::ask, prompt);
  const auto placed = inputs.resolve(at(std::string(260, 'l') + ".txt"), 0, resolver, {});
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(fs::path(placed->path()).filename(), std::string(249, 'l') + " 2.txt");
  EXPECT_EQ(testing::readFile(dir / "input.txt"), "input");
}

}  // namespace
}  // namespace palvex
