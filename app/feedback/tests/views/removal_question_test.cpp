/*
 * Checks the question asked before something is removed: which ways of closing it count as a yes,
 * and that names chosen by the user are shown as plain text. askBeforeRemoving returns the open
 * box at once and gives the answer later through a callback. The box deletes itself after closing,
 * so both tests hold it in a QPointer and wait for that to become null. L10n::ScopedTestMode makes
 * labels read as their keys, which keeps the checks independent of the language.
 */
#include <gtest/gtest.h>

#include <optional>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/RemovalQuestion.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::processEventsUntil;

// Each way of closing the question, and what the page is told.
TEST(RemovalQuestionTest, OnlyTheRemovingButtonSaysRemove) {
  L10n::ScopedTestMode keys;
  // Return takes Cancel even while the removing button has the focus (as
  // after a change of theme lays the buttons out again).
  enum class Close { remove, cancel, escape, enter, enterOnRemove };
  struct Case {
    Close close;
    bool removed;
  };
  for (const Case& c : {Case{Close::remove, true}, Case{Close::cancel, false}, Case{Close::escape, false},
                        Case{Close::enter, false}, Case{Close::enterOnRemove, false}}) {
    // The trace shows the position in the enum, from 0 for remove to 4 for enterOnRemove.
    SCOPED_TRACE(static_cast<int>(c.close));
    QWidget page;
    page.resize(480, 320);
    page.show();
    // Empty until the callback runs, so a missing answer is not mistaken for a no when it is
    // compared with c.removed.
    std::optional<bool> answer;
    int answers = 0;
    const QPointer<QMessageBox> box =
        askBeforeRemoving(&page,
                          {QStringLiteral("page.confirm"), QStringLiteral("Remove <b>Two</b>?"),
                           QStringLiteral("It goes."), "common.delete"},
                          [&](bool remove) {
                            answer = remove;
                            ++answers;
                          });
    ASSERT_TRUE(box);
    ASSERT_TRUE(processEventsUntil([&] { return box->isVisible(); }));
    EXPECT_EQ(box->objectName(), "page.confirm");
    // Window modality blocks the page's own window and leaves other windows of the application
    // usable.
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    auto* remove = child<QPushButton>(box, QStringLiteral("common.delete"));
    auto* cancel = child<QPushButton>(box, QStringLiteral("common.cancel"));
    ASSERT_TRUE(remove && cancel);
    EXPECT_EQ(remove->accessibleName(), "common.delete");
    // Return goes to the default button and Escape to the escape button, so both keys must lead to
    // Cancel.
    EXPECT_EQ(box->defaultButton(), cancel);
    EXPECT_EQ(box->escapeButton(), cancel);
    switch (c.close) {
      case Close::remove:
        remove->click();
        break;
      case Close::cancel:
        cancel->click();
        break;
      case Close::escape:
      case Close::enter:
      case Close::enterOnRemove: {
        // In a QDialog, a focused push button normally becomes the one that Return presses. This
        // case gives the removing button the focus first and still expects a no.
        if (c.close == Close::enterOnRemove) {
          remove->setFocus(Qt::TabFocusReason);
          ASSERT_TRUE(processEventsUntil([&] { return remove->hasFocus(); }));
        }
        QKeyEvent press(QEvent::KeyPress, c.close == Close::escape ? Qt::Key_Escape : Qt::Key_Return, Qt::NoModifier);
        // The key goes to the box and not to the focused button, so the box's own key handling
        // decides what happens.
        QApplication::sendEvent(box, &press);
        break;
      }
    }
    // The box goes once answered, and answers once.
    EXPECT_TRUE(processEventsUntil([&] { return !box; }));
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, c.removed);
  }
}

// Names come from the user: their markup and "&" are shown as written.
TEST(RemovalQuestionTest, ShowsNamesAsWritten) {
  L10n::ScopedTestMode keys;
  QWidget page;
  // The callback is left empty here, and the box must still close and delete itself when it is
  // rejected at the end.
  const QPointer<QMessageBox> box =
      askBeforeRemoving(&page,
                        {QStringLiteral("page.confirm"), QStringLiteral("Remove <i>Tom & Jerry</i>?"),
                         QStringLiteral("<b>x</b>"), "common.remove & more"},
                        {});
  ASSERT_TRUE(box);
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_EQ(box->text(), "Remove <i>Tom & Jerry</i>?");
  // Covers every label in the box, so the smaller text below the question is held to plain text as
  // well.
  for (const QLabel* label : box->findChildren<QLabel*>()) {
    SCOPED_TRACE(label->text().toStdString());
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  auto* remove = child<QPushButton>(box, QStringLiteral("common.remove & more"));
  ASSERT_TRUE(remove);
  // A single "&" in a button's text marks a shortcut letter and is not drawn. Doubling it shows
  // one "&", while the object name keeps the key as given.
  EXPECT_EQ(remove->text(), "common.remove && more");
  testing::saveScreenshots(*box, "removal-question");
  box->reject();
  EXPECT_TRUE(processEventsUntil([&] { return !box; }));
}

}  // namespace
}  // namespace palvex
