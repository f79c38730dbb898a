/*
 * Checks FormSection in its card, filled and framed styles: when the header and footer show, which
 * colours they take, how the box is filled and how a row names its control. The header is found by
 * its text with lineShowing, while the footer and the box come from the section's own accessors.
 * Tests that call applyAppearance change the whole application, so they put the light appearance
 * back before they end. A trace with the style's name tells which pass of a loop failed.
 */
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "palvex/feedback/widgets/Card.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/FormSection.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

// The loops below run over this list, so a new style is tested there only once it is added here,
// and it also needs a name in styleName.
constexpr FormSection::Style kAllStyles[] = {FormSection::Style::card, FormSection::Style::filled,
                                             FormSection::Style::framed};

const char* styleName(FormSection::Style style) {
  switch (style) {
    case FormSection::Style::card:
      return "card";
    case FormSection::Style::filled:
      return "filled";
    case FormSection::Style::framed:
      return "framed";
  }
  return "?";
}

// The labels standing directly in the section (its header and footer), with
// the text each shows.
QLabel* lineShowing(const FormSection& section, const QString& text) {
  // Looking at direct children only keeps out the row titles, which sit deeper inside the box and
  // could have the same text. Hidden labels are found too, so a caller that cares about visibility
  // checks it separately.
  for (QLabel* label : section.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (label->text() == text) return label;
  }
  return nullptr;
}

TEST(FormSectionTest, ShowsAHeaderAndAFooterOnlyWhenGiven) {
  const QString header = QStringLiteral("Header");
  const QString footer = QStringLiteral("Footer");
  struct Case {
    const char* name;
    QString header;
    QString footer;
  };
  for (const FormSection::Style style : kAllStyles) {
    for (const Case& c : {Case{"both", header, footer}, Case{"header only", header, {}},
                          Case{"footer only", {}, footer}, Case{"neither", {}, {}}}) {
      SCOPED_TRACE(std::string(styleName(style)) + ", " + c.name);
      QWidget window;
      auto* layout = new QVBoxLayout(&window);
      auto* section = new FormSection(style, c.header, c.footer);
      layout->addWidget(section);
      // isVisible() is true only when every ancestor is shown as well, so the section has to stand
      // in a shown window before the checks.
      window.show();
      // The search uses the fixed text even in cases without a header. It then finds nothing, and
      // the check below accepts a missing label as well as a hidden one.
      QLabel* shownHeader = lineShowing(*section, header);
      EXPECT_EQ(shownHeader != nullptr && shownHeader->isVisible(), !c.header.isEmpty());
      EXPECT_EQ(section->footer()->isVisible(), !c.footer.isEmpty());
      EXPECT_TRUE(section->box()->isVisible());
      // A footer set later shows; an empty one hides it again.
      section->setFooter(QStringLiteral("Later"));
      EXPECT_TRUE(section->footer()->isVisible());
      EXPECT_EQ(section->footer()->text(), "Later");
      section->setFooter({});
      EXPECT_FALSE(section->footer()->isVisible());
      for (QLabel* line : {shownHeader, section->footer()}) {
        // The header is null in the "footer only" and "neither" cases, and the footer is then
        // checked alone.
        if (line) {
          EXPECT_EQ(line->textFormat(), Qt::PlainText);
        }
      }
    }
  }
}

TEST(FormSectionTest, HeaderAndFooterFollowAChangeOfPalette) {
  for (const FormSection::Style style : kAllStyles) {
    SCOPED_TRACE(styleName(style));
    FormSection section(style, QStringLiteral("Header"), QStringLiteral("Footer"));
    QLabel* header = lineShowing(section, QStringLiteral("Header"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->font(), PalvexTypography::captionStrong());
    EXPECT_EQ(section.footer()->font(), PalvexTypography::caption());
    // Dark comes first, so the second pass has to change back to light. A colour taken once and
    // kept would fail one of the two passes.
    for (const bool dark : {true, false}) {
      applyAppearance(*qApp, dark ? AppearanceMode::dark : AppearanceMode::light, false);
      testing::processPendingEvents();
      const QColor secondary = (dark ? darkPalette() : lightPalette()).color(QPalette::PlaceholderText);
      for (QLabel* line : {header, section.footer()}) {
        // Asking for the label's own foreground role reads the colour it really paints with,
        // whichever palette role the section gave it.
        EXPECT_EQ(line->palette().color(line->foregroundRole()), secondary) << (dark ? "dark" : "light");
      }
    }
  }
  // The appearance belongs to the application and not to the section, so it would otherwise carry
  // over into later tests.
  applyAppearance(*qApp, AppearanceMode::light, false);
}

TEST(FormSectionTest, EachStyleDrawsItsBox) {
  struct Case {
    FormSection::Style style;
    QPalette::ColorRole fill;
  };
  for (const Case& c :
       {Case{FormSection::Style::card, QPalette::Base}, Case{FormSection::Style::filled, QPalette::Base},
        Case{FormSection::Style::framed, QPalette::Window}}) {
    SCOPED_TRACE(styleName(c.style));
    FormSection section(c.style);
    const auto* card = dynamic_cast<const Card*>(section.box());
    // Checks both directions: the card style must use a Card as its box, and the filled and framed
    // styles must not.
    EXPECT_EQ(card != nullptr, c.style == FormSection::Style::card);
    if (card) {
      EXPECT_EQ(card->cardStyle(), Card::Style::surface);
    }
    // The frame shape is checked for whichever box is a QFrame; a box of another kind skips this
    // check.
    if (const auto* frame = qobject_cast<const QFrame*>(section.box())) {
      EXPECT_EQ(frame->frameShape(), QFrame::StyledPanel);
    }
    // The section is never shown and has no parent layout, so it needs a size of its own before it
    // is grabbed.
    section.resize(200, 80);
    for (const bool dark : {false, true}) {
      applyAppearance(*qApp, dark ? AppearanceMode::dark : AppearanceMode::light, false);
      testing::processPendingEvents();
      const QImage image = section.grab().toImage();
      // The middle of an empty box lies away from its border and corners, so the pixel there is
      // plain fill. The point is in the section's coordinates, which match the image pixel for
      // pixel at a device pixel ratio of 1.
      const QPoint middle = section.box()->geometry().center();
      EXPECT_EQ(image.pixelColor(middle), (dark ? darkPalette() : lightPalette()).color(c.fill))
          << (dark ? "dark" : "light");
    }
  }
  applyAppearance(*qApp, AppearanceMode::light, false);
}

TEST(FormSectionTest, ARowNamesOnlyAControlAUserActsOn) {
  struct Case {
    const char* name;
    // Makes a new control for each style, because addRow moves the control into the row and it is
    // then deleted along with the section.
    std::function<QWidget*()> make;
    QString expectedName;
    bool expectBuddy;
  };
  const QString title = QStringLiteral("API key");
  const std::vector<Case> cases = {
      {"a field without a name takes the title", [] { return new QLineEdit; }, title, true},
      {"a field keeps its own name",
       [] {
         auto* field = new QLineEdit;
         field->setAccessibleName(QStringLiteral("Key"));
         return field;
       },
       QStringLiteral("Key"), true},
      {"a label keeps its text for a screen reader",
       [] { return new QLabel(QStringLiteral("Not needed")); },
       {},
       false},
  };
  for (const FormSection::Style style : kAllStyles) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(styleName(style)) + ": " + c.name);
      FormSection section(style);
      QWidget* control = c.make();
      QWidget* row = section.addRow(title, control);
      EXPECT_EQ(row->parentWidget(), section.box());
      EXPECT_EQ(control->parentWidget(), row);
      EXPECT_EQ(control->accessibleName(), c.expectedName);
      QLabel* titleLabel = nullptr;
      for (QLabel* label : row->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        // In the last case the control is a label too, so the row holds both "API key" and "Not
        // needed". Matching the text picks out the title.
        if (label->text() == title) titleLabel = label;
      }
      ASSERT_NE(titleLabel, nullptr);
      EXPECT_EQ(titleLabel->textFormat(), Qt::PlainText);
      // The buddy ties the title to its control for shortcuts and for assistive tools. A plain
      // label takes no input, so its title has none.
      EXPECT_EQ(titleLabel->buddy(), c.expectBuddy ? control : nullptr);
    }
  }
  FormSection section(FormSection::Style::card);
  QWidget* alone = section.addRow(title, nullptr);
  // findChildren searches all levels, so a count of 1 means the title stands alone, with no empty
  // widget in place of the null control.
  EXPECT_EQ(alone->findChildren<QWidget*>().size(), 1);
}

}  // namespace
}  // namespace palvex
