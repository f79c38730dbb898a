// The plain logic under the custom actions page: drafts, the save rule,
// time-outs and their labels, summaries and the symbol check.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pages/customactions/CustomActionDraft.hpp"
#include "palvex/pages/customactions/CustomActionSummaries.hpp"
#include "palvex/pages/customactions/CustomActionTimeouts.hpp"
#include "palvex/support/ProcessRunner.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

// Checks the plain rules behind custom actions: how a draft becomes a stored action, when it may
// be saved, which symbols count, and how time-outs, scopes and parameters are worded. Apart from
// the defaults, time-out choices and template tests, the tests run tables of cases, and
// SCOPED_TRACE tells which row failed. Where wording is compared, ScopedTestMode makes the
// expected text the localization key with its arguments in brackets, so no translation is
// involved. The last test runs the starting script as a real process. The fixed time below is
// handed to makeAction, which lets time stamps be compared exactly.
const Date kNow = Date(std::chrono::seconds(1'800'000'000));

TEST(CustomActionDraft, NewDraftDefaults) {
  // Has to exist before the draft is built: the template script holds a localized comment line,
  // and the check further down expects its key there.
  L10n::ScopedTestMode keys;
  const CustomActionDraft draft;
  EXPECT_TRUE(draft.isNew);
  EXPECT_EQ(draft.timeout, 120);
  EXPECT_TRUE(draft.fileTypes.isAllFiles());
  EXPECT_TRUE(draft.allowsMultipleSelection);
  EXPECT_TRUE(draft.asksParameters);
  EXPECT_FALSE(draft.notifies);
  EXPECT_EQ(draft.output, CustomActionOutput::none);
  EXPECT_EQ(draft.target, CustomActionTarget::files);
  EXPECT_TRUE(draft.isEnabled);
  EXPECT_EQ(draft.symbol, "terminal");
  // The template ends at "done" without a line break, so anything appended to it must bring its
  // own.
  EXPECT_EQ(draft.script,
            "#!/bin/sh\n# customActions.template.comment\nfor item in \"$@\"; do\n  sha256sum \"$item\"\ndone");
  // Two default drafts must not share an id, or two new actions could not be told apart.
  EXPECT_NE(CustomActionDraft().id, draft.id);
}

TEST(CustomActionDraft, MakeAction) {
  L10n::ScopedTestMode keys;
  // The symbol stays unset here; the last two checks of this test depend on that.
  CustomAction stored;
  stored.id = UUID::random();
  stored.createdAt = Date(std::chrono::seconds(1'000'000'000));
  stored.name = "Stored";
  stored.script = "echo";

  struct Case {
    const char* name;
    std::function<void(CustomActionDraft&)> edit;
    bool withExisting;
    std::function<void(const CustomAction&)> check;
  };
  // Each row edits a fresh draft of the stored action, so one edit cannot leak into the next row.
  // The pairs of flags show a dependent flag being cleared when its parent is off:
  // notifiesWithOutput needs notifies, and runsPerItem needs allowsMultipleSelection.
  const std::vector<Case> cases = {
      {"blank name becomes untitled", [](auto& d) { d.name = " \n\t "; }, false,
       [](const CustomAction& a) { EXPECT_EQ(a.name, "customActions.untitled"); }},
      {"name is trimmed", [](auto& d) { d.name = "  Hash me \n"; }, false,
       [](const CustomAction& a) { EXPECT_EQ(a.name, "Hash me"); }},
      {"script kept exactly", [](auto& d) { d.script = "\n\n  echo hi  \n"; }, false,
       [](const CustomAction& a) { EXPECT_EQ(a.script, "\n\n  echo hi  \n"); }},
      {"terminal stored as none", [](auto& d) { d.symbol = "terminal"; }, false,
       [](const CustomAction& a) { EXPECT_EQ(a.symbol, std::nullopt); }},
      {"other symbol kept", [](auto& d) { d.symbol = "star"; }, false,
       [](const CustomAction& a) { EXPECT_EQ(a.symbol, "star"); }},
      {"notifyWithOutput needs notifies", [](auto& d) { d.notifies = false, d.notifiesWithOutput = true; }, false,
       [](const CustomAction& a) { EXPECT_FALSE(a.notifies || a.notifiesWithOutput); }},
      {"notifyWithOutput kept with notifies", [](auto& d) { d.notifies = true, d.notifiesWithOutput = true; }, false,
       [](const CustomAction& a) { EXPECT_TRUE(a.notifies && a.notifiesWithOutput); }},
      {"perItem needs multiple", [](auto& d) { d.allowsMultipleSelection = false, d.runsPerItem = true; }, false,
       [](const CustomAction& a) { EXPECT_FALSE(a.allowsMultipleSelection || a.runsPerItem); }},
      {"folder action keeps its scope",
       [](auto& d) { d.target = CustomActionTarget::folders, d.fileTypes.extensions = {"md"}; }, false,
       [](const CustomAction& a) { EXPECT_EQ(a.fileTypes.extensions, std::set<std::string>{"md"}); }},
      {"new action is created now", [](auto&) {}, false,
       [](const CustomAction& a) {
         // Without an existing action both stamps come from the time passed in, even though the
         // draft was opened from an action created at 1'000'000'000.
         EXPECT_EQ(a.createdAt, kNow);
         EXPECT_EQ(a.modifiedAt, kNow);
       }},
      {"stored action keeps its creation", [](auto&) {}, true,
       [&](const CustomAction& a) {
         // Reads the local action by reference, so it must outlive the table and stay unchanged
         // while the loop runs.
         EXPECT_EQ(a.createdAt, stored.createdAt);
         EXPECT_EQ(a.modifiedAt, kNow);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CustomActionDraft draft(stored);
    // Opening a draft from an action marks it as not new; the default constructor gives the
    // opposite.
    EXPECT_FALSE(draft.isNew);
    c.edit(draft);
    const CustomAction made = draft.makeAction(c.withExisting ? std::optional(stored) : std::nullopt, kNow);
    // The id comes from the draft, so it survives even in the rows that pass no existing action.
    EXPECT_EQ(made.id, stored.id);
    c.check(made);
  }
  // An action without a symbol opens as "terminal" and is stored again without one.
  EXPECT_EQ(CustomActionDraft(stored).symbol, "terminal");
  EXPECT_EQ(CustomActionDraft(stored).makeAction(stored, kNow).symbol, std::nullopt);
}

TEST(CustomActionDraft, CanSave) {
  struct Case {
    std::string script;
    std::string symbol;
    bool expected;
  };
  // The script needs something besides white space: " \n\t" fails while "\n\necho" passes. The
  // symbol must match exactly, so "terminal " with a trailing space fails although "terminal" is
  // known. A name has no column here, as makeAction replaces a blank one.
  const std::vector<Case> cases = {
      {"echo", "terminal", true},   {" \n\t", "terminal", false}, {"x", "terminal", true},
      {"echo", "terminal ", false}, {"echo", "", false},          {"echo", "no.such.symbol", false},
      {"\n\necho", "star", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script + "|" + c.symbol);
    CustomActionDraft draft;
    draft.script = c.script;
    draft.symbol = c.symbol;
    EXPECT_EQ(draft.canSave(), c.expected);
  }
}

TEST(CustomActionIcons, IsValid) {
  // Accepts whatever it is asked, which leaves the rules on the text itself as the sole reason for
  // a refusal.
  const auto everything = [](std::string_view) { return true; };
  struct Case {
    std::string name;
    bool withTable;
    bool withAnything;
  };
  // A name outside the table is put to the predicate, so "not.a.symbol" turns valid with the one
  // above. Empty names and names with white space around them are refused even then; the predicate
  // cannot overrule that.
  const std::vector<Case> cases = {
      {"star", true, true},  {" star", false, false},       {"star\n", false, false},      {"", false, false},
      {"   ", false, false}, {"not.a.symbol", false, true}, {"document-new", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CustomActionIcons::isValid(c.name), c.withTable);
    EXPECT_EQ(CustomActionIcons::isValid(c.name, everything), c.withAnything);
  }
  std::size_t count = 0;
  for (const auto& group : CustomActionIcons::groups()) {
    count += group.symbols.size();
    for (const auto& symbol : group.symbols) EXPECT_TRUE(CustomActionIcons::isValid(symbol)) << symbol;
  }
  // The sum over the groups, so adding or removing a catalogue symbol means changing this number
  // too.
  EXPECT_EQ(count, 72u);
  // The first symbol on offer is the same one a new draft starts with.
  EXPECT_EQ(CustomActionIcons::groups().front().symbols.front(), "terminal");
}

TEST(CustomActionTimeouts, Choices) {
  using V = std::vector<double>;
  // Four fixed choices, with the current value inserted in order if it is missing: 600 is already
  // there and is not doubled, 90 goes to the front, 3600 lands between 1800 and 7200.
  EXPECT_EQ(CustomActionTimeouts::choices(600), (V{120, 600, 1800, 7200}));
  EXPECT_EQ(CustomActionTimeouts::choices(90), (V{90, 120, 600, 1800, 7200}));
  EXPECT_EQ(CustomActionTimeouts::choices(3600), (V{120, 600, 1800, 3600, 7200}));
  EXPECT_EQ(CustomActionTimeouts::choices(1e300), (V{120, 600, 1800, 7200, 1e300}));
  // NaN has no place in an ordering by "<", and it is expected at the end. It is also unequal to
  // itself, so comparing whole vectors would fail even for the right result; size and last element
  // are checked instead.
  const V withNaN = CustomActionTimeouts::choices(std::nan(""));
  ASSERT_EQ(withNaN.size(), 5u);
  EXPECT_TRUE(std::isnan(withNaN.back()));
}

TEST(CustomActionTimeouts, Titles) {
  L10n::ScopedTestMode keys;
  struct Case {
    double seconds;
    std::string expected;
  };
  // Whole hours, minutes and seconds are listed, zero parts are left out, and one hour or one
  // minute has its own key: 3599 is 59 × 60 + 59, and 7260 is two hours and one minute. Fractions
  // are cut, so 90.7 reads as 1 minute 30. Zero keeps its seconds part, or the label would be
  // empty. Negative, infinite and huge values are printed as a plain number; 9223372036854775808
  // is 2^63, the first value a signed 64-bit integer cannot hold.
  const std::vector<Case> cases = {
      {120, "customActions.timeout.minutes %lld(2)"},
      {60, "customActions.timeout.minute"},
      {3599, "customActions.timeout.minutes %lld(59), customActions.timeout.seconds %lld(59)"},
      {3600, "customActions.timeout.hour"},
      {7260, "customActions.timeout.hours %lld(2), customActions.timeout.minute"},
      {0, "customActions.timeout.seconds %lld(0)"},
      {90.7, "customActions.timeout.minute, customActions.timeout.seconds %lld(30)"},
      {1e300, "customActions.timeout.seconds %@(1e+300)"},
      {9223372036854775808.0, "customActions.timeout.seconds %@(9223372036854775808)"},
      {-5, "customActions.timeout.seconds %@(-5)"},
      {std::numeric_limits<double>::infinity(), "customActions.timeout.seconds %@(inf)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(CustomActionTimeouts::title(c.seconds), c.expected);
  }
  // How NaN is spelled is left open; the label must just not be blank.
  EXPECT_FALSE(CustomActionTimeouts::title(std::nan("")).empty());
}

TEST(CustomActionSummaries, Scopes) {
  L10n::ScopedTestMode keys;
  struct Case {
    FileTypeScope scope;
    std::string expected;
  };
  // Looked up after test mode is on, so these names match what the summary looks up later.
  const std::string image = L10n::fileKindName(FileKind::image);
  const std::string video = L10n::fileKindName(FileKind::video);
  // Kinds come before extensions, and extensions are sorted and get a dot. The order in the braces
  // does not matter: video and image come out as image, then video. Two parts are joined by "and",
  // three by commas with one before the "and". A scope of just the generic kind gives an empty
  // text, not the label for all files.
  const std::vector<Case> cases = {
      {{}, "customActions.fileTypes.all"},
      {{{FileKind::video, FileKind::image}, {}}, image + " and " + video},
      {{{}, {"txt", "md"}}, ".md and .txt"},
      {{{FileKind::audio}, {"b", "a"}}, L10n::fileKindName(FileKind::audio) + ", .a, and .b"},
      {{{FileKind::generic}, {}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(CustomActionSummaries::scope(c.scope), c.expected);
  }
}

TEST(CustomActionSummaries, Actions) {
  L10n::ScopedTestMode keys;
  const auto make = [](auto edit) {
    CustomAction action;
    edit(action);
    return action;
  };
  struct Case {
    CustomAction action;
    std::string expected;
  };
  // Parts appear in a fixed order: target, file types, multiple selection, per item, output,
  // notification. Extensions on a folder action are kept in the data but not shown, and an
  // unrestricted scope adds no part. Running per item is mentioned only together with multiple
  // selection, which a plain CustomAction has off. Notifying with output replaces the plain
  // notification part.
  const std::vector<Case> cases = {
      {make([](auto& a) { a.target = CustomActionTarget::folders, a.fileTypes.extensions = {"md"}; }),
       "customAction.target.folders"},
      {make([](auto& a) { a.fileTypes.extensions = {"md"}; }), "customAction.target.files · .md"},
      {make([](auto& a) { a.runsPerItem = true; }), "customAction.target.files"},
      {make([](auto& a) {
         a.target = CustomActionTarget::filesAndFolders, a.allowsMultipleSelection = true, a.runsPerItem = true,
         a.output = CustomActionOutput::clipboard, a.notifies = true, a.notifiesWithOutput = true;
       }),
       "customAction.target.filesAndFolders · customActions.supportsMultiple · customActions.summary.perItem · "
       "customAction.output.clipboard · customAction.summary.notifyWithOutput"},
      {make([](auto& a) { a.notifies = true; }), "customAction.target.files · customAction.summary.notify"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(CustomActionSummaries::action(c.action), c.expected);
  }
}

TEST(CustomActionSummaries, Parameters) {
  L10n::ScopedTestMode keys;
  struct Case {
    std::string declaration;
    std::string expected;
  };
  // A number with a range shows its bounds in place of the kind. A choice is written value:label,
  // and an entry without a label shows its value, so the default "fast" reads as "Fast" but "slow"
  // stays "slow". Numbers and toggles without a default fall back to 0 and off, while text without
  // one shows no default part.
  const std::vector<Case> cases = {
      {"q \"Q\" number 1...100 = 90", "1 \u2013 100 · customActions.parameters.default %@(90)"},
      {"q \"Q\" number", "customActions.parameters.kind.number · customActions.parameters.default %@(0)"},
      {"m \"M\" choice fast:Fast pace | slow = slow", "Fast pace / slow · customActions.parameters.default %@(slow)"},
      {"m \"M\" choice fast:Fast | slow:Slow = fast", "Fast / Slow · customActions.parameters.default %@(Fast)"},
      {"t \"T\" toggle = true",
       "customActions.parameters.kind.toggle · customActions.parameters.default %@(customActions.parameters.on)"},
      {"t \"T\" toggle",
       "customActions.parameters.kind.toggle · customActions.parameters.default %@(customActions.parameters.off)"},
      {"n \"N\" text", "customActions.parameters.kind.text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declaration);
    const auto parameter = CustomActionParameters::parseDeclaration(c.declaration);
    // Ends the test on a declaration that does not parse, since the next line dereferences the
    // result.
    ASSERT_TRUE(parameter);
    EXPECT_EQ(CustomActionSummaries::parameter(*parameter), c.expected);
  }
}

// The starting script, run by sh, prints what sha256sum prints.
TEST(CustomActionDraft, TemplateScriptPrintsTheDigests) {
  testing::TempDir folder;
  // The space in the name tests the quoting in the template: an unquoted item would be split into
  // two paths that do not exist.
  const auto a = folder.path() / "a file.txt";
  const auto b = folder.path() / "b.bin";
  // The stream is a temporary, closed at the end of the statement, so the content is on disk
  // before a process reads it.
  std::ofstream(a) << "hello\n";
  std::ofstream(b) << "other";
  const auto script = folder.path() / "template.sh";
  std::ofstream(script) << CustomActionDraft::scriptTemplate();

  ProcessRunner::Options sh;
  sh.executable = FileURL::path("/bin/sh");
  // The script is an argument to sh, so the file needs no execute permission.
  sh.arguments = {script.string(), a.string(), b.string()};
  ProcessRunner::Options sum;
  sum.executable = FileURL::path("/usr/bin/sha256sum");
  sum.arguments = {a.string(), b.string()};
  const auto ours = ProcessRunner::run(sh);
  const auto reference = ProcessRunner::run(sum);
  EXPECT_EQ(ours.exitCode, 0);
  // sha256sum prints the path next to the digest, so both runs get the same paths in the same
  // order.
  EXPECT_EQ(ours.standardOutput, reference.standardOutput);
  // Two empty outputs would also be equal; this digest of the first file proves that something was
  // computed.
  EXPECT_NE(ours.standardOutput.find("5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03"),
            std::string::npos);
}

}  // namespace
}  // namespace palvex
