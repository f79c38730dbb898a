// The archive-options model: what may be submitted, the answer, the notes
// and installing 7-Zip from the window.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "palvex/windows/archiveoptions/ArchiveOptionsModel.hpp"

namespace palvex {
namespace {

using Model = ArchiveOptionsModel;
// The model stores this value and hands it back without opening it, so the tests need no program
// at that path.
const FileURL sevenZip = FileURL::path("/opt/tools/7zz");

// Covers the values a fresh model starts with, and the lookups from raw numbers to levels and
// presets.
TEST(ArchiveOptionsModelTest, StartsFromTheSameDefaultsAndOffersSevenZipOnlyWhenKnown) {
  const auto bare = Model::make(ArchiveOptionsMode::encrypted, std::nullopt);
  EXPECT_EQ(bare->format(), ArchiveFormat::zip);
  EXPECT_EQ(bare->level(), Model::Level::normal);
  EXPECT_EQ(bare->volumePreset(), Model::VolumePreset::mb100);
  EXPECT_TRUE(bare->password().empty());
  EXPECT_FALSE(bare->isPasswordVisible());
  EXPECT_EQ(bare->installState(), Model::InstallState::idle);
  EXPECT_EQ(bare->formats(), std::vector<ArchiveFormat>{ArchiveFormat::zip});
  EXPECT_EQ(Model::make(ArchiveOptionsMode::volumes, sevenZip)->formats(),
            (std::vector<ArchiveFormat>{ArchiveFormat::zip, ArchiveFormat::sevenZip}));
  EXPECT_EQ(Model::level(5), Model::Level::normal);
  // Raw values must match exactly: 3 lies between fast (1) and normal (5) and is not rounded to
  // either, just as 1000 below does not become gb1, which is 1024.
  EXPECT_EQ(Model::level(3), std::nullopt);
  // Zero is a listed raw value, so it finds the custom preset and does not mean that nothing was
  // found.
  EXPECT_EQ(Model::volumePreset(0), Model::VolumePreset::custom);
  EXPECT_EQ(Model::volumePreset(1000), std::nullopt);
}

// Each text goes through a model and not straight to customVolumeBytes(), so the row also proves
// that volumeSize(), canSubmit() and choice() agree on it.
TEST(ArchiveOptionsModelTest, CustomSizesInMebibytes) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> bytes;
  };
  // Accepted texts are multiplied by 1048576, so 250 gives 262144000. Blanks around the number and
  // a leading plus are accepted, and leading zeros still read as decimal: 007 gives 7 times
  // 1048576, or 7340032. A blank between digits, a unit or a fraction is refused.
  const std::vector<Case> cases = {
      {"250", 262144000},
      {" 64 ", 67108864},
      {"+8", 8388608},
      {"1", 1048576},
      {"007", 7340032},
      {"8796093022207", 9223372036853727232},  // the largest size that fits
      {"8796093022208", std::nullopt},         // one more overflows: refused, not wrapped
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"12 MB", std::nullopt},
      {"1 000", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto model = Model::make(ArchiveOptionsMode::volumes, std::nullopt);
    model->setVolumePreset(Model::VolumePreset::custom);
    model->setCustomMegabytes(c.text);
    EXPECT_EQ(model->volumeSize(), c.bytes);
    EXPECT_EQ(model->canSubmit(), c.bytes.has_value());
    // choice() may be read only while canSubmit() holds, so the refused texts skip it.
    if (c.bytes) {
      EXPECT_EQ(model->choice().options.volumeSize, c.bytes);
    }
  }
}

// Each row edits a fresh model through its setters, then compares whether it can be submitted and,
// if so, the whole answer.
TEST(ArchiveOptionsModelTest, SubmittingAndTheAnswer) {
  struct Case {
    std::string name;
    ArchiveOptionsMode mode;
    bool knowsSevenZip;
    // Runs on the new model after construction; an empty function therefore tests the defaults.
    std::function<void(Model&)> edit;
    bool canSubmit;
    // Rows that must be refused leave this unset, which also keeps the loop from reading choice()
    // on an incomplete model.
    std::optional<ArchiveCreationOptions> options;  // when it can
  };
  const auto encrypted = ArchiveOptionsMode::encrypted;
  const auto volumes = ArchiveOptionsMode::volumes;
  const std::vector<Case> cases = {
      {"empty password", encrypted, false, [](Model&) {}, false, {}},
      {"mismatch",
       encrypted,
       false,
       [](Model& m) {
         // The two differ only in the case of the last letter, because the comparison is exact.
         m.setPassword("secret");
         m.setConfirmation("secreT");
       },
       false,
       {}},
      {"matching", encrypted, false,
       [](Model& m) {
         m.setPassword("secret");
         m.setConfirmation("secret");
         m.setLevel(Model::Level::best);
       },
       true, ArchiveCreationOptions{ArchiveFormat::zip, 9, "secret", std::nullopt}},
      {"a space is a password", encrypted, false,
       [](Model& m) {
         m.setPassword(" ");
         m.setConfirmation(" ");
       },
       true, ArchiveCreationOptions{ArchiveFormat::zip, 5, " ", std::nullopt}},
      {"volumes ignore the password", volumes, false,
       [](Model& m) {
         // The confirmation stays empty, so the passwords do not match; in volumes mode that
         // neither blocks the answer nor reaches it. The size is the default preset, 100 times
         // 1048576, or 104857600.
         m.setPassword("secret");
         m.setLevel(Model::Level::store);
       },
       true, ArchiveCreationOptions{ArchiveFormat::zip, 0, std::nullopt, 104857600}},
      {"a preset ignores a bad custom text", volumes, false,
       [](Model& m) {
         // The text is kept in its field but is not parsed while a fixed preset is chosen, so gb2
         // still gives 2147483648.
         m.setCustomMegabytes("x");
         m.setVolumePreset(Model::VolumePreset::gb2);
       },
       true, ArchiveCreationOptions{ArchiveFormat::zip, 5, std::nullopt, 2147483648}},
      {"7z without 7-Zip", volumes, false, [](Model& m) { m.setFormat(ArchiveFormat::sevenZip); }, false, {}},
      {"7z with 7-Zip", encrypted, true,
       [](Model& m) {
         m.setFormat(ArchiveFormat::sevenZip);
         m.setPassword("p");
         m.setConfirmation("p");
         m.setLevel(Model::Level::fast);
       },
       true, ArchiveCreationOptions{ArchiveFormat::sevenZip, 1, "p", std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The explicit std::optional is needed because a FileURL and std::nullopt have no common type
    // for the conditional.
    const auto model = Model::make(c.mode, c.knowsSevenZip ? std::optional(sevenZip) : std::nullopt);
    c.edit(*model);
    EXPECT_EQ(model->canSubmit(), c.canSubmit);
    if (c.options) {
      EXPECT_EQ(model->choice().options, *c.options);
      // The program travels beside the options, so it is compared separately.
      EXPECT_EQ(model->choice().sevenZip, c.knowsSevenZip ? std::optional(sevenZip) : std::nullopt);
    }
  }
}

TEST(ArchiveOptionsModelTest, NotesFollowTheModeTheFormatAndWhetherSevenZipIsKnown) {
  struct Case {
    ArchiveOptionsMode mode;
    bool knowsSevenZip;
    ArchiveFormat format;
    std::string note;
  };
  // Without 7-Zip only ZIP rows are listed, since formats() offers nothing else then; noteKey()
  // ignores the format in that case.
  const std::vector<Case> cases = {
      {ArchiveOptionsMode::encrypted, true, ArchiveFormat::zip, "archive.options.aes"},
      {ArchiveOptionsMode::encrypted, true, ArchiveFormat::sevenZip, "archive.options.aes7z"},
      {ArchiveOptionsMode::volumes, true, ArchiveFormat::zip, "archive.volumes.noteZip"},
      {ArchiveOptionsMode::volumes, true, ArchiveFormat::sevenZip, "archive.volumes.note7z"},
      {ArchiveOptionsMode::encrypted, false, ArchiveFormat::zip, "archive.options.legacy"},
      {ArchiveOptionsMode::volumes, false, ArchiveFormat::zip, "archive.volumes.legacy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const auto model = Model::make(c.mode, c.knowsSevenZip ? std::optional(sevenZip) : std::nullopt);
    model->setFormat(c.format);
    EXPECT_EQ(model->noteKey(), c.note);
  }
}

TEST(ArchiveOptionsModelTest, ChangesNotifyOnlyWhenAValueChanges) {
  const auto model = Model::make(ArchiveOptionsMode::encrypted, std::nullopt);
  int changes = 0;
  // Set after construction, so the counter sees the setters alone.
  model->setOnChange([&] { ++changes; });
  model->setFormat(ArchiveFormat::zip);
  model->setLevel(Model::Level::normal);
  model->setPassword("");
  model->setVolumePreset(Model::VolumePreset::mb100);
  // The four writes above repeat the defaults, so none of them counts.
  EXPECT_EQ(changes, 0);
  model->setPassword("a");
  model->setPassword("a");
  model->setPasswordVisible(true);
  // The first password and the visibility count; the repeated password does not.
  EXPECT_EQ(changes, 2);
}

TEST(ArchiveOptionsModelTest, InstallingSevenZipFromTheWindow) {
  const auto model = Model::make(ArchiveOptionsMode::encrypted, std::nullopt);
  std::vector<ArchiveToolHook::InstallAnswer> started;
  // Keeps the answers instead of calling them, so the test decides when an install ends and can
  // look at the state in between.
  const auto hook = [&](ArchiveToolHook::InstallAnswer answer) { started.push_back(std::move(answer)); };

  model->installSevenZip({});  // no hook: nothing happens
  EXPECT_EQ(model->installState(), Model::InstallState::idle);

  model->installSevenZip(hook);
  model->installSevenZip(hook);  // a press while installing starts nothing
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(model->installState(), Model::InstallState::installing);
  started[0](std::nullopt);
  EXPECT_EQ(model->installState(), Model::InstallState::failed);
  // A failure leaves the program unknown, so the note stays the one for the system tools.
  EXPECT_EQ(model->noteKey(), "archive.options.legacy");

  model->installSevenZip(hook);  // a second try after a failure
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(model->installState(), Model::InstallState::installing);
  started[1](sevenZip);
  EXPECT_EQ(model->installState(), Model::InstallState::idle);
  EXPECT_EQ(model->noteKey(), "archive.options.aes");
  // A finished install makes 7z available but leaves the chosen format alone.
  EXPECT_EQ(model->format(), ArchiveFormat::zip);
  EXPECT_EQ(model->formats().size(), 2u);
  model->setPassword("p");
  model->setConfirmation("p");
  EXPECT_EQ(model->choice().sevenZip, sevenZip);

  // A result that arrives after the window has gone reaches nobody.
  auto late = Model::make(ArchiveOptionsMode::volumes, std::nullopt);
  late->installSevenZip(hook);
  // This was the sole owner, so the model is destroyed while its answer is still waiting in the
  // list. The call below then finds the weak reference expired.
  late.reset();
  started.back()(sevenZip);
}

}  // namespace
}  // namespace palvex
