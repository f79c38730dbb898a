/*
 * Checks the helpers that name a widget after its text key and that build a small caption label.
 * The key serves as object name, while the accessible name is either given or taken from the key's
 * text.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

TEST(WidgetTextTest, NamedGivesTheKeyAsObjectNameAndItsTextOrTheGivenWordsAsAccessibleName) {
  L10n::ScopedTestMode keys;
  struct Case {
    const char* name;
    // Left empty, it makes named() use the key's text, which in test mode is the key.
    QString spoken;
    QString expectedSpoken;
  };
  for (const Case& c :
       {Case{"the key's text", {}, QStringLiteral("prefs.ai.apiKey")},
        Case{"given words", QStringLiteral("Key for the service"), QStringLiteral("Key for the service")}}) {
    SCOPED_TRACE(c.name);
    QLineEdit field;
    // The same pointer comes back, so a call can wrap a widget inside a larger expression.
    EXPECT_EQ(named(&field, "prefs.ai.apiKey", c.spoken), &field);
    EXPECT_EQ(field.objectName(), "prefs.ai.apiKey");
    EXPECT_EQ(field.accessibleName(), c.expectedSpoken);
  }
  // A key is bytes of UTF-8, not Latin-1.
  EXPECT_EQ(keyName("fileKind.caf\xc3\xa9"), QString::fromUtf8("fileKind.caf\xc3\xa9"));
}

TEST(WidgetTextTest, ACaptionLabelIsWrappingPlainTextInTheSecondaryColour) {
  QWidget parent;
  QLabel* label = captionLabel(QStringLiteral("<b>not bold</b>"), &parent);
  // The parent owns the label and deletes it.
  EXPECT_EQ(label->parentWidget(), &parent);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_TRUE(label->wordWrap());
  EXPECT_EQ(label->font(), PalvexTypography::caption());
  EXPECT_EQ(label->palette().color(QPalette::WindowText), PalvexColor::text2());
}

}  // namespace
}  // namespace palvex
