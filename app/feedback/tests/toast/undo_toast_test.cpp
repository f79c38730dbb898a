/*
 * Checks UndoToast as a child of an ordinary host widget: its text and button, the helpers that
 * slide it in and remove it, and a picture of it. The toast just announces a request through
 * undoRequested; carrying out the undo is left to whoever connects to it.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/UndoToast.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::child;

TEST(UndoToastTest, TheButtonAsksForUndoAndTheTextStaysOnePlainLine) {
  QWidget host;
  host.resize(260, 120);
  auto* toast = new UndoToast(QString::fromUtf8("Removed “<i>Projects</i>\nArchive & Old” from favourites"),
                              "common.undo", &host);
  int requests = 0;
  QObject::connect(toast, &UndoToast::undoRequested, [&] { ++requests; });
  // The 220 pixel limit is too narrow for this text next to the button, which forces the label to
  // be cut.
  toast->resize(toast->sizeHint().boundedTo(QSize(220, 100)));

  auto* button = child<QPushButton>(toast, "common.undo");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->accessibleName(), QString::fromStdString(L10n::string("common.undo")));
  button->click();
  EXPECT_EQ(requests, 1);

  auto* label = toast->findChild<QLabel*>();
  ASSERT_TRUE(label);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_FALSE(label->text().contains('\n'));
  EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
  // The toast still returns the whole text, with the line break turned into a space; just the
  // label holds the shortened form.
  EXPECT_TRUE(toast->text().contains("<i>Projects</i> Archive & Old"));
}

TEST(UndoToastTest, TheHelpersMoveItInAndTakeItAway) {
  QWidget host;
  host.resize(360, 140);
  host.show();
  // The toast starts without a parent and gets the host from insertUndoToast. QPointer turns null
  // when the object is deleted, which the end of the test relies on.
  QPointer<UndoToast> toast = new UndoToast("Menu entry removed", "common.undo");
  const QPoint position(60, 90);
  insertUndoToast(host, *toast, position);
  EXPECT_EQ(toast->parentWidget(), &host);
  EXPECT_TRUE(toast->isVisible());
  // Arriving is not enough: the graphics effect used on the way in must be gone too.
  ASSERT_TRUE(testing::processEventsUntil([&] { return toast->pos() == position && !toast->graphicsEffect(); }));

  removeUndoToast(*toast);
  // The toast is deleted while events are processed, so the caller must not use it after
  // removeUndoToast.
  ASSERT_TRUE(testing::processEventsUntil([&] { return toast.isNull(); }));
}

TEST(UndoToastTest, Screenshot) {
  QWidget host;
  host.setObjectName("undoToastHost");
  host.setAutoFillBackground(true);
  host.resize(360, 80);
  auto* toast = new UndoToast(QString::fromStdString("Favourite “Downloads” removed"), "common.undo", &host);
  toast->adjustSize();
  toast->move((host.width() - toast->width()) / 2, host.height() - toast->height() - 16);
  host.show();
  testing::processPendingEvents();
  testing::saveScreenshots(host, "undo-toast");
}

}  // namespace
}  // namespace palvex
