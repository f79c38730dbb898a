/*
 * Lays the shared widgets out in one labelled form and saves pictures of it, so that their look
 * can be compared side by side. The test checks only how many pictures were written; judging them
 * is left to the viewer. sampleApplicationIcon supplies an icon for the whole application while
 * the test runs, and row places several widgets next to each other in one field of the form.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "helpers/Pointer.hpp"
#include "palvex/feedback/widgets/AddRowButton.hpp"
#include "palvex/feedback/widgets/BrandIcon.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/RemoveButton.hpp"
#include "palvex/feedback/widgets/StatusBadge.hpp"
#include "palvex/feedback/widgets/StatusChip.hpp"
#include "palvex/feedback/widgets/TwoLineLabel.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

// A stand-in for the application's icon, which tests do not install.
QIcon sampleApplicationIcon() {
  QPixmap pixmap(128, 128);
  // A new QPixmap holds undefined pixels, so it is cleared first; the area outside the rounded
  // square then stays transparent.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath square;
  // A margin of 8 on each side leaves 112 of the 128 pixels for the square.
  square.addRoundedRect(QRectF(8, 8, 112, 112), 26, 26);
  painter.fillPath(square, QColor(53, 132, 228));
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(72);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("P"));
  return QIcon(pixmap);
}

// Adding the widgets to the layout makes the holder their parent, and the form does the same with
// the holder, so the gallery deletes them all in the end.
QWidget* row(std::initializer_list<QWidget*> widgets) {
  auto* holder = new QWidget;
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  for (QWidget* widget : widgets) layout->addWidget(widget);
  // Takes up the spare width, so the widgets stay together on the left instead of being stretched
  // across the field.
  layout->addStretch();
  return holder;
}

TEST(SharedViewsTest, GalleryScreenshot) {
  // Set before the widgets are built, so that one reading the application's icon in its
  // constructor already finds it.
  QApplication::setWindowIcon(sampleApplicationIcon());
  QWidget gallery;
  auto* form = new QFormLayout(&gallery);
  form->setContentsMargins(20, 16, 20, 16);
  form->setVerticalSpacing(12);
  form->setHorizontalSpacing(16);
  form->addRow(QStringLiteral("Badges"),
               row({new StatusBadge("Installed"), new StatusBadge("Optional", StatusBadge::Style::neutral)}));
  form->addRow(QStringLiteral("Brand icon"), row({new BrandIcon(24), new BrandIcon(48)}));
  form->addRow(QStringLiteral("Two lines"),
               row({new TwoLineLabel(QStringLiteral("ffmpeg")),
                    new TwoLineLabel(QStringLiteral("ImageMagick"), QStringLiteral("/usr/bin/magick"),
                                     TwoLineLabel::TitleWeight::medium)}));
  form->addRow(
      QStringLiteral("Chips"),
      row({new StatusChip(QStringLiteral("Running"), QColor(52, 199, 89)),
           new StatusChip(QStringLiteral("Not found"), QColor(255, 149, 0), StatusChip::Prominence::prominent)}));
  // Kept in a variable because the pointer is sent to it later, while the other button in the row
  // stays at rest for comparison.
  auto* hovered = new RemoveButton("Remove", {});
  form->addRow(QStringLiteral("Remove"), row({new RemoveButton("Remove", {}), hovered}));
  form->addRow(QStringLiteral("Add row"), new AddRowButton("Add a Tool…", {}));
  form->addRow(QStringLiteral("Buttons"),
               row({makeButton("common.cancel", ButtonStyle::tool), makeButton("common.ok", ButtonStyle::primary)}));
  // Widens the gallery to at least 460 and leaves the height as the layout asks: a hint of 400 by
  // 500 becomes 460 by 500.
  gallery.resize(gallery.sizeHint().expandedTo(QSize(460, 0)));
  gallery.show();
  testing::processPendingEvents();
  // Sent once the gallery is shown and its events have run, so the hovered look is in place when
  // the pictures are taken.
  testing::sendEnter(*hovered);

  const auto paths = testing::saveScreenshots(gallery, "shared-views");
  EXPECT_EQ(paths.size(), 2);
  gallery.hide();
  // The icon belongs to the application and would outlive the gallery, so it is taken away again
  // for later tests.
  QApplication::setWindowIcon(QIcon());
}

}  // namespace
}  // namespace palvex
