/*
 * Builds the page shown after a failed connect: a tinted badge, a title and explanation chosen by
 * the failure's reason, a panel of numbered steps, then Try again and Cancel buttons. All wording
 * comes from the static steps, title and explanation functions, so it can be checked without
 * building a widget. The constructor stacks everything in one column. A step with a link becomes a
 * StepText whose activation reaches follow, which maps the link name to the location or help
 * callback. Each callback is checked before it is called, so any of them may be left empty.
 */
#include "app/ui/dashboard/connect_failure_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/link_text.h"
#include "app/ui/foundation/panel.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// The page's widest extent, and also the width at which sizeHint asks the layout for its height.
constexpr int kMaxWidth = 560;
// The href values carried by step links; follow treats kLocationLink specially and sends anything
// else to help.
const QString kLocationLink = QStringLiteral("location");
const QString kSupportLink = QStringLiteral("support");

// Only noNetwork takes the offline colour; every other reason shares the error colour, which tints
// both the badge's disc and its icon.
QColor accentFor(ConnectFailureReason reason, const QWidget* w) {
  return reason == ConnectFailureReason::noNetwork ? colorsOf(w).offline : colorsOf(w).error;
}

// The tinted circle with the reason's icon.
class FailureBadge : public QWidget {
 public:
  FailureBadge(ConnectFailureReason reason, QWidget* parent) : QWidget(parent), reason_(reason) {
    setFixedSize(84, 84);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QColor accent = accentFor(reason_, this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The disc is the accent at 20% opacity on a dark theme and 13% on a light one, so the icon,
    // drawn at full strength, stands out against it.
    p.setBrush(withAlpha(accent, brightnessOf(this) == Brightness::dark ? 0.2 : 0.13));
    p.drawEllipse(QRectF(rect()));
    // Each side is inset by 22 pixels, so on the 84-pixel badge the icon box is 40 by 40.
    paintIcon(p, QRectF(rect()).adjusted(22, 22, -22, -22),
              reason_ == ConnectFailureReason::noNetwork ? QStringLiteral("wifi_off")
                                                         : QStringLiteral("error_outline"),
              accent);
  }

 private:
  ConnectFailureReason reason_;
};

// The step number in a small circle tinted with the primary colour.
class StepNumber : public QWidget {
 public:
  // The 26-pixel size matches the minimum height given to each step's text, so a one-line step
  // lines up with its number.
  StepNumber(int number, QWidget* parent) : QWidget(parent), number_(number) {
    setFixedSize(26, 26);
    QFont f = textFont(TextRole::labelMedium);
    f.setWeight(QFont::Bold);
    setFont(f);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QColor primary = colorsOf(this).primary;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Like the failure badge, the tint is stronger on a dark theme: 24% there against 12% on a
    // light one.
    p.setBrush(withAlpha(primary, brightnessOf(this) == Brightness::dark ? 0.24 : 0.12));
    p.drawEllipse(QRectF(rect()));
    p.setPen(primary);
    p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
  }

 private:
  int number_;
};

// A step's text; a step with a link is fixed rich text whose link colour follows the theme, and
// a control of its own that Enter, Space and Select follow. Being a control as a text button
// is, the link takes a text button's label colour, which reads on the dark surface where the
// primary does not.
class StepText : public LinkText {
 public:
  StepText(const ConnectFailurePageView::Step& step, QWidget* parent)
      : LinkText(parent), step_(step) {
    setWordWrap(true);
    setFont(textFont(TextRole::bodyMedium));
    // Only the exact link text "VPN location" maps to the location link; any other link text,
    // "contact support" included, is sent as the support link.
    setLink(step_.link == QLatin1String("VPN location") ? kLocationLink : kSupportLink);
    render();
  }

 protected:
  // The link colour is written into the HTML itself, so a palette change must rebuild the text to
  // pick up the theme's new button label colour.
  void changeEvent(QEvent* event) override {
    LinkText::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) render();
  }

 private:
  void render() {
    // Each piece of wording is HTML-escaped, so characters such as < or & show literally instead
    // of being read as markup; only the anchor is real markup.
    setText(step_.before.toHtmlEscaped() +
            QStringLiteral("<a href=\"%1\" style=\"color: %2; font-weight: 700; "
                           "text-decoration: none;\">%3</a>")
                .arg(link(), colorsOf(this).buttonLabel.name(), step_.link.toHtmlEscaped()) +
            step_.after.toHtmlEscaped());
    // Screen readers get the plain joined wording, without the markup that setText carries.
    setAccessibleName(step_.before + step_.link + step_.after);
  }

  ConnectFailurePageView::Step step_;
};

// Steps with a non-empty link get the rich-text StepText; the rest become plain-text labels that
// show only `before`, which is why plain steps keep all their wording there.
QLabel* stepText(const ConnectFailurePageView::Step& step, QWidget* parent) {
  if (!step.link.isEmpty()) return new StepText(step, parent);
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  label->setFont(textFont(TextRole::bodyMedium));
  label->setTextFormat(Qt::PlainText);
  label->setText(step.before);
  return label;
}

}  // namespace

// noNetwork yields two plain steps; every other reason yields three, with the location link in
// step 2 and the support link in step 3.
std::vector<ConnectFailurePageView::Step> ConnectFailurePageView::steps(
    ConnectFailureReason reason) {
  if (reason == ConnectFailureReason::noNetwork) {
    return {{1, QStringLiteral("Turn off airplane mode, or join a Wi-Fi network."), {}, {}},
            {2, QStringLiteral("Then tap Try again."), {}, {}}};
  }
  return {{1, QStringLiteral("Check that this device still has internet access."), {}, {}},
          {2, QStringLiteral("Select a different "), QStringLiteral("VPN location"),
           QStringLiteral(".")},
          {3, QStringLiteral("If it still fails, "), QStringLiteral("contact support"),
           QStringLiteral(".")}};
}

QString ConnectFailurePageView::title(const ConnectFailure& failure) {
  return failure.reason() == ConnectFailureReason::noNetwork
             ? QStringLiteral("No internet connection")
             : QStringLiteral("Unable to connect");
}

// For noNetwork the failure's own message is ignored; for other reasons that message is shown when
// present, with a generic sentence as the fallback.
QString ConnectFailurePageView::explanation(const ConnectFailure& failure) {
  if (failure.reason() == ConnectFailureReason::noNetwork) {
    return QStringLiteral(
        "This device has no Wi-Fi or mobile data right now, so there is nothing for MarluneVPN "
        "to connect through.");
  }
  return failure.message().value_or(
      QStringLiteral("MarluneVPN could not reach the server on this network."));
}

ConnectFailurePageView::ConnectFailurePageView(Inputs inputs, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
  const ConnectFailure& failure = inputs.failure;
  setObjectName(QStringLiteral("marlune-connect-failure"));
  setMaximumWidth(kMaxWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 8, 0, 0);
  column->setSpacing(0);
  column->addWidget(new FailureBadge(failure.reason(), this), 0, Qt::AlignHCenter);
  column->addSpacing(20);

  auto* heading = new QLabel(title(failure), this);
  heading->setObjectName(QStringLiteral("marlune-connect-failure-title"));
  heading->setTextFormat(Qt::PlainText);
  QFont f = textFont(TextRole::headlineSmall);
  f.setWeight(QFont::Bold);
  heading->setFont(f);
  heading->setWordWrap(true);
  column->addWidget(heading);
  column->addSpacing(8);

  auto* body = new QLabel(explanation(failure), this);
  body->setObjectName(QStringLiteral("marlune-connect-failure-message"));
  body->setTextFormat(Qt::PlainText);
  body->setFont(textFont(TextRole::bodyLarge));
  body->setWordWrap(true);
  body->setProperty("muted", true);
  column->addWidget(body);
  column->addSpacing(20);

  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(14);
  for (const Step& step : steps(failure.reason())) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new StepNumber(step.number, list), 0, Qt::AlignTop);
    QLabel* text = stepText(step, list);
    // A one-line step is as tall as its number, whatever the row's height-for-width says.
    text->setMinimumHeight(26);
    text->setObjectName(QStringLiteral("marlune-connect-failure-step-%1").arg(step.number));
    // Plain-text labels carry no links, so only StepText rows ever reach follow.
    connect(text, &QLabel::linkActivated, this, &ConnectFailurePageView::follow);
    row->addWidget(text, 1);
    rows->addLayout(row);
  }
  auto* steps = new Panel(list, QMargins(18, 16, 18, 16), 22);
  // Never squeezed below what its steps need.
  steps->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  // Minimum height is the panel layout's top and bottom margins plus the rows' minimum height;
  // together with the Minimum vertical policy, a short window cannot crush the wrapped steps.
  steps->setMinimumHeight(steps->layout()->contentsMargins().top() +
                          steps->layout()->contentsMargins().bottom() +
                          rows->minimumSize().height());
  column->addWidget(steps);
  column->addSpacing(22);

  auto* retry = new QPushButton(QStringLiteral("Try again"), this);
  retry->setObjectName(QStringLiteral("marlune-connect-failure-retry"));
  setButtonVariant(retry, ButtonVariant::filled);
  retry->setCursor(Qt::PointingHandCursor);
  connect(retry, &QPushButton::clicked, this, [this] {
    if (callbacks_.onRetry) callbacks_.onRetry();
  });
  column->addWidget(retry);
  column->addSpacing(10);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("marlune-connect-failure-cancel"));
  setButtonVariant(cancel, ButtonVariant::outlined);
  cancel->setCursor(Qt::PointingHandCursor);
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (callbacks_.onCancel) callbacks_.onCancel();
  });
  column->addWidget(cancel);
  // The closing stretch soaks up spare height so the content stays packed at the top.
  column->addStretch(1);
}

// Takes the larger of the height-for-width at 560 pixels and the plain size hint, so text that
// wraps at full width is never under-counted.
QSize ConnectFailurePageView::sizeHint() const {
  return {kMaxWidth, qMax(layout()->heightForWidth(kMaxWidth), layout()->sizeHint().height())};
}

// Any link other than the location name, including an unexpected one, runs onOpenHelp.
void ConnectFailurePageView::follow(const QString& link) {
  const auto& callback =
      link == kLocationLink ? callbacks_.onChooseLocation : callbacks_.onOpenHelp;
  if (callback) callback();
}

}  // namespace ui
