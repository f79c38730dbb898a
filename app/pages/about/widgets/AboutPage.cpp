/*
 * Builds the about page once, in the constructor, as three cards stacked in a scroll area:
 * identity, update source and links. The links come from AboutInfo::links(), linkRow turns each
 * into a button, and a click passes the address through a check before it reaches the opener. Only
 * the version label is kept as a member; the other widgets live on through their Qt parents.
 */
#include "palvex/pages/about/widgets/AboutPage.hpp"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/BrandIcon.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/DesignConstants.hpp"
#include "palvex/feedback/widgets/FormSection.hpp"
#include "palvex/feedback/widgets/TintedSymbol.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"

namespace palvex {

namespace {

// A flat button the width of the row: the title, a gap, and the arrow.
QPushButton* linkRow(const AboutInfo::Link& link, const AboutPage::OpenURL& open) {
  auto* button = new QPushButton;
  // The title key doubles as the object name, by which the tests find the row.
  button->setObjectName(QString::fromStdString(link.titleKey));
  // The button has no text of its own, as the title is a child label, so a screen reader needs the
  // name set here.
  button->setAccessibleName(text(link.titleKey));
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(28);
  auto* layout = new QHBoxLayout(button);
  layout->setContentsMargins(6, 2, 6, 2);
  auto* title = new QLabel(text(link.titleKey), button);
  title->setTextFormat(Qt::PlainText);
  auto* arrow = new TintedSymbol("arrow.up.forward", 14, QPalette::PlaceholderText, button);
  // Mouse events over the title go to the button beneath, so the row reacts as one surface.
  title->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(title);
  layout->addStretch(1);
  layout->addWidget(arrow);
  // Both the opener and the address are copied into the handler: the references passed in point at
  // locals of the page's constructor, which are gone by the time of a click.
  QObject::connect(button, &QPushButton::clicked, button, [open, url = link.url] { open(url); });
  return button;
}

}  // namespace

AboutPage::AboutPage(AboutInfo info, OpenURL openURL, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("aboutPage"));
  // Without an opener the desktop's handler is used. The tests pass their own and record the
  // addresses instead.
  if (!openURL) {
    openURL = [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
  }
  // Whatever opens a link, only the addresses the page accepts reach it.
  OpenURL open = [openURL](const std::string& url) {
    // The flag admits mailto addresses too. Here it applies to every row, as the stricter choice
    // per row was already made when links() built the list.
    if (isOpenableLink(url, true)) openURL(url);
  };

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the width of the view, which lets the update line wrap instead of forcing
  // the page to scroll sideways.
  scroll->setWidgetResizable(true);
  auto* content = new QWidget(scroll);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(18);

  // Who we are.
  auto* identity = new FormSection(FormSection::Style::card, {}, {}, content);
  identity->rows()->setContentsMargins(12, 16, 12, 16);
  identity->rows()->setSpacing(6);
  auto* icon = new BrandIcon(64, identity->box());
  auto* name = new QLabel(text("app.name"), identity->box());
  name->setObjectName(QStringLiteral("about.name"));
  name->setTextFormat(Qt::PlainText);
  QFont nameFont = PalvexTypography::sheetTitle();
  // Scales a local copy, so the shared sheet title style stays as it is. A 12 point title would
  // give 18 points here.
  nameFont.setPointSizeF(nameFont.pointSizeF() * 1.5);
  nameFont.setWeight(QFont::DemiBold);
  name->setFont(nameFont);
  // The arguments fill the placeholders in order, version first and build second, such as 0.1.0
  // and 42.
  version_ =
      new QLabel(QString::fromStdString(L10n::format("about.version %@ %@", info.shortVersion, info.buildNumber)),
                 identity->box());
  version_->setObjectName(QStringLiteral("about.version"));
  version_->setTextFormat(Qt::PlainText);
  version_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  version_->setFont(PalvexTypography::caption());
  version_->setForegroundRole(QPalette::PlaceholderText);
  identity->rows()->addWidget(icon, 0, Qt::AlignHCenter);
  identity->rows()->addWidget(name, 0, Qt::AlignHCenter);
  identity->rows()->addWidget(version_, 0, Qt::AlignHCenter);
  layout->addWidget(identity);

  // Where updates come from: this build has no updater of its own.
  auto* updates = new FormSection(FormSection::Style::card, {}, {}, content);
  auto* source = new QLabel(text("about.updates.packageManager"), updates->box());
  source->setObjectName(QStringLiteral("about.updates.packageManager"));
  source->setTextFormat(Qt::PlainText);
  source->setWordWrap(true);
  updates->rows()->addWidget(source);
  layout->addWidget(updates);

  // The maker's links; without any, only the notice line.
  const auto links = info.links();
  auto* linkSection = new FormSection(FormSection::Style::card, links.empty() ? QString() : text("about.links"),
                                      text("about.copyright"), content);
  for (const auto& link : links) linkSection->rows()->addWidget(linkRow(link, open));
  linkSection->rows()->setContentsMargins(6, 4, 6, 4);
  linkSection->rows()->setSpacing(0);
  linkSection->box()->setVisible(!links.empty());
  layout->addWidget(linkSection);
  // Takes up the spare height, so the cards stay at the top of a tall window.
  layout->addStretch(1);

  // Comes after the content has its layout: QScrollArea needs the layout in place before it is
  // given the widget.
  scroll->setWidget(content);
  outer->addWidget(scroll);
}

}  // namespace palvex
