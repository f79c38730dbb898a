/*
 * Checks the shared button styles: how makeButton names and labels a button, what the primary
 * style changes, and that the style's default role works in a dialog. The colours are checked by
 * counting pixels near the accent in a grab of the button, the role by sending a real Return key.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "helpers/Pointer.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::countPixelsNear;

TEST(ButtonStyleTest, MadeButtonsAreNamedByTheirKeyAndShowAmpersandsAsWritten) {
  const std::unique_ptr<QPushButton> button(makeButton("common.ok", ButtonStyle::tool));
  EXPECT_EQ(button->objectName(), "common.ok");
  EXPECT_EQ(button->accessibleName(), QString::fromStdString(L10n::string("common.ok")));
  EXPECT_EQ(mnemonicEscaped(QStringLiteral("Save & Close")), "Save && Close");
  // Switched on this late because the checks above compare with the real translated text, while
  // the next ones need the key itself to appear.
  L10n::ScopedTestMode keys;
  const std::unique_ptr<QPushButton> ampersand(makeButton("a & b", ButtonStyle::tool));
  EXPECT_EQ(ampersand->text(), "a && b");
  EXPECT_EQ(ampersand->accessibleName(), "a & b");
}

TEST(ButtonStyleTest, PrimaryIsTheAccentDefaultButtonInEitherPaletteAndToolUndoesIt) {
  QPushButton button(QStringLiteral("Continue"));
  button.resize(button.sizeHint());
  const auto accentPixels = [&] { return countPixelsNear(button.grab().toImage(), PalvexColor::accent(), 6); };
  // Tool comes first, to give a starting point with hardly any accent pixels; the return to it at
  // the end must match.
  applyButtonStyle(button, ButtonStyle::tool);
  EXPECT_FALSE(button.isDefault());
  EXPECT_LT(accentPixels(), 10);

  applyButtonStyle(button, ButtonStyle::primary);
  EXPECT_TRUE(button.isDefault());
  const int area = button.width() * button.height();
  // The same button is kept while the application's palette changes, so it has to pick up the new
  // colours without being styled again. More than half its area must be accent, with the label in
  // the highlighted text colour.
  for (const AppearanceMode mode : {AppearanceMode::dark, AppearanceMode::light}) {
    SCOPED_TRACE(std::string(rawValue(mode)));
    applyAppearance(*qApp, mode, false);
    testing::processPendingEvents();
    const QImage image = button.grab().toImage();
    EXPECT_GT(countPixelsNear(image, PalvexColor::accent(), 6), area / 2);
    EXPECT_GT(countPixelsNear(image, QApplication::palette().color(QPalette::HighlightedText), 40), 10);
  }

  applyButtonStyle(button, ButtonStyle::tool);
  EXPECT_FALSE(button.isDefault());
  EXPECT_LT(accentPixels(), 10);
}

// Buttons are made first and reach their dialog with the content around them.
TEST(ButtonStyleTest, ReturnInADialogPressesThePrimaryButtonMadeBeforeItJoinedTheDialog) {
  QDialog dialog;
  auto* content = new QWidget;
  auto* layout = new QHBoxLayout(content);
  auto* field = new QLineEdit;
  // The buttons have no dialog yet when they get their style, so the default role has to survive
  // the later move into one.
  auto* cancel = makeButton("common.cancel", ButtonStyle::tool);
  auto* ok = makeButton("common.ok", ButtonStyle::primary);
  layout->addWidget(field);
  layout->addWidget(cancel);
  layout->addWidget(ok);
  int cancels = 0, oks = 0;
  QObject::connect(cancel, &QPushButton::clicked, [&] { ++cancels; });
  QObject::connect(ok, &QPushButton::clicked, [&] { ++oks; });
  auto* dialogLayout = new QHBoxLayout(&dialog);
  dialogLayout->addWidget(content);
  dialog.show();
  field->setFocus();
  testing::processPendingEvents();
  EXPECT_FALSE(cancel->isDefault());
  EXPECT_TRUE(ok->isDefault());

  // The primary keeps the role after the focus has been on it and left it.
  ok->setFocus();
  field->setFocus();
  testing::processPendingEvents();
  EXPECT_TRUE(ok->isDefault());

  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // The line edit does not use up Return, so the key goes on to the dialog, which clicks its
  // default button.
  QApplication::sendEvent(field, &press);
  EXPECT_EQ(oks, 1);
  EXPECT_EQ(cancels, 0);
  dialog.hide();
}

}  // namespace
}  // namespace palvex
