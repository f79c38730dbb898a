#include "palvex/feedback/widgets/ButtonStyle.hpp"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"

namespace palvex {

namespace {

// Draws a push button filled with the palette's highlight colour and its
// text in the highlighted-text colour, with a ring of that colour inside its
// edge while it has the focus; everything else as the application's style
// does. The colours come from the palette at each paint, so the button
// follows a change of the application's palette.
class PrimaryButtonStyle final : public QProxyStyle {
 public:
  // Over a new copy of the application's style (the proxy owns its base).
  PrimaryButtonStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_PanelButtonCommand || !(option->state & State_Enabled)) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    QColor fill = option->palette.color(QPalette::Highlight);
    if (option->state & State_Sunken) {
      fill = fill.darker(115);
    } else if (option->state & State_MouseOver) {
      fill = fill.lighter(108);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(fill.darker(125));
    painter->setBrush(fill);
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    // The fill is the colour other buttons mark their focus with, so the
    // focus shows as a ring of the text's colour inside the edge.
    if (option->state & State_HasFocus) {
      QColor ring = option->palette.color(QPalette::HighlightedText);
      ring.setAlphaF(0.9f);
      painter->setPen(QPen(ring, 1.5));
      painter->setBrush(Qt::NoBrush);
      painter->drawRoundedRect(QRectF(option->rect).adjusted(2.5, 2.5, -2.5, -2.5), 2, 2);
    }
    painter->restore();
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_PushButtonLabel || !button || !(option->state & State_Enabled)) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    QStyleOptionButton label = *button;
    label.palette.setColor(QPalette::ButtonText, label.palette.color(QPalette::HighlightedText));
    QProxyStyle::drawControl(element, &label, painter, widget);
  }
};

// One style object serves every primary button; it goes with the application.
QStyle* primaryButtonStyle() {
  static QPointer<QStyle> style;
  if (!style) {
    style = new PrimaryButtonStyle;
    style->setParent(QCoreApplication::instance());
  }
  return style;
}

constexpr const char* kPrimaryRoleName = "palvex-primary-button";

// Keeps a primary button the default button of the dialog it is shown in. A
// dialog learns of its default button only when the button becomes default
// while already inside it; buttons are usually made first and placed into a
// dialog with the content around them, and the dialog would then make the
// first other button default when it opens, so that Return pressed that one.
class PrimaryRole final : public QObject {
 public:
  explicit PrimaryRole(QPushButton& button) : QObject(&button), button_(button) {
    setObjectName(QLatin1String(kPrimaryRoleName));
    button_.setDefault(true);
    button_.setStyle(primaryButtonStyle());
    button_.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &button_ && event->type() == QEvent::Show) {
      button_.setDefault(false);
      button_.setDefault(true);
    }
    return false;
  }

 private:
  QPushButton& button_;
};

}  // namespace

void applyButtonStyle(QPushButton& button, ButtonStyle style) {
  QObject* role = button.findChild<QObject*>(QLatin1String(kPrimaryRoleName), Qt::FindDirectChildrenOnly);
  switch (style) {
    case ButtonStyle::tool:
      delete role;
      button.setDefault(false);
      if (button.style() == primaryButtonStyle()) button.setStyle(nullptr);
      break;
    case ButtonStyle::primary:
      if (!role) new PrimaryRole(button);
      break;
  }
}

QPushButton* makeButton(std::string_view textKey, ButtonStyle style, QWidget* parent) {
  const QString text = QString::fromStdString(L10n::string(textKey));
  auto* button = new QPushButton(mnemonicEscaped(text), parent);
  button->setObjectName(keyName(textKey));
  button->setAccessibleName(text);
  applyButtonStyle(*button, style);
  return button;
}

QString mnemonicEscaped(const QString& text) {
  QString escaped = text;
  escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
  return escaped;
}

}  // namespace palvex
