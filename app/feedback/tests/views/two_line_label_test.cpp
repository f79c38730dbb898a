/*
 * Checks a label that puts a title above an optional subtitle: which lines show, how high the
 * whole is, and that markup stays plain text. The labels are never shown on screen; the tests work
 * from size hints and from visibility relative to the parent.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/TwoLineLabel.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

// Counts the QLabel descendants that would appear if the label were shown. isVisible() would be
// false for each of them here, as the label itself is never shown.
int visibleLines(const TwoLineLabel& label) {
  int lines = 0;
  for (const QLabel* line : label.findChildren<QLabel*>()) lines += line->isVisibleTo(&label) ? 1 : 0;
  return lines;
}

TEST(TwoLineLabelTest, AnEmptySubtitleShowsOneLineLikeNoSubtitle) {
  TwoLineLabel titleOnly(QStringLiteral("Output folder"));
  TwoLineLabel emptySubtitle(QStringLiteral("Output folder"), QString(""));
  TwoLineLabel both(QStringLiteral("Output folder"), QStringLiteral("~/Pictures"));

  EXPECT_EQ(visibleLines(titleOnly), 1);
  EXPECT_EQ(visibleLines(emptySubtitle), 1);
  // Equal hints mean that the hidden line takes up neither its height nor the gap.
  EXPECT_EQ(emptySubtitle.sizeHint(), titleOnly.sizeHint());
  EXPECT_EQ(visibleLines(both), 2);
  // The second line sits one pixel below the first.
  EXPECT_EQ(both.sizeHint().height(), titleOnly.sizeHint().height() + 1 + both.subtitleLabel()->sizeHint().height());
}

TEST(TwoLineLabelTest, ShowsBothTextsAsWrittenInTheirStyles) {
  struct Case {
    const char* name;
    TwoLineLabel::TitleWeight weight;
    QFont::Weight expected;
  };
  for (const Case& c : {Case{"regular", TwoLineLabel::TitleWeight::regular, QFont::Normal},
                        Case{"medium", TwoLineLabel::TitleWeight::medium, QFont::Medium}}) {
    SCOPED_TRACE(c.name);
    TwoLineLabel label(QStringLiteral("<b>a & b</b>"), QStringLiteral("<i>x</i>"), c.weight);
    EXPECT_EQ(label.titleLabel()->font().weight(), c.expected);
    EXPECT_EQ(label.titleLabel()->text(), "<b>a & b</b>");
    // QLabel::text() returns the markup unchanged in any format, so the format is what shows that
    // the tags are drawn as characters.
    EXPECT_EQ(label.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(label.subtitleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(label.subtitleLabel()->font().pointSizeF(), PalvexTypography::caption().pointSizeF());
    EXPECT_EQ(label.subtitleLabel()->palette().color(label.subtitleLabel()->foregroundRole()), PalvexColor::text2());
  }
}

}  // namespace
}  // namespace palvex
