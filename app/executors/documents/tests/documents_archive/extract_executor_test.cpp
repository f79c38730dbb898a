// Unpacking: placement per mode and option word, folder names taken, the
// password loop, conflicts (their remaining counts, replace, and never
// replacing an archive of the request), failures in a batch, cancellation,
// and no scratch folder left behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/documents/ExtractExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/services/archive/ArchiveService.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/ByteCountFormat.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/ScratchDrive.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

// Unpacks archives with ExtractExecutor and checks the folder tree it leaves, the outcome's
// successes, failures, warnings and feedback, and the questions recorded by the test doubles. The
// fixture keeps sources in src and its archive helper packs them into work, so tree(work) after
// execute shows both what was placed and whether a scratch folder stayed behind. The executor's
// mode decides the placement, and in mode to an option word can replace the folder prompt. An
// archive that fails is reported inside the returned outcome so that the batch goes on, whereas an
// empty, cancelled or stopped request throws.
FileURL url(const fs::path& path, bool isDirectory = false) { return FileURL::path(path.string(), isDirectory); }

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // Opening this way empties an existing file first, so writing to a path replaces its contents
  // whole. The damage tests rely on this to put the changed archive back.
  std::ofstream(path, std::ios::binary) << text;
}

std::string read(const fs::path& path) {
  // Binary mode and raw buffer iterators keep each byte as it is, which the tests that change one
  // byte of an archive need. A file that cannot be opened reads as an empty string.
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Every path below `root`, relative, sorted; folders end in "/".
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> result;
  // Hidden entries are visited as well, so a leftover scratch folder would show up in the list.
  // The iterator throws if root does not exist.
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(item.path(), root).string();
    if (item.is_directory()) name += "/";
    result.push_back(name);
  }
  // The order is by character code, which explains the expected lists: a full stop comes before a
  // slash, so pair.zip precedes pair/, and capitals precede small letters, so Photos/ precedes
  // pair.zip.
  std::sort(result.begin(), result.end());
  return result;
}

ActionRequest extractRequest(std::vector<FileURL> urls, std::optional<std::string> option = std::nullopt) {
  ActionRequest request;
  request.id = UUID::random();
  // The action id stays the same for all tests; the placement comes from the mode given to the
  // executor's constructor and from the option word.
  request.actionID = "archive.extractHere";
  request.context = PalvexContext::files(std::move(urls), FileKind::generic, SelectionMode::multiple);
  if (option) request.parameter = InvocationParameter::option(*option);
  return request;
}

// A companion locator that finds the companion installed (a recent version)
// or not at all, and records what it opens.
class FakeCompanion final : public CompanionLocating {
 public:
  explicit FakeCompanion(bool installed) : installed_(installed) {}
  // Which companion is asked for does not matter here: the same installed flag answers for all of
  // them.
  std::optional<FileURL> installedURL(CompanionApp) override {
    if (!installed_) return std::nullopt;
    return FileURL::path("/usr/share/applications/companion.desktop");
  }
  std::optional<std::string> installedVersion(CompanionApp) override {
    if (!installed_) return std::nullopt;
    return "99.0";
  }
  void open(const std::string& url, const FileURL&) override { opened.push_back(url); }
  void open(const std::string& url) override { opened.push_back(url); }
  void openApplication(const FileURL& at) override { opened.push_back(at.path()); }
  // The three ways of opening all record here, so a hand-off is seen whichever one the executor
  // uses.
  std::vector<std::string> opened;

 private:
  bool installed_;
};

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work);
    // Photos gives an archive with a single top-level folder, while the loose text files give
    // archives with several top-level entries; the placement depends on that difference.
    write(src / "Photos" / "one.jpg", "one");
    write(src / "a.txt", "new a");
    write(src / "b.txt", "new b");
    write(src / "c.txt", "new c");
  }

  // An archive in the work folder of the named items of the source folder.
  FileURL archive(const std::string& name, const std::vector<std::string>& items,
                  std::optional<std::string> password = std::nullopt) {
    std::vector<FileURL> urls;
    for (const auto& item : items) urls.push_back(url(src / item, fs::is_directory(src / item)));
    const FileURL result = url(work / name);
    // The format is zip whatever the name says. Two tests remove the work folder before calling
    // this helper, so creating the archive also has to bring its parent folder back.
    ArchiveService::create(ArchiveCreationOptions::make(ArchiveFormat::zip, 5, password), urls, result, std::nullopt);
    return result;
  }

  testing::ScopedHome home;
  testing::TempDir dir;
  // src and work are built from dir, so dir must stay declared above them: members are initialized
  // in the order of declaration.
  const fs::path src = dir / "src";
  const fs::path work = dir / "work";
  testing::TestContext doubles;
  L10n::ScopedTestMode keys;
};

TEST_F(ExtractTest, PlacesTheContentsByModeAndOptionWord) {
  struct Case {
    std::string label;
    ExtractExecutor::Mode mode;
    std::optional<std::string> option;
    std::string archive;  // "single.zip" holds the folder Photos; "pair.zip" holds a.txt and b.txt
    std::vector<std::string> work;
    std::vector<std::string> chosen;  // the folder the prompt gives
    std::vector<std::string> asked;
  };
  using M = ExtractExecutor::Mode;
  // Mode sameFolder makes a folder named after the archive even around a single one, giving
  // single/Photos/, and the word here does not change that. Mode to asks for a folder, places a
  // lone top-level folder there directly and wraps several entries in pair/. For this mode the
  // exact words here and sameFolder replace the prompt, while Here with a capital is not
  // recognized and the prompt still appears.
  const std::vector<Case> cases = {
      {"here pair", M::here, std::nullopt, "pair.zip", {"a.txt", "b.txt", "pair.zip"}, {}, {}},
      {"same pair", M::sameFolder, std::nullopt, "pair.zip", {"pair.zip", "pair/", "pair/a.txt", "pair/b.txt"}, {}, {}},
      {"same single", M::sameFolder, "here", "single.zip",
       {"single.zip", "single/", "single/Photos/", "single/Photos/one.jpg"}, {}, {}},
      {"to single", M::to, std::nullopt, "single.zip", {"single.zip"}, {"Photos/", "Photos/one.jpg"},
       {"chooseDirectory archive.extractTo.title"}},
      {"to pair", M::to, "Here", "pair.zip", {"pair.zip"}, {"pair/", "pair/a.txt", "pair/b.txt"},
       {"chooseDirectory archive.extractTo.title"}},
      {"to word here", M::to, "here", "single.zip", {"Photos/", "Photos/one.jpg", "single.zip"}, {}, {}},
      {"to word sameFolder", M::to, "sameFolder", "pair.zip", {"pair.zip", "pair/", "pair/a.txt", "pair/b.txt"}, {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // tree compares everything in both folders, so nothing of the previous case may remain. chosen
    // is made again even for cases that never use it, since tree needs it to exist.
    fs::remove_all(work);
    fs::remove_all(dir / "chosen");
    fs::create_directories(dir / "chosen");
    const FileURL input =
        c.archive == "pair.zip" ? archive("pair.zip", {"a.txt", "b.txt"}) : archive("single.zip", {"Photos"});
    testing::TestContext local;
    // The answer is set for all cases, so a prompt opened by mistake would put files into chosen
    // and be caught there.
    local.panels->directoryAnswer = url(dir / "chosen", true);
    const ExtractExecutor executor("archive.extractTo", c.mode);

    const ActionOutcome outcome = executor.execute(extractRequest({input}, c.option), local.context(), {});
    EXPECT_EQ(tree(work), c.work);
    EXPECT_EQ(tree(dir / "chosen"), c.chosen);
    std::vector<std::string> asked = local.panels->asked();
    for (auto& line : asked) line = line.substr(0, line.find(" archive.extractTo.title") + 24);
    EXPECT_EQ(asked.size(), c.asked.size());
    EXPECT_EQ(outcome.result.succeeded, std::vector<FileURL>{input});
    EXPECT_FALSE(outcome.result.outputURLs.empty());
    ASSERT_TRUE(outcome.feedback && outcome.feedback->asSuccess());
    EXPECT_EQ(outcome.feedback->asSuccess()->key, "feedback.extracted");
    // Progress is a pair of the archive's position and the total, so one archive gives a single
    // report of 1 of 1.
    EXPECT_EQ(local.progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 1}}));
  }
}

TEST_F(ExtractTest, ANewFolderTakesTheFirstFreeNameAndAUsualMode) {
  const FileURL input = archive("pair.zip", {"a.txt", "b.txt"});
  // With pair taken, the next name tried is pair 2. The existing folder is left alone even though
  // it is empty, and no conflict question is needed.
  fs::create_directories(work / "pair");
  const ExtractExecutor executor("archive.extractToFolder", ExtractExecutor::Mode::sameFolder);
  const ActionOutcome outcome = executor.execute(extractRequest({input}), doubles.context(), {});
  EXPECT_EQ(outcome.result.outputURLs, std::vector<FileURL>{url(work / "pair 2", true)});
  EXPECT_EQ(read(work / "pair 2" / "a.txt"), "new a");
  const auto permissions = fs::status(work / "pair 2").permissions();
  // On a folder the execute bit is what lets its owner enter it.
  EXPECT_NE(permissions & fs::perms::owner_exec, fs::perms::none);
  EXPECT_NE(permissions & fs::perms::others_read, fs::perms::none);  // not the scratch folder's 0700
}

TEST_F(ExtractTest, PasswordsAreAskedUntilRightOrGivenUpAfterThreeRefusals) {
  struct Case {
    std::optional<std::string> answer;
    std::size_t prompts;
    bool succeeds;
  };
  // The double repeats its answer, so the wrong password is refused three times and the archive is
  // then given up, while the right one needs a single prompt.
  const std::vector<Case> cases = {{"s3cret", 1, true}, {"wrong", 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.value_or("(none)"));
    // Removes what the previous case unpacked; an a.txt left there would meet the new one as a
    // conflict.
    fs::remove_all(work);
    const FileURL input = archive("locked.zip", {"a.txt"}, "s3cret");
    testing::TestContext local;
    local.panels->passwordAnswer = c.answer;
    const ExtractExecutor executor("archive.extractHere", ExtractExecutor::Mode::here);
    const ActionOutcome outcome = executor.execute(extractRequest({input}), local.context(), {});
    const auto asked = local.panels->asked();
    ASSERT_EQ(asked.size(), c.prompts);
    EXPECT_NE(asked.front().find("archive.password.message"), std::string::npos) << asked.front();
    // The first prompt asks plainly; a repeated one also says that the last password was wrong.
    if (c.prompts > 1) {
      EXPECT_NE(asked.back().find("archive.password.wrong"), std::string::npos) << asked.back();
    }
    if (c.succeeds) {
      EXPECT_EQ(read(work / "a.txt"), "new a");
      EXPECT_TRUE(outcome.feedback->asSuccess());
    } else {
      // Too many refusals fail this archive only, so execute returns an outcome with the failure
      // in it. A dismissed prompt throws instead and ends the whole run. With no other archive in
      // the request, the failure's reason becomes the error notice.
      EXPECT_EQ(tree(work), std::vector<std::string>{"locked.zip"});
      ASSERT_EQ(outcome.result.failures.size(), 1u);
      EXPECT_EQ(outcome.result.failures[0].reason,
                L10n::format("error.archive %@ %@", "locked.zip", L10n::string("archive.password.tooMany")));
      ASSERT_TRUE(outcome.feedback->asError());
      EXPECT_EQ(outcome.feedback->asError()->message, outcome.result.failures[0].reason);
    }
  }
}

TEST_F(ExtractTest, CancellingThePasswordEndsTheRunAndKeepsWhatWasPlaced) {
  // The request lists these in reverse, but they are taken in name order: a-open.zip is placed,
  // b-locked.zip asks for a password and ends the run, and c-open.zip is never unpacked, so c.txt
  // must be absent from the tree.
  const FileURL first = archive("a-open.zip", {"a.txt"});
  const FileURL second = archive("b-locked.zip", {"b.txt"}, "s3cret");
  const FileURL third = archive("c-open.zip", {"c.txt"});
  const ExtractExecutor executor("archive.extractHere", ExtractExecutor::Mode::here);
  const auto error =
      testing::errorOf([&] { executor.execute(extractRequest({third, second, first}), doubles.context(), {}); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCase(), ExecutionError::Case::cancelled);
  EXPECT_EQ(tree(work), (std::vector<std::string>{"a-open.zip", "a.txt", "b-locked.zip", "c-open.zip"}));
  // The locked archive is already counted as 2 of 3 although it was not unpacked, so the report
  // comes before the password question is settled. The third archive never gets a report.
  EXPECT_EQ(doubles.progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 3}, {2, 3}}));
}

TEST_F(ExtractTest, ConflictsCountWhatFollowsAndNeverReplaceAnArchiveOfTheRequest) {
  const FileURL first = archive("one.zip", {"a.txt", "b.txt", "c.txt"});
  const FileURL second = archive("two.zip", {"a.txt", "b.txt", "c.txt"});
  write(src / "Inner" / "one.zip", "an entry named like its archive");
  const FileURL self = archive("three.zip", {"Inner"});
  write(work / "a.txt", "old a");
  // The true carries the answer over to later conflicts. The a.txt already on disk brings the one
  // question, and the three files of two.zip then replace those of one.zip without asking.
  doubles.conflicts = std::make_shared<testing::ScriptedConflictPrompt>(
      std::vector<ConflictAnswer>{{ConflictDecision::replace, true}});
  const ExtractExecutor here("archive.extractHere", ExtractExecutor::Mode::here);
  const ActionOutcome outcome = here.execute(extractRequest({first, second}), doubles.context(), {});
  EXPECT_EQ(doubles.conflicts->asked, std::vector<std::string>{"a.txt 3"});
  EXPECT_EQ(read(work / "a.txt"), "new a");
  EXPECT_EQ(outcome.result.succeeded.size(), 2u);
  // Each archive counts what it placed, 3 + 3, although the second replaced the files of the first
  // and only three remain on disk.
  EXPECT_EQ(outcome.result.outputURLs.size(), 6u);

  // An archive holding a file of its own name under "replace": both stay.
  fs::remove_all(src / "Inner");
  write(src / "three.zip", "not the archive");
  // Going by name, holder.zip is unpacked before three.zip. Letting its entry replace three.zip
  // would destroy an archive of the same request that is still to be read, so even under the
  // replace policy the entry goes to three 2.zip.
  const FileURL holder = archive("holder.zip", {"three.zip"});
  here.execute(extractRequest({holder, self}), doubles.context(ConflictPolicy::replace), {});
  EXPECT_EQ(read(work / "three 2.zip"), "not the archive");
  // The first entry is still the folder Inner, which shows that three.zip kept its own contents.
  EXPECT_EQ(ArchiveService::list(self).entries.front().path, "Inner");
}

TEST_F(ExtractTest, AFailedArchiveDoesNotStopTheBatch) {
  // broken.zip comes before good.zip by name, so the good archive is unpacked only if the run goes
  // on after the failure.
  write(work / "broken.zip", "not an archive at all");
  const FileURL good = archive("good.zip", {"a.txt"});
  const ExtractExecutor executor("archive.extractToFolder", ExtractExecutor::Mode::sameFolder);
  const ActionOutcome outcome =
      executor.execute(extractRequest({good, url(work / "broken.zip")}), doubles.context(), {});
  EXPECT_EQ(outcome.result.succeeded, std::vector<FileURL>{good});
  ASSERT_EQ(outcome.result.failures.size(), 1u);
  EXPECT_EQ(outcome.result.failures[0].url, url(work / "broken.zip"));
  // The archive and the cause, in the user's words: no program, no raw message.
  EXPECT_EQ(outcome.result.failures[0].reason, "error.archive %@ %@(broken.zip, archive.error.unreadable)");
  ASSERT_TRUE(outcome.feedback->asPartial());
  EXPECT_EQ(outcome.feedback->asPartial()->failed, 1);
  // No folder named broken may appear: a failed archive leaves neither its target folder nor a
  // scratch folder.
  EXPECT_EQ(tree(work), (std::vector<std::string>{"broken.zip", "good.zip", "good/", "good/a.txt"}));
  // Only the folder that was made is revealed, and once for the whole batch.
  EXPECT_EQ(doubles.workspace->calls(), std::vector<std::string>{"reveal " + (work / "good").string()});
}

// An archive on a read-only drive is not unpacked beside itself, and the
// failure says so by the drive's name and the archive's, never by the
// hidden scratch folder that could not be made.
TEST_F(ExtractTest, AReadOnlyDriveIsNamedWithTheArchive) {
  testing::ScratchDrive drive;
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  const FileURL made = archive("good.zip", {"a.txt"});
  // The archive has to be copied before the drive is made read-only, as nothing can be written to
  // it afterwards.
  fs::copy_file(made.path(), drive / "good.zip");
  ASSERT_TRUE(drive.makeReadOnly()) << drive.reason();
  const ExtractExecutor executor("archive.extractToFolder", ExtractExecutor::Mode::sameFolder);
  const ActionOutcome outcome = executor.execute(extractRequest({url(drive / "good.zip")}), doubles.context(), {});
  const std::string reason = "file.problem.readOnlyDrive %@ %@(" + drive.path().filename().string() + ", good.zip)";
  EXPECT_EQ(outcome.result.failures, (std::vector<ActionFailure>{{url(drive / "good.zip"), reason}}));
  // When nothing succeeded and there is one failure, the notice repeats that failure's reason word
  // for word.
  EXPECT_EQ(outcome.feedback, ActionFeedback::error(reason));
}

// An archive whose contents do not fit on its drive fails in words that name
// the drive and the archive, with the room the contents need where the
// archive tells it (a zip lists every member's size) and none where it
// does not (a compressed tar tells its members one by one): never what the
// members read so far happened to need.
TEST_F(ExtractTest, ADriveWithoutRoomForTheContentsIsNamedWithTheArchive) {
  // Each file is 1 MiB of zero bytes. Zeros pack down to very little, so the archive itself fits
  // easily and only its unpacked contents are too large for the drive.
  write(src / "one.bin", std::string(1 << 20, '\0'));
  write(src / "two.bin", std::string(1 << 20, '\0'));
  struct Case {
    const char* name;
    ArchiveFormat format;
    bool sizeKnown;
  };
  for (const Case& c : {Case{"big.zip", ArchiveFormat::zip, true}, Case{"big.tar.gz", ArchiveFormat::tarGz, false}}) {
    SCOPED_TRACE(c.name);
    testing::ScratchDrive drive("4m");
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    // The service is called directly because the fixture's helper makes only zips, and only in the
    // work folder.
    ArchiveService::create(ArchiveCreationOptions::make(c.format, 5), {url(src / "one.bin"), url(src / "two.bin")},
                           url(drive / c.name), std::nullopt);
    // Room for one member and a half, with the margin of 1 MiB kept free.
    write(drive / "ballast", std::string(*availableSpace(drive.path()) - (5u << 19), 'b'));
    const ExtractExecutor executor("archive.extractToFolder", ExtractExecutor::Mode::sameFolder);
    const ActionOutcome outcome = executor.execute(extractRequest({url(drive / c.name)}), doubles.context(), {});

    // Measured after the run and compared with the figure in the message, so space still held by
    // partly unpacked members would make the two differ.
    const auto free = static_cast<std::int64_t>(*availableSpace(drive.path()));
    const std::string driveName = drive.path().filename().string();
    // Both members and the margin.
    const NeedAndRoomText figures = formatNeedAndRoom(3 << 20, free);
    const std::string reason =
        c.sizeKnown ? "file.problem.noRoom %@ %@ %@ %@(" + driveName + ", " + c.name + ", " + figures.needed + ", " +
                          figures.available + ")"
                    : "file.problem.noRoomLeft %@ %@ %@(" + driveName + ", " + c.name + ", " + formatByteCount(free) + ")";
    ASSERT_EQ(outcome.result.failures.size(), 1u);
    EXPECT_EQ(outcome.result.failures[0].url, url(drive / c.name));
    EXPECT_EQ(outcome.result.failures[0].reason, reason);
    EXPECT_EQ(outcome.feedback, ActionFeedback::error(reason));
    EXPECT_EQ(testing::namesIn(drive.path()), (std::set<std::string>{c.name, "ballast"}));
  }
}

TEST_F(ExtractTest, MembersLeftOutAsUnsafeAreWarningsAndMakeTheNoticePartial) {
  // One good member, one that climbs out and one named pipe, written by the
  // tar program (which keeps "../" when told to).
  write(src / "up.txt", "up");
  ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0600), 0);
  const fs::path evil = work / "evil.tar";
  const std::string command = "tar -cf '" + evil.string() + "' -C '" + src.string() +
                              "' -P --transform 's,^up.txt$,../up.txt,' a.txt up.txt pipe 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const FileURL good = archive("good.zip", {"b.txt"});
  const ExtractExecutor executor("archive.extractHere", ExtractExecutor::Mode::here);
  const ActionOutcome outcome = executor.execute(extractRequest({url(evil), good}), doubles.context(), {});

  // Leaving members out does not fail an archive: evil.tar still counts as succeeded because a.txt
  // was placed.
  EXPECT_EQ(outcome.result.succeeded, (std::vector<FileURL>{url(evil), good}));
  EXPECT_TRUE(outcome.result.failures.empty());
  EXPECT_EQ(outcome.result.warnings, (std::vector<std::string>{
                                         "archive.unsafeEntry %@ %@(../up.txt, Path contains '..')",
                                         "archive.unsafeEntry %@ %@(pipe, Is a named pipe)",
                                     }));
  // Two archives succeeded and none failed; the 2 in the note counts the members left out, the
  // climbing path and the pipe.
  EXPECT_EQ(outcome.feedback,
            ActionFeedback::partial("feedback.extracted", 2, 0, std::string("archive.unsafeSkipped %lld(2)")));
  EXPECT_EQ(tree(work), (std::vector<std::string>{"a.txt", "b.txt", "evil.tar", "good.zip"}));
  // Seen from the work folder, ../up.txt is this path, so its absence shows that the member did
  // not climb out.
  EXPECT_FALSE(fs::exists(dir / "up.txt"));
}

// The companion is offered only where it is installed: a question about an
// application the user cannot have would hold the result for nothing.
TEST_F(ExtractTest, FailedArchivesAreOfferedToTheCompanionOnlyWhereItIsInstalled) {
  write(work / "broken.zip", "not an archive at all");
  const auto request = extractRequest({url(work / "broken.zip")});
  struct Case {
    const char* label;
    bool withRegistry;
    bool installed;
    bool accepted;
    std::size_t asked;
    bool handedOff;
  };
  // The first two rows would accept an offer, so a question asked without a registry or without
  // the installed application would show in the counts. Each of them lacks just one of the two
  // conditions.
  const Case cases[] = {
      {"no registry", false, true, true, 0, false},
      {"not installed", true, false, true, 0, false},
      {"installed, declined", true, true, false, 1, false},
      {"installed, accepted", true, true, true, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto locator = std::make_shared<FakeCompanion>(c.installed);
    // Left empty, this builds the executor without any companion to offer.
    std::optional<CompanionAppRegistry> registry;
    if (c.withRegistry) registry.emplace(locator);
    testing::TestContext local;
    local.panels->confirmAnswer = c.accepted;
    const ExtractExecutor executor("archive.extractHere", ExtractExecutor::Mode::here, registry);
    const ActionOutcome outcome = executor.execute(request, local.context(), {});
    // The failure stays in the result even when the companion takes the archive over; only the
    // notice changes, from the error to the hand-off.
    ASSERT_EQ(outcome.result.failures.size(), 1u);
    EXPECT_EQ(local.panels->asked().size(), c.asked);
    if (c.handedOff) {
      EXPECT_EQ(outcome.feedback, ActionFeedback::success("companion.bundlet.handedOff", 1));
      EXPECT_EQ(locator->opened.size(), 1u);
    } else {
      EXPECT_EQ(outcome.feedback, ActionFeedback::error(outcome.result.failures[0].reason));
      EXPECT_TRUE(locator->opened.empty());
    }
  }
}

// A zip whose member fails its CRC is no success: the archive fails naming
// the member, nothing of it is placed, and a sound archive beside it still
// unpacks.
TEST_F(ExtractTest, AnArchiveWithADamagedMemberFailsAndPlacesNothing) {
  write(src / "damaged.txt", "these bytes get damaged on the way");
  const auto stored = [&](const std::string& name, const std::vector<std::string>& items) {
    std::vector<FileURL> urls;
    for (const auto& item : items) urls.push_back(url(src / item));
    const FileURL result = url(work / name);
    // Stored (level 0), so the flipped byte lands in the member's data.
    ArchiveService::create(ArchiveCreationOptions::make(ArchiveFormat::zip, 0), urls, result, std::nullopt);
    return result;
  };
  const FileURL bad = stored("bad.zip", {"a.txt", "damaged.txt"});
  std::string bytes = read(work / "bad.zip");
  const std::size_t at = bytes.find("bytes get damaged");
  ASSERT_NE(at, std::string::npos);
  // Changing one letter keeps the length and all offsets in the zip valid, so the archive still
  // lists normally and only the CRC of damaged.txt disagrees.
  bytes[at] = 'B';
  write(work / "bad.zip", bytes);
  const FileURL good = stored("good.zip", {"b.txt"});

  struct Case {
    const char* label;
    ExtractExecutor::Mode mode;
    std::vector<std::string> tree;
  };
  // a.txt in bad.zip is sound, yet it appears in neither tree: one damaged member keeps the whole
  // archive from being placed.
  const Case cases[] = {
      {"here", ExtractExecutor::Mode::here, {"b.txt", "bad.zip", "good.zip"}},
      {"same folder", ExtractExecutor::Mode::sameFolder, {"bad.zip", "good.zip", "good/", "good/b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ExtractExecutor executor("archive.extractHere", c.mode);
    const ActionOutcome outcome = executor.execute(extractRequest({bad, good}), doubles.context(), {});
    EXPECT_EQ(outcome.result.succeeded, std::vector<FileURL>{good});
    ASSERT_EQ(outcome.result.failures.size(), 1u);
    EXPECT_EQ(outcome.result.failures[0].url, bad);
    EXPECT_EQ(outcome.result.failures[0].reason, "error.archive %@ %@(bad.zip, archive.error.damaged %@(damaged.txt))");
    // One archive succeeded and one failed. No note is attached, as no member was left out of an
    // archive that succeeded.
    EXPECT_EQ(outcome.feedback, ActionFeedback::partial("feedback.extracted", 1, 1, std::nullopt));
    EXPECT_EQ(tree(work), c.tree);
    // Puts the work folder back for the next case. Each mode places only one of these two, and
    // removing a path that does not exist does nothing.
    fs::remove(work / "b.txt");
    fs::remove_all(work / "good");
  }
}

// A tar.gz whose stream fails its check (here a flipped byte in a stored
// member's data: the tar inside reads well) is no success either: the
// archive fails as damaged and nothing of it is placed.
TEST_F(ExtractTest, ACompressedTarWhoseStreamFailsItsCheckFailsAndPlacesNothing) {
  write(src / "damaged.txt", "these bytes get damaged on the way");
  const fs::path archive = work / "bad.tar.gz";
  // At level 0 gzip stores the data without compressing it, so the text can be found in the file
  // and one byte changed. The tar entries still read well, but the checksum at the end of the
  // stream no longer matches.
  const std::string command = "bsdtar -czf '" + archive.string() + "' --options gzip:compression-level=0 -C '" +
                              src.string() + "' a.txt damaged.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string bytes = read(archive);
  const std::size_t at = bytes.find("bytes get damaged");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'B';
  write(archive, bytes);

  for (const ExtractExecutor::Mode mode : {ExtractExecutor::Mode::here, ExtractExecutor::Mode::sameFolder}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const ExtractExecutor executor("archive.extractHere", mode);
    const ActionOutcome outcome = executor.execute(extractRequest({url(archive)}), doubles.context(), {});
    EXPECT_TRUE(outcome.result.succeeded.empty());
    ASSERT_EQ(outcome.result.failures.size(), 1u);
    // The gzip checksum covers the stream as a whole, so the message names the archive alone,
    // where a zip's own CRC for each member lets the damaged file be named.
    EXPECT_EQ(outcome.result.failures[0].reason, "error.archive %@ %@(bad.tar.gz, archive.error.damagedArchive)");
    EXPECT_EQ(outcome.feedback, ActionFeedback::error(outcome.result.failures[0].reason));
    // The mismatch shows only at the end of the stream, after both members have been read, so
    // nothing may be placed before the whole stream has been checked. This also leaves the folder
    // ready for the second mode without cleaning.
    EXPECT_EQ(tree(work), std::vector<std::string>{"bad.tar.gz"});
  }
}

TEST_F(ExtractTest, NoInputOrAStoppedRequestTouchesNothing) {
  const ExtractExecutor executor("archive.extractHere", ExtractExecutor::Mode::here);
  EXPECT_EQ(testing::errorOf([&] { executor.execute(extractRequest({}), doubles.context(), {}); })->errorCase(),
            ExecutionError::Case::noInput);
  const FileURL input = archive("pair.zip", {"a.txt", "b.txt"});
  std::stop_source source;
  source.request_stop();
  // A stop through the token throws CancellationError, a different type from the ExecutionError
  // with the cancelled case that a dismissed password prompt gives.
  EXPECT_THROW(executor.execute(extractRequest({input}), doubles.context(), source.get_token()), CancellationError);
  // The work folder holds just the archive, so the stopped run left neither contents nor a scratch
  // folder.
  EXPECT_EQ(tree(work), std::vector<std::string>{"pair.zip"});
}

}  // namespace
}  // namespace palvex
