// The sign-in panel and its strength meter.
#include "app/ui/account/auth_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/foundation/art.h"
#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/spinner.h"
#include "app/ui/foundation/television_focus.h"
#include "app/ui/foundation/legal_opener.h"
#include "app/ui/foundation/link_text.h"
#include "app/ui/foundation/marlune_brand_mark.h"
#include "app/ui/foundation/theme.h"
#include "platform/async.h"

namespace ui {

namespace {

// The panel's link and button hue and the strength colours read the same in both
// brightnesses; the error box has a dark form and is restyled with the theme.
const ColorTable& hues() { return colors(Brightness::light); }

// sizeHint always reports this width and measures the content's height at it.
constexpr int kPanelWidth = 400;
constexpr int kBars = 4;
constexpr int kBarHeight = 4;
// Three gaps sit between four bars. On a 200 px wide meter, each bar is (200 − 3·6) / 4 = 45.5 px
// wide.
constexpr int kBarGap = 6;
constexpr int kEyeRoom = 40;  // the password's text keeps clear of the eye button
constexpr int kSpinnerDiameter = 18;
constexpr qreal kSpinnerStroke = 2;

const QString kTermsLink = QStringLiteral("terms");
const QString kPrivacyLink = QStringLiteral("privacy");

// The translucent background lets the panel behind show through. With no parent, the widget gets
// one later from the layout or scroll area it is added to.
QWidget* bare(QWidget* parent = nullptr) {
  auto* w = new QWidget(parent);
  w->setAttribute(Qt::WA_TranslucentBackground);
  return w;
}

QVBoxLayout* column(QWidget* w, int spacing) {
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

// The row opens with a stretch, and callers add their widgets and then a closing stretch, so the
// content sits centred.
QHBoxLayout* centredRow(QWidget* w, int spacing) {
  auto* layout = new QHBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  layout->addStretch(1);
  return layout;
}

// A field: its label (with an optional text button at the right end) above the input.
QWidget* authField(const QString& label, QLineEdit* input, QPushButton* trailing = nullptr) {
  auto* field = bare();
  auto* layout = column(field, 6);
  auto* labelRow = new QHBoxLayout;
  labelRow->setContentsMargins(0, 0, 0, 0);
  labelRow->addWidget(plainLabel(label, TextRole::labelLarge, field), 1);
  if (trailing) labelRow->addWidget(trailing);
  layout->addLayout(labelRow);
  layout->addWidget(input);
  return field;
}

// This is an inline style for the anchor inside rich text, where the widget's own style sheet does
// not reach the link colour.
QString linkStyle() {
  return QStringLiteral("color: %1; text-decoration: underline;").arg(hues().authAccent.name());
}

const QString kEyeStyle =
    QStringLiteral("QToolButton { border: none; border-radius: 6px; background: transparent; }");

// The placeholders are filled in three arg calls, each taking the lowest unfilled numbers: %1
// accent, %2 accent 10% lighter, %3 accent at 45% alpha, %4 radius, %5 text on the hue, %6 that
// text at alpha 200 of 255.
QString indigoButtonStyle(int radius) {
  const QColor accent = hues().authAccent;
  QColor disabled = accent;
  disabled.setAlphaF(0.45);
  QColor disabledText = hues().onHue;
  disabledText.setAlpha(200);
  return QStringLiteral(
             "QPushButton { background: %1; color: %5; border: none; border-radius: %4px;"
             " padding: 12px 20px; min-height: 20px; }"
             " QPushButton:hover { background: %2; }"
             " QPushButton:disabled { background: %3; color: %6; }")
      .arg(accent.name(), accent.lighter(110).name(), disabled.name(QColor::HexArgb))
      .arg(radius)
      .arg(hues().onHue.name(), disabledText.name(QColor::HexArgb));
}

// A button that reads as a link inside a sentence.
QString linkButtonStyle() {
  return QStringLiteral(
             "QPushButton { color: %1; background: transparent; border: none; border-radius: 6px;"
             " padding: 2px; }"
             " QPushButton:hover { text-decoration: underline; }")
      .arg(hues().authAccent.name());
}

}  // namespace

QString authRequiredFieldsMessage() {
  return QStringLiteral("Please complete all required fields.");
}

// Each character counts toward at most one class, and lowercase ASCII counts toward none.
// "abc12345" scores length 1 + digit 1 = 2, "Okay". "Ab1!" scores capital, digit and other = 3,
// but with only 4 characters it gets no length point, so it is "Good".
PasswordStrength passwordStrength(const QString& password) {
  bool capital = false;
  bool digit = false;
  bool other = false;
  for (const QChar c : password) {
    const char16_t u = c.unicode();
    if (u >= u'A' && u <= u'Z') {
      capital = true;
    } else if (u >= u'0' && u <= u'9') {
      digit = true;
    } else if (!(u >= u'a' && u <= u'z')) {
      other = true;
    }
  }
  // Each bool adds 0 or 1, so the score runs from 0 to 4.
  const int score = (password.size() >= 8) + capital + digit + other;
  switch (score) {
    case 1:
      return {1, QStringLiteral("Weak"), hues().rose};
    case 2:
      return {2, QStringLiteral("Okay"), hues().amber};
    case 3:
      return {3, QStringLiteral("Good"), hues().sky};
    case 4:
      return {4, QStringLiteral("Strong"), hues().green};
    // An empty password, or a short one of lowercase ASCII only, lands here. Its invalid colour is
    // never painted, because no bar is lit at score 0.
    default:
      return {0, QStringLiteral("Too weak"), QColor()};
  }
}

// Four thin bars, the first `score` of them lit, and the strength's name under them.
class StrengthMeter : public QWidget {
 public:
  explicit StrengthMeter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("marlune-auth-strength"));
    auto* layout = column(this, 6);
    bars_ = new Bars(this);
    label_ = plainLabel({}, TextRole::bodySmall, this, {.muted = true});
    label_->setObjectName(QStringLiteral("marlune-auth-strength-label"));
    layout->addWidget(bars_);
    layout->addWidget(label_);
  }

  // update() repaints the bars with the new score and colour. The label alone would not make them
  // redraw.
  void set(const PasswordStrength& strength) {
    bars_->strength = strength;
    bars_->update();
    label_->setText(strength.label);
  }
  const PasswordStrength& strength() const { return bars_->strength; }

 private:
  class Bars : public QWidget {
   public:
    explicit Bars(QWidget* parent) : QWidget(parent) { setFixedHeight(kBarHeight); }
    // The meter starts from the empty password's result, score 0, so no bar is lit before the
    // first set.
    PasswordStrength strength = passwordStrength({});

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      // The gaps are taken from the width first, and the rest is split evenly, so the last bar
      // ends at the right edge.
      const qreal w = (width() - (kBars - 1) * kBarGap) / qreal(kBars);
      for (int i = 0; i < kBars; ++i) {
        // Bars with an index below the score take the strength's colour. For score 2, bars 0 and 1
        // are lit and bars 2 and 3 are unlit.
        p.setBrush(i < strength.score ? strength.color : mutedSurfaceBar());
        p.drawRoundedRect(QRectF(i * (w + kBarGap), 0, w, kBarHeight), kBarHeight / 2.0,
                          kBarHeight / 2.0);
      }
    }

   private:
    // The quiet surface is nearly the panel's own colour in light mode; a touch of the border
    // keeps the unlit bars visible.
    QColor mutedSurfaceBar() const {
      return brightnessOf(this) == Brightness::dark ? mutedSurface(this) : borderColor(this);
    }
  };

  Bars* bars_;
  QLabel* label_;
};

// Every control for both modes is built once here. Which ones show, and their texts, is decided
// later by showState, so a mode change only toggles visibility.
AuthPanel::AuthPanel(Inputs inputs, Callbacks callbacks, platform::UrlOpener& opener,
                     QWidget* parent)
    : QWidget(parent), inputs_(inputs), callbacks_(std::move(callbacks)), opener_(opener) {
  setObjectName(QStringLiteral("marlune-auth-panel"));
  setFont(textFont(TextRole::bodyMedium));
  // The scroll area lets the panel scroll vertically when its overlay gives it less height than
  // the content needs. It never scrolls sideways.
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFocusPolicy(Qt::NoFocus);  // no Tab stop that shows nothing
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  column(this, 0)->addWidget(scroll_);
  // content_ is made without a parent, and setWidget takes it into the scroll area.
  content_ = bare();
  scroll_->setWidget(content_);
  auto* layout = column(content_, 14);

  // Header: the brand, and a close button that goes on as a guest.
  auto* header = bare(content_);
  // This row is kept as a member so restyle can put the brand mark in front of the title later.
  headerRow_ = new QHBoxLayout(header);
  headerRow_->setContentsMargins(0, 0, 0, 0);
  headerRow_->setSpacing(10);
  headerRow_->addWidget(plainLabel(QStringLiteral("MarluneVPN"), TextRole::titleMedium, header), 1);
  close_ = new QToolButton(header);
  close_->setObjectName(QStringLiteral("marlune-auth-close"));
  close_->setToolTip(QStringLiteral("Continue as guest"));
  close_->setAccessibleName(QStringLiteral("Close"));
  close_->setIconSize(QSize(20, 20));
  close_->setCursor(Qt::PointingHandCursor);
  setButtonVariant(close_, ButtonVariant::icon);
  connect(close_, &QToolButton::clicked, this, [this] {
    if (callbacks_.onContinueAsGuest) callbacks_.onContinueAsGuest();
  });
  headerRow_->addWidget(close_);
  layout->addWidget(header);
  layout->addSpacing(4);

  // The title and subtitle start empty, and showState fills them for the current mode.
  title_ = plainLabel({}, TextRole::headlineSmall, content_);
  subtitle_ = plainLabel({}, TextRole::bodyMedium, content_, {.muted = true});
  subtitle_->setWordWrap(true);
  auto* titles = bare(content_);
  auto* titleColumn = column(titles, 4);
  titleColumn->addWidget(title_);
  titleColumn->addWidget(subtitle_);
  layout->addWidget(titles);

  // Fields.
  name_ = new QLineEdit(content_);
  name_->setObjectName(QStringLiteral("marlune-auth-name"));
  name_->setPlaceholderText(QStringLiteral("Alex Morgan"));
  name_->setAccessibleName(QStringLiteral("Full name"));
  // The whole field, label included, is kept so showState can hide it in login mode.
  nameField_ = authField(QStringLiteral("Full name"), name_);
  layout->addWidget(nameField_);

  email_ = new QLineEdit(content_);
  email_->setObjectName(QStringLiteral("marlune-auth-email"));
  email_->setPlaceholderText(QStringLiteral("you@example.com"));
  email_->setAccessibleName(QStringLiteral("Email"));
  layout->addWidget(authField(QStringLiteral("Email"), email_));

  password_ = new QLineEdit(content_);
  password_->setObjectName(QStringLiteral("marlune-auth-password"));
  password_->setPlaceholderText(QStringLiteral("••••••••"));
  password_->setEchoMode(QLineEdit::Password);
  password_->setAccessibleName(QStringLiteral("Password"));
  password_->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
  // This leaves a right margin of 40 − 14 = 26 px for the eye button, so typed text does not run
  // under it.
  password_->setTextMargins(0, 0, kEyeRoom - 14, 0);
  // The eye is a child of the line edit and is placed by a layout set on the line edit itself, so
  // it sits inside the field at its right end.
  eye_ = new QToolButton(password_);
  eye_->setObjectName(QStringLiteral("marlune-auth-eye"));
  eye_->setCursor(Qt::PointingHandCursor);
  eye_->setIconSize(QSize(20, 20));
  eye_->setStyleSheet(kEyeStyle);
  auto* eyeRow = new QHBoxLayout(password_);
  eyeRow->setContentsMargins(0, 0, 10, 0);
  eyeRow->addStretch(1);
  eyeRow->addWidget(eye_, 0, Qt::AlignVCenter);
  connect(eye_, &QToolButton::clicked, this, [this] {
    // The toggle only flips the flag, and showState then applies the echo mode, icon and tooltip.
    showPassword_ = !showPassword_;
    showState();
  });
  forgot_ = new QPushButton(QStringLiteral("Forgot?"), content_);
  forgot_->setObjectName(QStringLiteral("marlune-auth-forgot"));
  forgot_->setStyleSheet(linkButtonStyle());
  forgot_->setFont(textFont(TextRole::labelLarge, QFont::DemiBold));
  forgot_->setCursor(Qt::PointingHandCursor);
  layout->addWidget(authField(QStringLiteral("Password"), password_, forgot_));
  // Every keystroke goes through showState, which keeps the strength meter and its visibility
  // current.
  connect(password_, &QLineEdit::textChanged, this, [this] { showState(); });

  strength_ = new StrengthMeter(content_);
  layout->addWidget(strength_);

  // The terms box (register) or "Keep me signed in" (login), at the start of the line.
  termsRow_ = bare(content_);
  auto* termsLine = new QHBoxLayout(termsRow_);
  termsLine->setContentsMargins(0, 0, 0, 0);
  termsLine->setSpacing(8);
  terms_ = new QCheckBox(termsRow_);
  terms_->setObjectName(QStringLiteral("marlune-auth-terms"));
  terms_->setAccessibleName(QStringLiteral("I agree to the Terms and Privacy Policy."));
  // The sentence in pieces: each link is a control of its own, reached by Tab and followed
  // by Enter, Space or Select.
  auto* termsText = new QWidget(termsRow_);
  termsText->setObjectName(QStringLiteral("marlune-auth-terms-text"));
  auto* sentence = new QHBoxLayout(termsText);
  sentence->setContentsMargins(0, 0, 0, 0);
  sentence->setSpacing(0);
  const auto words = [&](const QString& text) {
    auto* piece = new QLabel(text, termsText);
    piece->setTextFormat(Qt::PlainText);
    sentence->addWidget(piece);
  };
  const auto link = [&](const QString& text, const QString& href, const QString& name) {
    auto* piece = new LinkText(termsText);
    piece->setObjectName(name);
    // The href is one of the two fixed keys above, not a URL. openLink turns the key into the page
    // to open, and the visible text is escaped so it is never read as markup.
    piece->setText(QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>")
                       .arg(href, linkStyle(), text.toHtmlEscaped()));
    piece->setLink(href);
    piece->setAccessibleName(text);
    connect(piece, &QLabel::linkActivated, this, [this](const QString& l) { openLink(l); });
    sentence->addWidget(piece);
  };
  words(QStringLiteral("I agree to the "));
  link(QStringLiteral("Terms"), kTermsLink, QStringLiteral("marlune-auth-terms-link"));
  words(QStringLiteral(" and "));
  link(QStringLiteral("Privacy Policy"), kPrivacyLink, QStringLiteral("marlune-auth-privacy-link"));
  words(QStringLiteral("."));
  sentence->addStretch(1);
  // Ticking or clearing the box re-runs showState, which enables or disables the submit button in
  // register mode.
  connect(terms_, &QCheckBox::toggled, this, [this] { showState(); });
  termsLine->addWidget(terms_, 0, Qt::AlignTop);
  termsLine->addWidget(termsText, 1);
  layout->addWidget(termsRow_);
  keep_ = new QCheckBox(QStringLiteral("Keep me signed in"), content_);
  keep_->setObjectName(QStringLiteral("marlune-auth-keep"));
  keep_->setChecked(true);  // read by nothing
  layout->addWidget(keep_);

  // The controller's answer.
  errorBox_ = new QWidget(content_);
  errorBox_->setObjectName(QStringLiteral("marlune-auth-error-box"));
  errorBox_->setAttribute(Qt::WA_StyledBackground);
  // The text starts empty, and showState fills it from error_.
  errorText_ = plainLabel({}, TextRole::bodyMedium, errorBox_);
  errorText_->setObjectName(QStringLiteral("marlune-auth-error"));
  errorText_->setWordWrap(true);
  auto* errorLayout = column(errorBox_, 0);
  errorLayout->setContentsMargins(14, 10, 14, 10);
  errorLayout->addWidget(errorText_);
  layout->addWidget(errorBox_);

  submit_ = new QPushButton(content_);
  submit_->setObjectName(QStringLiteral("marlune-auth-submit"));
  submit_->setCursor(Qt::PointingHandCursor);
  submit_->setStyleSheet(indigoButtonStyle(16));
  submit_->setFont(textFont(TextRole::labelLarge, QFont::DemiBold));
  // The spinner is a child of the button and centred between two stretches. It shows only while
  // submitting, when showState blanks the button text.
  spinner_ = new Spinner(kSpinnerDiameter, kSpinnerStroke, submit_);
  spinner_->setColor(hues().onHue);
  auto* spinnerRow = centredRow(submit_, 0);
  spinnerRow->addWidget(spinner_);
  spinnerRow->addStretch(1);
  connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
  // Enter in any field submits only when the button is enabled. An unticked terms box in register
  // mode, or a request already running, makes Enter do nothing.
  for (QLineEdit* field : {name_, email_, password_}) {
    connect(field, &QLineEdit::returnPressed, this, [this] {
      if (submit_->isEnabled()) submit();
    });
  }
  layout->addWidget(submit_);

  registerHint_ = bare(content_);
  auto* hintRow = centredRow(registerHint_, 6);
  auto* check = new QLabel(registerHint_);
  check->setPixmap(iconPixmap(QStringLiteral("check"), 16, hues().green, devicePixelRatioF()));
  hintRow->addWidget(check);
  hintRow->addWidget(plainLabel(QStringLiteral("Works on all devices"), TextRole::bodySmall,
                                registerHint_, {.muted = true}));
  hintRow->addStretch(1);
  layout->addWidget(registerHint_);

  auto* switchRow = bare(content_);
  auto* switchLine = centredRow(switchRow, 2);
  switchPrompt_ = plainLabel({}, TextRole::bodyMedium, switchRow, {.muted = true});
  switch_ = new QPushButton(switchRow);
  switch_->setObjectName(QStringLiteral("marlune-auth-switch"));
  switch_->setStyleSheet(linkButtonStyle());
  switch_->setFont(textFont(TextRole::labelLarge, QFont::DemiBold));
  switch_->setCursor(Qt::PointingHandCursor);
  // The panel only asks for the other mode; its own mode changes when the controller calls
  // setInputs.
  connect(switch_, &QPushButton::clicked, this, [this] {
    if (callbacks_.onModeChanged) {
      callbacks_.onModeChanged(inputs_.mode == AuthMode::register_ ? AuthMode::login
                                                                   : AuthMode::register_);
    }
  });
  switchLine->addWidget(switchPrompt_);
  switchLine->addWidget(switch_);
  switchLine->addStretch(1);
  layout->addWidget(switchRow);

  auto* guestRow = bare(content_);
  auto* guestLine = centredRow(guestRow, 0);
  auto* guest = new QPushButton(QStringLiteral("Continue as guest"), guestRow);
  guest->setObjectName(QStringLiteral("marlune-auth-guest"));
  guest->setCursor(Qt::PointingHandCursor);
  setButtonVariant(guest, ButtonVariant::text);
  connect(guest, &QPushButton::clicked, this, [this] {
    if (callbacks_.onContinueAsGuest) callbacks_.onContinueAsGuest();
  });
  guestLine->addWidget(guest);
  guestLine->addStretch(1);
  layout->addWidget(guestRow);

  // This must come after every widget exists, because restyle touches most of them and ends in
  // showState, which sets the first texts and visibility.
  restyle();
}

AuthPanel::~AuthPanel() = default;

void AuthPanel::setInputs(Inputs inputs) {
  inputs_ = inputs;
  showState();
}

// The theme is known only once the panel sits in the window, so the colours are applied again when
// it first shows.
void AuthPanel::showEvent(QShowEvent* event) {
  restyle();
  QWidget::showEvent(event);
}

void AuthPanel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) restyle();
  QWidget::changeEvent(event);
}

// The brand mark is rebuilt only when the border colour differs from the one it was drawn with.
// The old mark is deleted first, so only one stays in the header.
void AuthPanel::restyle() {
  const QColor border = borderColor(this);
  if (!brandMark_ || border != brandBorder_) {
    delete brandMark_;
    brandBorder_ = border;
    brandMark_ = new MarluneBrandMark(36, 12, std::nullopt, QPen(border, 1), {});
    // Index 0 puts the mark before the title label, which keeps the stretch, and the close button
    // stays at the far end.
    headerRow_->insertWidget(0, brandMark_);
  }
  close_->setIcon(icon(QStringLiteral("close"), mutedText(this)));
  // Their own sheets hide the window's focus ring: each carries one in this theme's colours.
  submit_->setStyleSheet(indigoButtonStyle(16) +
                         keyboardFocusRule(this, QStringLiteral("QPushButton"),
                                           QStringLiteral("10px 18px"), true));
  for (QPushButton* link : {forgot_, switch_}) {
    link->setStyleSheet(linkButtonStyle() + keyboardFocusRule(this, QStringLiteral("QPushButton"),
                                                              QStringLiteral("0px")));
  }
  eye_->setStyleSheet(kEyeStyle + keyboardFocusRule(this, QStringLiteral("QToolButton"),
                                                    QStringLiteral("0px")));
  // Unlike the fixed hues above, the error box takes its colours from the theme the panel is shown
  // in.
  const ColorTable& t = colorsOf(this);
  const QString box = QStringLiteral(
                          "#marlune-auth-error-box { background: %1; border: 1px solid %2;"
                          " border-radius: 12px; }")
                          .arg(t.authErrorFill.name(), t.authErrorBorder.name());
  if (errorBox_->styleSheet() != box) errorBox_->setStyleSheet(box);
  const QString text = QStringLiteral("color: %1;").arg(t.authErrorText.name());
  if (errorText_->styleSheet() != text) errorText_->setStyleSheet(text);
  // The eye icon depends on the muted text colour of the current theme, so showState redraws it
  // too.
  showState();
}

bool AuthPanel::acceptedTerms() const { return terms_->isChecked(); }

bool AuthPanel::keepSignedIn() const { return keep_->isChecked(); }

// Polishing first applies fonts and style sheets before measuring. Height-for-width counts the
// word-wrapped subtitle and error text at 400 px, so a long error makes the panel ask for more
// height.
QSize AuthPanel::sizeHint() const {
  content_->ensurePolished();
  const int height = content_->layout()->hasHeightForWidth()
                         ? content_->layout()->totalHeightForWidth(kPanelWidth)
                         : content_->sizeHint().height();
  return {kPanelWidth, height};
}

void AuthPanel::submit() {
  // A second press while a request runs is dropped, so one submission is in flight at a time.
  if (submitting_) return;
  const QString email = email_->text().trimmed();
  const QString password = password_->text();  // as typed: blanks are part of a password
  const QString name = name_->text().trimmed();
  const bool registering = inputs_.mode == AuthMode::register_;
  // The name is required only when registering. In login mode, an empty name field passes this
  // check.
  if (email.isEmpty() || password.isEmpty() || (registering && name.isEmpty())) {
    error_ = authRequiredFieldsMessage();
    showState();
    return;
  }
  submitting_ = true;
  error_.reset();
  QWidget* focused = QApplication::focusWidget();
  // Focus is remembered only when it was inside this panel. Otherwise nothing is restored after
  // the answer.
  submittedFrom_ = focused && isAncestorOf(focused) ? focused : nullptr;
  // The button is disabled while the request runs; left to itself, focus would move on to the
  // next control (the close button after a wrap), which a second Enter presses. It waits on the
  // password instead, where Enter sends nothing twice, and comes back to the button after.
  if (focused == submit_) password_->setFocus(Qt::OtherFocusReason);
  showState();
  // submit returns at once, and the answer arrives later in send, which clears submitting_.
  platform::fireAndForget(send(AuthSubmission(inputs_.mode, email, password, name)));
}

QCoro::Task<> AuthPanel::send(AuthSubmission submission) {
  // The guarded pointer becomes null if the panel is deleted during the await, and the check below
  // then stops before touching members.
  QPointer<AuthPanel> self(this);
  // The callback is copied before the await, so the function stays alive even if the panel, and
  // callbacks_ with it, is destroyed meanwhile.
  auto onSubmit = callbacks_.onSubmit;
  std::optional<QString> answer;
  // Without an onSubmit, the answer stays empty: no error shows and the button comes back.
  if (onSubmit) {
    try {
      answer = co_await onSubmit(std::move(submission));
    } catch (...) {
      // The controller answers every failure with a text; should one escape anyway, the
      // button comes back so the user can try again.
    }
  }
  // The controller removes the panel after a successful sign-in.
  if (!self) co_return;
  submitting_ = false;
  // An empty answer clears the error box, and a text fills it.
  error_ = answer;
  showState();
  // A refusal is corrected where it was sent from: the field, or the button enabled again.
  if (submittedFrom_ && canTakeFocus(submittedFrom_) && submittedFrom_->isVisible()) {
    submittedFrom_->setFocus(Qt::OtherFocusReason);
  }
  // The pointer is cleared either way, so the next submission starts without a stale target.
  submittedFrom_ = nullptr;
}

void AuthPanel::openLink(const QString& link) {
  // Any key other than the terms key opens the privacy page.
  const QString url = link == kTermsLink ? termsOfServiceUrl() : privacyPolicyUrl();
  // The open runs after this returns, so it gets a guarded pointer to the panel rather than a
  // plain one.
  platform::fireAndForget(openLegalUrlFromScreen(QPointer<QWidget>(this), opener_, url));
}

// Every visible piece is derived from inputs_, showPassword_, submitting_, error_ and the terms
// box. It can be called any number of times, and callers use it after each change to that state.
void AuthPanel::showState() {
  const bool registering = inputs_.mode == AuthMode::register_;
  title_->setText(registering ? QStringLiteral("Create your account")
                              : QStringLiteral("Welcome back"));
  subtitle_->setText(registering
                         ? QStringLiteral("Start protecting your connection in under a minute.")
                         : QStringLiteral("Sign in to continue to MarluneVPN."));
  nameField_->setVisible(registering);
  forgot_->setVisible(!registering);

  password_->setEchoMode(showPassword_ ? QLineEdit::Normal : QLineEdit::Password);
  // The crossed eye while the password shows: pressing it hides the password again.
  eye_->setIcon(
      icon(showPassword_ ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
           mutedText(this)));
  eye_->setToolTip(showPassword_ ? QStringLiteral("Hide password")
                                 : QStringLiteral("Show password"));
  eye_->setAccessibleName(eye_->toolTip());

  // The meter hides until the first character in register mode, so an empty password never shows
  // "Too weak".
  strength_->setVisible(registering && !password_->text().isEmpty());
  strength_->set(passwordStrength(password_->text()));
  termsRow_->setVisible(registering);
  keep_->setVisible(!registering);

  errorBox_->setVisible(error_.has_value());
  errorText_->setText(error_.value_or(QString()));

  // In register mode with the box unticked, the button is disabled. In login mode, it is disabled
  // only while a request runs.
  submit_->setEnabled(!submitting_ && (!registering || terms_->isChecked()));
  // While submitting, the text is blanked so only the spinner shows on the button.
  submit_->setText(submitting_   ? QString()
                   : registering ? QStringLiteral("Create account")
                                 : QStringLiteral("Sign in"));
  spinner_->setVisible(submitting_);
  registerHint_->setVisible(registering);
  switchPrompt_->setText(registering ? QStringLiteral("Already have an account? ")
                                     : QStringLiteral("Don't have an account? "));
  switch_->setText(registering ? QStringLiteral("Sign in") : QStringLiteral("Create one"));
  // What shows decides the height the panel asks its overlay for.
  updateGeometry();
}

}  // namespace ui
