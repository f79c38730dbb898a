// The values model of the parameters prompt.

#include <gtest/gtest.h>

#include "palvex/windows/scriptparameters/CustomActionParametersModel.hpp"

namespace palvex {
namespace {

// A declaration that does not parse fails the test with its text, and the empty parameter returned
// instead lets the test run on without reading an empty optional.
CustomActionParameter declared(std::string_view text) {
  auto parameter = CustomActionParameters::parseDeclaration(text);
  EXPECT_TRUE(parameter) << text;
  return parameter.value_or(CustomActionParameter{});
}

TEST(CustomActionParametersModel, IsCompact) {
  using Options = std::vector<CustomActionParameter::Option>;
  struct Case {
    const char* name;
    Options options;
    bool expected;
  };
  // Both limits are tested from each side: "Slowest!" has 8 characters and fits, "123456789" has 9
  // and does not. The accented labels show that the unit is the visible character: eight é take 16
  // bytes in UTF-8, and eight pairs of e and a combining accent are 16 code points, yet both count
  // as 8.
  const std::vector<Case> cases = {
      {"none", {}, true},
      {"three short", {{"a", "Fast"}, {"b", "Medium"}, {"c", "Slowest!"}}, true},
      {"four short", {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}}, true},
      {"five", {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}, {"e", "E"}}, false},
      {"a label of 9", {{"a", "Fast"}, {"b", "123456789"}}, false},
      {"8 as the user sees them", {{"a", "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"}}, true},
      {"combining marks count once", {{"a", "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CustomActionParametersModel::isCompact(c.options), c.expected);
  }
}

TEST(CustomActionParametersModel, StartsNormalisedAndAnswersNormalised) {
  CustomActionParametersModel model({declared("n \"N\" number 1...10 = 5"), declared("m \"M\" choice a:A | b:B = b"),
                                     declared("t \"T\" toggle"), declared("s \"S\" text")},
                                    {{"m", "nope"}, {"t", "yes"}, {"gone", "x"}, {"s", " as typed "}});
  EXPECT_EQ(model.value("n"), "5");
  EXPECT_EQ(model.value("m"), "b");  // no such option: the default
  EXPECT_TRUE(model.isOn("t"));      // "yes" reads as on
  EXPECT_EQ(model.value("s"), " as typed ");
  EXPECT_EQ(model.value("gone"), "");

  model.setValue("n", "50");
  EXPECT_EQ(model.value("n"), "50");  // kept as typed until the answer
  model.setOn("t", false);
  EXPECT_EQ(model.value("t"), "false");
  // The 50 lies above the range 1...10 and comes back as 10; the other values pass through
  // unchanged.
  EXPECT_EQ(model.answer(),
            (std::map<std::string, std::string>{{"n", "10"}, {"m", "b"}, {"t", "false"}, {"s", " as typed "}}));
  // Each answer is worked out afresh from the typed text, so unreadable text falls back to the
  // declared 5, not to the 10 answered before.
  model.setValue("n", "letters");
  EXPECT_EQ(model.answer().at("n"), "5");
}

}  // namespace
}  // namespace palvex
