/*
 * Checks a badge widget built from a text key, through its accessors and through the pixels it
 * paints. The first test repeats its checks with the style left out and with accent and neutral
 * named, which pins the default to accent. The second measures the padding against a bare QLabel
 * in the same font, so no font size is written down. Both hold a ScopedTestMode throughout, and
 * the key itself is expected back as the text.
 */
#include <optional>

#include <gtest/gtest.h>

#include <QApplication>

#include "helpers/Pointer.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/StatusBadge.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::blended;
using testing::countPixelsNear;

TEST(StatusBadgeTest, DrawsItsKeyInTheColourOfItsStyleOnATenPercentTint) {
  L10n::ScopedTestMode keys;
  struct Case {
    const char* name;
    // nullopt selects the one-argument constructor, which leaves the style to the badge.
    std::optional<StatusBadge::Style> style;
    StatusBadge::Style expectedStyle;
    QColor expectedColor;
  };
  for (const Case& c :
       {Case{"no style given", std::nullopt, StatusBadge::Style::accent, PalvexColor::accent()},
        Case{"accent", StatusBadge::Style::accent, StatusBadge::Style::accent, PalvexColor::accent()},
        Case{"neutral", StatusBadge::Style::neutral, StatusBadge::Style::neutral, PalvexColor::text2()}}) {
    SCOPED_TRACE(c.name);
    const auto badge = c.style ? std::make_unique<StatusBadge>("tools.installed", *c.style)
                               : std::make_unique<StatusBadge>("tools.installed");
    EXPECT_EQ(badge->text(), "tools.installed");
    EXPECT_EQ(badge->badgeStyle(), c.expectedStyle);
    EXPECT_EQ(badge->color(), c.expectedColor);

    badge->resize(badge->sizeHint());
    const QImage image = badge->grab().toImage();
    const QColor window = QApplication::palette().color(QPalette::Window);
    // The middle of the left padding shows the tint, and the text is drawn
    // in the full colour.
    const QColor padding = image.pixelColor(3, image.height() / 2);
    const QColor tint = blended(window, c.expectedColor, 0.1);
    // A channel may be off by 2, which leaves room for rounding in the blend.
    EXPECT_NEAR(padding.red(), tint.red(), 2);
    EXPECT_NEAR(padding.green(), tint.green(), 2);
    EXPECT_NEAR(padding.blue(), tint.blue(), 2);
    EXPECT_GT(countPixelsNear(image, c.expectedColor, 30), 5);
  }
}

TEST(StatusBadgeTest, PadsItsCaptionTextSixByTwo) {
  L10n::ScopedTestMode keys;
  StatusBadge badge("tools.installed");
  QLabel plain(QStringLiteral("tools.installed"));
  plain.setFont(PalvexTypography::caption());
  EXPECT_EQ(badge.font(), PalvexTypography::caption());
  // Totals of both sides: 6 + 6 across and 2 + 2 down.
  EXPECT_EQ(badge.sizeHint(), plain.sizeHint() + QSize(12, 4));
  EXPECT_EQ(badge.textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace palvex
