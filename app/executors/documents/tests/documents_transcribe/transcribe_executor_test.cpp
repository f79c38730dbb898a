// Transcription runs on real recordings in a temporary folder with a fake
// "whisper-cli" that checks its arguments and the speech WAV it is given,
// prints progress lines and writes the transcript, subtitles and JSON the
// real program writes. Also: whisper's argument list, progress lines, its
// JSON, Simplified script and the language test.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/executors/documents/TranscribeExecutor.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/Text.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;

namespace palvex {
namespace {

using testing::readFile;
using testing::writeFile;

// WAV fields are little-endian, so the low byte goes out first whatever the host's own order:
// 22050 is 0x5622 and is written as 0x22, 0x56.
void put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>(value >> 8));
}

// The low half goes first, which together with put16 gives four little-endian bytes.
void put32(std::string& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xffff));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

// A fifth of a second of a tone, 16-bit stereo at 22050 samples a second, so
// the speech WAV whisper gets must have been converted.
std::string toneWAV() {
  constexpr std::uint32_t rate = 22050;
  std::string data;
  // 22050 / 5 gives 4410 frames. Each frame is two 2-byte samples, so the data comes to 17640
  // bytes.
  for (std::uint32_t i = 0; i < rate / 5; ++i) {
    // The sine is negative half the time, and converting a negative double straight to an unsigned
    // type is undefined. Going through int16_t first keeps the two's complement bits, so -1
    // becomes 0xFFFF.
    const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(6000 * std::sin(0.1 * i)));
    // The same sample goes out twice, once for the left channel and once for the right.
    put16(data, sample);
    put16(data, sample);
  }
  std::string file = "RIFF";
  // The RIFF size counts all that follows this field: 4 bytes of "WAVE", 24 of the format chunk, 8
  // of the data chunk's header, then the samples. Here that is 36 + 17640 = 17676.
  put32(file, 36 + static_cast<std::uint32_t>(data.size()));
  file += "WAVEfmt ";
  put32(file, 16);
  // Format 1 is plain integer PCM, for which the format chunk is the 16 bytes announced just
  // above.
  put16(file, 1);
  put16(file, 2);
  put32(file, rate);
  // Bytes per second: 22050 frames of 4 bytes each, 88200. The next field is the size of one frame
  // and has to agree with it.
  put32(file, rate * 4);
  put16(file, 4);
  put16(file, 16);
  file += "data";
  put32(file, static_cast<std::uint32_t>(data.size()));
  return file + data;
}

// The fake recogniser. What it writes for the input at position <i> comes
// from the file "behaviour-<i>" beside it ("speech" when there is none):
// speech, chinese, silence, fail, notxt, nosrt, hang. Each call appends its
// arguments, one per line, to "calls".
constexpr const char* kFakeWhisper = R"SH(#!/bin/sh
dir=$(dirname "$0")
for a in "$@"; do echo "$a"; done >> "$dir/calls"
echo "--" >> "$dir/calls"
fail() { echo "fake whisper: $1" >&2; exit 64; }
[ $# -eq 15 ] || fail "argument count $#"
[ "$1" = --model ] && [ -e "$2" ] || fail "model"
[ "$3" = --file ] || fail "file"
[ "$5 $6 $7 $8" = "--output-txt --output-srt --output-json --output-file" ] || fail "outputs"
[ "${10} ${11} ${12} ${13} ${14}" = "--language auto --print-progress --no-prints --threads" ] || fail "options"
[ "${15}" -ge 2 ] || fail "threads"
wav="$4"; stem="$9"
[ "$(head -c 4 "$wav")" = RIFF ] || fail "not a WAV"
[ $(od -An -tu2 -j22 -N2 "$wav") -eq 1 ] || fail "channels"
[ $(od -An -tu4 -j24 -N4 "$wav") -eq 16000 ] || fail "rate"
[ $(od -An -tu2 -j34 -N2 "$wav") -eq 16 ] || fail "bits"
[ "$(pwd)" = "$(dirname "$wav")" ] || fail "working folder"
i=$(basename "$wav" .wav)
behaviour=speech
[ -f "$dir/behaviour-$i" ] && behaviour=$(cat "$dir/behaviour-$i")
[ "$behaviour" = notxt ] && exit 0
echo "whisper_print_progress_callback: progress =  42%" >&2
echo "whisper_print_progress_callback: progress = 100%"
srt() { printf '1\n00:00:00,000 --> 00:00:01,000\n%s\n\n' "$1" > "$stem.srt"; }
case $behaviour in
  speech) printf ' Hello there.\n' > "$stem.txt"; srt "Hello there."
          printf '{"result":{"language":"en"},"transcription":[]}' > "$stem.json" ;;
  chinese) printf '\346\274\242\350\252\236\345\276\210\351\233\243\n' > "$stem.txt"
           srt "$(printf '\346\274\242\350\252\236')"
           printf '{"result":{"language":"zh"}}' > "$stem.json" ;;
  silence) printf '  \n\n' > "$stem.txt"; srt "" ;;
  fail) echo "error: failed to process audio" >&2; exit 3 ;;
  nosrt) printf 'Only text.\n' > "$stem.txt" ;;
  hang) exec sleep 600 ;;
esac
)SH";

// The paths stay in the caller's order, so when results come back in another order it is the
// executor that sorted them.
ActionRequest transcribeRequest(const std::vector<fs::path>& paths) {
  std::vector<FileURL> urls;
  for (const auto& path : paths) urls.push_back(FileURL::path(path.string()));
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = "media.transcribe";
  request.context = PalvexContext::files(std::move(urls), FileKind::generic, SelectionMode::multiple);
  return request;
}

// Keeps the order and drops the folder, so a comparison checks names and sequence but not where a
// file lies.
std::vector<std::string> namesOf(const std::vector<FileURL>& urls) {
  std::vector<std::string> names;
  for (const auto& url : urls) names.push_back(url.lastPathComponent());
  return names;
}

// Recordings and their outputs live in one temporary folder, while the fake tool, the models and
// the scratch folder live in another. A listing of the first therefore shows exactly the inputs
// and what was written beside them. A test makes inputs with record, chooses the fake's conduct
// with behave, starts the executor with run and reads the fake's log back with calls.
class TranscribeTest : public ::testing::Test {
 protected:
  // One test calls this again by hand to undo what its previous case changed, so each step must be
  // repeatable. Files are written anew and the whisper record is replaced whole, which also drops
  // any missing payloads set on it. Files named "calls" or "behaviour-<i>" are left as they are.
  void SetUp() override {
    fs::create_directories(tools / "whisper");
    fs::create_directories(temporary);
    writeFile(tools / "whisper" / "whisper-cli", kFakeWhisper);
    // The script needs its execute bit, or the executor cannot start it.
    fs::permissions(tools / "whisper" / "whisper-cli", fs::perms::owner_all);
    writeFile(builtInModel, "base weights");
    fs::create_directories(models);
    executor.modelURL = [this] { return FileURL::path(builtInModel.string()); };
    executor.modelsFolder = FileURL::path(models.string(), true);
    // Fixed here so that the expected transcripts do not depend on the language of the machine
    // running the tests.
    executor.prefersSimplifiedChinese = [] { return false; };
    InstalledTool whisper;
    whisper.path = (tools / "whisper" / "whisper-cli").string();
    installed.tools[ExternalToolID::whisper] = whisper;
  }

  // The contents are the WAV tone whatever the extension, so "a.mp3" or "memo.txt" is a readable
  // recording too. The name matters only for the outputs derived from it.
  fs::path record(const std::string& name) {
    writeFile(dir / name, toneWAV());
    return dir / name;
  }
  // The position is the one after the executor's sorting, not the place in the list given to run:
  // for {c, b, a}, position 0 is a. The file stays in force for later runs until it is overwritten
  // or removed.
  void behave(int position, const std::string& behaviour) {
    writeFile(tools / "whisper" / ("behaviour-" + std::to_string(position)), behaviour);
  }
  // The installed tools are copied in at each call, so a test must change them before it asks for
  // a context.
  ExecutionContext context(ConflictPolicy policy = ConflictPolicy::ask) {
    ExecutionContext result = doubles.context(policy);
    result.tools = installed;
    return result;
  }
  // The default stop token has no source behind it, so such a run can never be stopped through it.
  ActionOutcome run(const std::vector<fs::path>& inputs, ConflictPolicy policy = ConflictPolicy::ask,
                    std::stop_token stop = {}) {
    return executor.execute(transcribeRequest(inputs), context(policy), stop);
  }
  // The argument lists whisper was started with.
  std::vector<std::vector<std::string>> calls() const {
    // Starts with one empty list for the first argument to go into. Each "--" line closes a list
    // and opens another, so one logged call leaves its arguments plus an empty list, which is
    // removed at the end.
    std::vector<std::vector<std::string>> result(1);
    if (!fs::exists(tools / "whisper" / "calls")) return {};
    const std::string text = readFile(tools / "whisper" / "calls");
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      // Only a line that is exactly "--" separates calls; options such as "--model" are ordinary
      // arguments.
      if (line == "--") {
        result.emplace_back();
      } else {
        result.back().push_back(line);
      }
      start = end + 1;
    }
    result.pop_back();
    return result;
  }

  // Members are built in the order they are declared, and the order matters: work must exist
  // before the paths made from it, and the temporary path before TMPDIR is pointed at it.
  testing::ScopedHome home;
  testing::TempDir dir;
  testing::TempDir work;
  const fs::path tools = work / "tools";
  const fs::path temporary = work / "tmp";
  const fs::path builtInModel = work / "ggml-base.bin";
  const fs::path models = work / "models";
  // Scratch files land in a folder that belongs to this test, so finding it empty afterwards shows
  // that the executor removed its own.
  testing::ScopedEnv tmpdir{"TMPDIR", temporary.string()};
  testing::TestContext doubles;
  InstalledTools installed;
  TranscribeExecutor executor;
  // While this lives, localised text comes out as its key with the arguments in brackets, which is
  // the form the expected failure reasons take.
  L10n::ScopedTestMode keys;
};

TEST_F(TranscribeTest, WritesTranscriptAndSubtitlesBesideEachRecordingInNaturalOrder) {
  // Plain character order would put "b 10" before "b 9", since '1' sorts before '9'. Only
  // comparing the digits as numbers gives the order expected below.
  const fs::path ten = record("b 10.wav");
  const fs::path nine = record("b 9.wav");
  const std::string before = readFile(nine);

  const ActionOutcome outcome = run({ten, nine});

  EXPECT_EQ(outcome.result.succeeded,
            (std::vector<FileURL>{FileURL::path(nine.string()), FileURL::path(ten.string())}));
  EXPECT_EQ(namesOf(outcome.result.outputURLs),
            (std::vector<std::string>{"b 9.txt", "b 9.srt", "b 10.txt", "b 10.srt"}));
  EXPECT_TRUE(outcome.result.failures.empty());
  EXPECT_EQ(readFile(dir / "b 9.txt"), " Hello there.\n");
  EXPECT_EQ(readFile(dir / "b 10.srt"), "1\n00:00:00,000 --> 00:00:01,000\nHello there.\n\n");
  EXPECT_EQ(readFile(nine), before);
  EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.transcribed", 2, "whisper.cpp"));
  // Finished recordings are counted against the batch, apart from the fractions within one
  // recording that are checked next.
  EXPECT_EQ(doubles.progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 2}, {2, 2}}));
  // The two streams are read side by side: their lines may interleave either way.
  EXPECT_EQ(std::multiset<double>(doubles.itemProgress.begin(), doubles.itemProgress.end()),
            (std::multiset<double>{0.42, 0.42, 1.0, 1.0}));
  // The four outputs of both recordings reach the workspace in a single call.
  EXPECT_EQ(doubles.workspace->calls().size(), 1u);
  EXPECT_TRUE(doubles.conflicts->asked.empty());
  EXPECT_TRUE(testing::namesIn(temporary).empty());

  const auto runs = calls();
  ASSERT_EQ(runs.size(), 2u);
  // The indexes follow the fixed argument order: 1 is the value of --model, 3 the value of --file
  // and 8 the value of --output-file.
  EXPECT_EQ(runs[0][1], builtInModel.string());
  EXPECT_TRUE(runs[0][3].ends_with("/0.wav"));
  EXPECT_TRUE(runs[1][8].ends_with("/1-out"));
  EXPECT_TRUE(runs[0][3].starts_with((temporary / "palvex-transcribe-").string()));
}

TEST_F(TranscribeTest, TheSettingsModelIsAPlainNameInTheModelsFolder) {
  writeFile(models / "ggml-small.bin", "small weights");
  fs::create_directories(models / "sub");
  // This file really exists, so the fallback for "sub/ggml-small.bin" comes from the slash in the
  // setting and not from an absent file.
  writeFile(models / "sub" / "ggml-small.bin", "nested");
  struct Case {
    std::string setting;
    fs::path model;
    std::string detail;
  };
  // A setting that cannot be used falls back to the built-in model without an error, and the
  // detail then names no model. For one that can, "ggml-small.bin" is shown as "small". The ".."
  // case names something that exists, the parent folder, so existence alone is not enough.
  const std::vector<Case> cases = {
      {"", builtInModel, "whisper.cpp"},
      {"ggml-small.bin", models / "ggml-small.bin", "whisper.cpp \u00b7 small"},
      {"sub/ggml-small.bin", builtInModel, "whisper.cpp"},
      {"absent.bin", builtInModel, "whisper.cpp"},
      {"..", builtInModel, "whisper.cpp"},
  };
  const fs::path input = record("talk.wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    // The fake appends to its log, so without this the second case would find two calls. Removing
    // the outputs as well keeps each case free of name conflicts.
    fs::remove(tools / "whisper" / "calls");
    fs::remove(dir / "talk.txt");
    fs::remove(dir / "talk.srt");
    ExecutionContext withModel = context();
    withModel.transcriptionModel = c.setting;
    const ActionOutcome outcome = executor.execute(transcribeRequest({input}), withModel, {});
    EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.transcribed", 1, c.detail));
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0][1], c.model.string());
  }
}

TEST_F(TranscribeTest, AMissingToolOrModelEndsTheRequestBeforeAnythingIsMade) {
  const fs::path input = record("talk.wav");
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"no record", [this] { installed.tools.clear(); }, "tools.error.missing"},
      {"missing payload", [this] { installed.tools.at(ExternalToolID::whisper).missingPayloads = {"ggml-base.bin"}; },
       "tools.error.missing"},
      {"no model", [this] { fs::remove(builtInModel); }, "media.needsModel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores what the last case broke. Without it the cleared tool map would make the next
    // case's at() throw before the executor ran.
    SetUp();
    c.arrange();
    const auto error = testing::errorOf([&] { run({input}); });
    EXPECT_EQ(error, ExecutionError::toolFailed("whisper.cpp", c.detail));
    EXPECT_TRUE(testing::namesIn(temporary).empty());
    EXPECT_EQ(testing::namesIn(dir.path()), std::set<std::string>{"talk.wav"});
    EXPECT_TRUE(calls().empty());
  }
  // The last case has left the built-in model deleted, so this also shows that an empty request is
  // refused before the model is looked for.
  EXPECT_EQ(testing::errorOf([&] { run({}); }), ExecutionError::noInput());
}

TEST_F(TranscribeTest, AFailedRecordingIsReportedAndTheBatchGoesOn) {
  struct Case {
    std::string behaviour;
    std::string reason;
  };
  // The reason for "fail" is the fake's error line alone, without the progress line printed to the
  // same stream before it. "notxt" exits with 0 but leaves no transcript, and is still a failure.
  // An empty reason means that only the start of the message is compared.
  const std::vector<Case> cases = {
      {"silence", "error.media %@ %@(b.wav, media.noSpeech %@(b.wav))"},
      {"fail", "error.toolFailed %@ %@(whisper.cpp, error: failed to process audio)"},
      {"notxt", "error.toolFailed %@ %@(whisper.cpp, customAction.error.exitCode %d(0))"},
      {"hang", "error.toolFailed %@ %@(whisper.cpp, customAction.error.timeout)"},
      {"unreadable", ""},
  };
  // Cuts the "hang" case short, as the fake would otherwise sleep for 600 seconds. The recordings
  // that succeed have to finish within the same limit.
  executor.whisperTimeout = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    for (const auto& name : testing::namesIn(dir.path())) fs::remove(dir / name);
    doubles.progress.clear();
    const fs::path a = record("a.wav");
    const fs::path b = record("b.wav");
    const fs::path c3 = record("c.wav");
    if (c.behaviour == "unreadable") {
      writeFile(b, "not a recording");
    } else {
      behave(1, c.behaviour);
    }
    const ActionOutcome outcome = run({c3, b, a});
    fs::remove(tools / "whisper" / "behaviour-1");

    EXPECT_EQ(namesOf(outcome.result.succeeded), (std::vector<std::string>{"a.wav", "c.wav"}));
    ASSERT_EQ(outcome.result.failures.size(), 1u);
    EXPECT_EQ(outcome.result.failures[0].url, FileURL::path(b.string()));
    if (c.reason.empty()) {
      EXPECT_TRUE(outcome.result.failures[0].reason.starts_with("error.media %@ %@(b.wav, media.error."));
    } else {
      EXPECT_EQ(outcome.result.failures[0].reason, c.reason);
    }
    EXPECT_EQ(outcome.feedback, ActionFeedback::partial("feedback.transcribed", 2, 1, "whisper.cpp"));
    // A failed recording counts as done, so the count still reaches 3 of 3.
    EXPECT_EQ(doubles.progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 3}, {2, 3}, {3, 3}}));
    // The failed recording leaves no transcript or subtitles behind, not even partial ones.
    EXPECT_EQ(testing::namesIn(dir.path()),
              (std::set<std::string>{"a.wav", "a.txt", "a.srt", "b.wav", "c.wav", "c.txt", "c.srt"}));
    EXPECT_TRUE(testing::namesIn(temporary).empty());
  }
}

TEST_F(TranscribeTest, OnlyFailuresGiveTheFirstReasonAndNamesNeedNotBeUTF8) {
  // The lone byte 0xE9 is é in Latin-1 but is not valid UTF-8, though Linux accepts it in a file
  // name.
  const fs::path odd = record("caf\xe9.wav");
  behave(0, "silence");
  const ActionOutcome outcome = run({odd});
  ASSERT_EQ(outcome.result.failures.size(), 1u);
  const std::string reason = outcome.result.failures[0].reason;
  EXPECT_TRUE(isValidUTF8(reason));
  // Only the text shown to the user has the bad byte replaced by U+FFFD. The output names checked
  // further down keep the original byte.
  EXPECT_EQ(reason, "error.media %@ %@(caf\ufffd.wav, media.noSpeech %@(caf\ufffd.wav))");
  // With no recording done, the feedback is an error carrying the first reason, not a partial
  // success.
  EXPECT_EQ(outcome.feedback, ActionFeedback::error(reason));

  behave(0, "speech");
  const ActionOutcome second = run({odd});
  EXPECT_EQ(namesOf(second.result.outputURLs), (std::vector<std::string>{"caf\xe9.txt", "caf\xe9.srt"}));
}

TEST_F(TranscribeTest, AStopEndsTheRunningRecogniserAndTheRequest) {
  const fs::path first = record("a.wav");
  const fs::path second = record("b.wav");
  behave(0, "hang");
  std::stop_source source;
  ExecutionContext stopping = context();
  // The fake prints its progress before it starts to sleep, so the stop arrives while the
  // recogniser is known to be running.
  stopping.reportItemProgress = [&source](double) { source.request_stop(); };
  EXPECT_THROW(executor.execute(transcribeRequest({first, second}), stopping, source.get_token()), CancellationError);
  // Only the first recording was started; the stop also keeps the second from being tried.
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_EQ(testing::namesIn(dir.path()), (std::set<std::string>{"a.wav", "b.wav"}));
  EXPECT_TRUE(testing::namesIn(temporary).empty());
}

TEST_F(TranscribeTest, ARecogniserThatCannotStartFailsEachRecording) {
  // The tool's record and its file are still there, so the checks ahead of the batch pass. The
  // failure comes at the start of the process and is counted against the recording instead of
  // being thrown.
  fs::permissions(tools / "whisper" / "whisper-cli", fs::perms::owner_read | fs::perms::owner_write);
  const ActionOutcome outcome = run({record("talk.wav")});
  ASSERT_EQ(outcome.result.failures.size(), 1u);
  EXPECT_EQ(outcome.result.failures[0].reason,
            "error.media %@ %@(talk.wav, file.problem.permission)");
  EXPECT_TRUE(testing::namesIn(temporary).empty());
}

TEST_F(TranscribeTest, SubtitlesAreOptionalAndChineseFollowsTheUsersScript) {
  struct Case {
    std::string behaviour;
    bool prefersSimplified;
    std::vector<std::string> outputs;
    std::string transcript;
  };
  // These are the four characters the fake writes as octal bytes. Three of them change between the
  // scripts, while U+5F88 is the same in both.
  const std::string traditional = "\u6f22\u8a9e\u5f88\u96e3\n";
  const std::string simplified = "\u6c49\u8bed\u5f88\u96be\n";
  // "nosrt" writes neither subtitles nor JSON and still succeeds, so only the transcript is
  // required. The Chinese text is converted only when the user prefers Simplified.
  const std::vector<Case> cases = {
      {"nosrt", true, {"talk.txt"}, "Only text.\n"},
      {"chinese", true, {"talk.txt", "talk.srt"}, simplified},
      {"chinese", false, {"talk.txt", "talk.srt"}, traditional},
      {"speech", true, {"talk.txt", "talk.srt"}, " Hello there.\n"},
  };
  const fs::path input = record("talk.wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour + (c.prefersSimplified ? " simplified" : ""));
    fs::remove(dir / "talk.txt");
    fs::remove(dir / "talk.srt");
    behave(0, c.behaviour);
    // The lambda refers to the current case, so it must be replaced on each round before the
    // executor runs again.
    executor.prefersSimplifiedChinese = [&c] { return c.prefersSimplified; };
    const ActionOutcome outcome = run({input});
    EXPECT_EQ(namesOf(outcome.result.outputURLs), c.outputs);
    EXPECT_EQ(readFile(dir / "talk.txt"), c.transcript);
    if (c.behaviour == "chinese") {
      EXPECT_EQ(readFile(dir / "talk.srt"), "1\n00:00:00,000 --> 00:00:01,000\n" +
                                                std::string(c.prefersSimplified ? "\u6c49\u8bed" : "\u6f22\u8a9e") +
                                                "\n\n");
    }
  }
}

TEST_F(TranscribeTest, ConflictsFollowThePromptAndNeverReplaceAnInput) {
  const fs::path first = record("a.mp3");
  const fs::path second = record("a.wav");
  // Both recordings want the names a.txt and a.srt. The first, a.mp3, takes them freely; a.wav
  // then meets both, keeps its transcript as "a 2.txt" and skips its subtitles. It still counts as
  // done, with one output.
  doubles.conflicts = std::make_shared<testing::ScriptedConflictPrompt>(
      std::vector<ConflictAnswer>{{ConflictDecision::keepBoth, false}, {ConflictDecision::skip, false}});
  const ActionOutcome outcome = run({second, first});
  EXPECT_EQ(doubles.conflicts->asked, (std::vector<std::string>{"a.txt 0", "a.srt 0"}));
  EXPECT_EQ(namesOf(outcome.result.outputURLs), (std::vector<std::string>{"a.txt", "a.srt", "a 2.txt"}));
  EXPECT_EQ(outcome.feedback, ActionFeedback::success("feedback.transcribed", 2, "whisper.cpp"));

  // A recording whose own name is the transcript's: replacing keeps both.
  const fs::path memo = record("memo.txt");
  const std::string before = readFile(memo);
  // Even under the replace policy an input is not overwritten, so the transcript moves to "memo
  // 2.txt". The subtitles' name is free and is used as it is.
  const ActionOutcome replaced = run({memo}, ConflictPolicy::replace);
  EXPECT_EQ(namesOf(replaced.result.outputURLs), (std::vector<std::string>{"memo 2.txt", "memo.srt"}));
  EXPECT_EQ(readFile(memo), before);
  EXPECT_EQ(readFile(dir / "memo 2.txt"), " Hello there.\n");
}

TEST_F(TranscribeTest, SkippingEverythingSucceedsWithNothingAndCancellingEndsTheRequest) {
  const fs::path input = record("talk.wav");
  writeFile(dir / "talk.txt", "old transcript");
  writeFile(dir / "talk.srt", "old subtitles");

  // Skipping both outputs makes the recording neither a success nor a failure, and with nothing to
  // place the workspace is not called.
  doubles.conflicts = std::make_shared<testing::ScriptedConflictPrompt>(
      std::vector<ConflictAnswer>{{ConflictDecision::skip, false}, {ConflictDecision::skip, false}});
  const ActionOutcome skipped = run({input});
  EXPECT_TRUE(skipped.result.succeeded.empty());
  EXPECT_TRUE(skipped.result.failures.empty());
  EXPECT_EQ(skipped.feedback, ActionFeedback::success("feedback.transcribed", 0, "whisper.cpp"));
  EXPECT_TRUE(doubles.workspace->calls().empty());

  doubles.progress.clear();
  doubles.conflicts =
      std::make_shared<testing::ScriptedConflictPrompt>(std::vector<ConflictAnswer>{{ConflictDecision::cancel, false}});
  // talk.wav sorts before z.wav, so its conflict comes first and cancelling there leaves z.wav
  // without a transcript. A cancel at the prompt ends as an ExecutionError, whereas a stop token
  // ends as a CancellationError.
  EXPECT_EQ(testing::errorOf([&] { run({input, record("z.wav")}); }), ExecutionError::cancelled());
  // The recording whose conflict was cancelled is still counted as one of two.
  EXPECT_EQ(doubles.progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 2}}));
  EXPECT_EQ(readFile(dir / "talk.txt"), "old transcript");
  EXPECT_FALSE(fs::exists(dir / "z.txt"));
  EXPECT_TRUE(testing::namesIn(temporary).empty());

  doubles.progress.clear();
  std::stop_source stopped;
  // The stop is requested before the run begins, so no progress may be reported at all.
  stopped.request_stop();
  EXPECT_THROW(run({input}, ConflictPolicy::ask, stopped.get_token()), CancellationError);
  EXPECT_TRUE(doubles.progress.empty());
  EXPECT_TRUE(testing::namesIn(temporary).empty());
}

TEST(TranscribeArgumentsTest, ListTheOutputsAndAllButTwoProcessors) {
  const FileURL model = FileURL::path("/m/ggml-base.bin");
  const FileURL wav = FileURL::path("/s/0.wav");
  const FileURL stem = FileURL::path("/s/0-out");
  // The thread count is the processors less two, but at least 2: 12 gives 10, while 3 would give 1
  // and 1 would give -1, and both are raised to 2.
  const std::vector<std::pair<int, std::string>> cases = {{12, "10"}, {8, "6"}, {4, "2"}, {3, "2"}, {1, "2"}};
  for (const auto& [processors, threads] : cases) {
    SCOPED_TRACE(processors);
    EXPECT_EQ(TranscribeExecutor::arguments(model, wav, stem, processors),
              (std::vector<std::string>{"--model", "/m/ggml-base.bin", "--file", "/s/0.wav", "--output-txt",
                                        "--output-srt", "--output-json", "--output-file", "/s/0-out", "--language",
                                        "auto", "--print-progress", "--no-prints", "--threads", threads}));
  }
  // Without a count the machine's own processors decide, so only the lower limit can be checked.
  EXPECT_GE(std::stoi(TranscribeExecutor::arguments(model, wav, stem).back()), 2);
}

TEST(TranscribeArgumentsTest, ProgressLinesGiveAFraction) {
  // Values outside 0 to 100 are clamped, and blanks around the number are ignored. An equals sign
  // earlier in the line does no harm, but a line without "progress" gives nothing even if it ends
  // in a percentage.
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"whisper_print_progress_callback: progress =  42%", 0.42},
      {"progress = 100%", 1.0},
      {"progress = 150%", 1.0},
      {"progress = -5%", 0.0},
      {"progress = 42", 0.04},
      {"progress =\t7%\t", 0.07},
      {"a = b progress = 3%", 0.03},
      {"progress =", std::nullopt},
      {"progress = %", std::nullopt},
      {"progress = abc%", std::nullopt},
      {"total time = 42%", std::nullopt},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    const auto fraction = TranscribeExecutor::progressFraction(line);
    // This ends the test on a mismatch, so the expected value is read below only when there is
    // one.
    ASSERT_EQ(fraction.has_value(), expected.has_value());
    if (fraction) {
      EXPECT_NEAR(*fraction, *expected, 1e-9);
    }
  }
}

TEST(TranscribeArgumentsTest, TheDetectedLanguageIsTheResultsTextMember) {
  const testing::TempDir dir;
  // The language counts only as text inside a "result" object at the top level. A number, another
  // level, an enclosing array, cut-off JSON and an empty file all give no language instead of an
  // error, as does the absent file after the loop.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"result": {"language": "zh"}, "transcription": []})", "zh"},
      {R"({"result": {"language": 7}})", std::nullopt},
      {R"({"language": "zh"})", std::nullopt},
      {R"({"result": "zh"})", std::nullopt},
      {R"([{"result": {"language": "zh"}}])", std::nullopt},
      {R"({"result": {"language": "zh")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    writeFile(dir / "out.json", text);
    EXPECT_EQ(TranscribeExecutor::detectedLanguage(FileURL::path((dir / "out.json").string())), expected);
  }
  EXPECT_EQ(TranscribeExecutor::detectedLanguage(FileURL::path((dir / "absent.json").string())), std::nullopt);
}

TEST(TranscribeArgumentsTest, TraditionalHanBecomesSimplified) {
  // Characters that are the same in both scripts, spaces and Latin letters pass through unchanged.
  EXPECT_EQ(TranscribeExecutor::simplified("\u6f22\u8a9e\u5f88\u96e3 OK"), "\u6c49\u8bed\u5f88\u96be OK");
  EXPECT_EQ(TranscribeExecutor::simplified("plain text"), "plain text");
  EXPECT_EQ(TranscribeExecutor::simplified(""), "");
}

TEST(TranscribeArgumentsTest, SimplifiedChineseIsReadFromTheFirstLanguage) {
  // Either '_' or '-' may separate the parts, and the encoding after the dot plays no role. Bare
  // "zh" counts as Simplified, and a named script outweighs the region: "zh-Hans-HK" is Simplified
  // although "zh_HK" is not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"zh_CN.UTF-8", true}, {"zh_SG", true},    {"zh", true},           {"zh-Hans-HK", true}, {"zh_TW.UTF-8", false},
      {"zh_HK", false},      {"zh-Hant", false}, {"en_US.UTF-8", false}, {"C", false},         {"", false},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(TranscribeExecutor::isSimplifiedChinese(name), expected);
  }
  // LANGUAGE is a colon-separated list that comes before LC_ALL, so its first entry, zh_CN, wins
  // over the zh_TW set below.
  const testing::ScopedEnv language("LANGUAGE", "zh_CN:en_US");
  const testing::ScopedEnv all("LC_ALL", "zh_TW.UTF-8");
  EXPECT_TRUE(TranscribeExecutor::userPrefersSimplifiedChinese());
  // Only the first entry decides: zh_CN in second place does not make the user prefer Simplified.
  const testing::ScopedEnv other("LANGUAGE", "zh_TW:zh_CN");
  EXPECT_FALSE(TranscribeExecutor::userPrefersSimplifiedChinese());
}

}  // namespace
}  // namespace palvex
