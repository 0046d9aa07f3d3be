// The sign-in panel: signs in to an account or creates one. It collects the fields, checks that
// the required ones are filled and hands one submission to the controller, whose answer (an
// error text or nothing) it shows. The mode and closing the panel belong to the controller.
#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/home/home_state_models.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace platform {
class UrlOpener;
}

namespace ui {

class Spinner;
class StrengthMeter;

// The message shown, without sending anything, when a required field is empty.
QString authRequiredFieldsMessage();

// How strong a password looks: one point each for 8 or more characters, a capital A-Z, a digit
// 0-9 and any other character (a blank counts). It only informs; nothing is refused for it.
struct PasswordStrength {
  int score;      // 0 … 4
  QString label;  // "Too weak", "Weak", "Okay", "Good", "Strong"
  QColor color;   // of the lit bars; invalid for 0
  bool operator==(const PasswordStrength&) const = default;
};
PasswordStrength passwordStrength(const QString& password);

struct AuthPanelInputs {
  AuthMode mode = AuthMode::login;
};

struct AuthPanelCallbacks {
  // Asks for the other mode (the home page's mode setter).
  std::function<void(AuthMode)> onModeChanged;
  // Signs in or registers; answers nothing on success or the text to show. It does not fail.
  std::function<QCoro::Task<std::optional<QString>>(AuthSubmission)> onSubmit;
  // Hides the panel (the controller's dismissal).
  std::function<void()> onContinueAsGuest;
};

class AuthPanel : public QWidget {
  Q_OBJECT
 public:
  using Inputs = AuthPanelInputs;
  using Callbacks = AuthPanelCallbacks;

  // `opener` opens the terms and privacy pages and must outlive the panel.
  AuthPanel(Inputs inputs, Callbacks callbacks, platform::UrlOpener& opener,
            QWidget* parent = nullptr);
  ~AuthPanel() override;

  // A new mode keeps the typed texts, both boxes and any message; the name field and the terms
  // box appear or disappear.
  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }

  // The view state.
  bool showPassword() const { return showPassword_; }
  bool acceptedTerms() const;
  bool keepSignedIn() const;
  bool submitting() const { return submitting_; }
  const std::optional<QString>& error() const { return error_; }

  QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The colours of the theme the panel is shown in (known once it sits in the window).
  void restyle();
  void submit();
  QCoro::Task<> send(AuthSubmission submission);
  void openLink(const QString& link);
  void showState();

  Inputs inputs_;
  Callbacks callbacks_;
  platform::UrlOpener& opener_;

  // The control the submission was made from: focus goes back there once the answer is in,
  // not to the first control the busy button handed it to.
  QPointer<QWidget> submittedFrom_;
  bool showPassword_ = false;
  bool submitting_ = false;
  std::optional<QString> error_;

  QScrollArea* scroll_;
  QHBoxLayout* headerRow_;
  QWidget* brandMark_ = nullptr;
  QColor brandBorder_;
  QToolButton* close_;
  QWidget* content_;
  QLabel* title_;
  QLabel* subtitle_;
  QWidget* nameField_;
  QLineEdit* name_;
  QLineEdit* email_;
  QLineEdit* password_;
  QToolButton* eye_;
  QPushButton* forgot_;
  StrengthMeter* strength_;
  QWidget* termsRow_;
  QCheckBox* terms_;
  QCheckBox* keep_;
  QWidget* errorBox_;
  QLabel* errorText_;
  QPushButton* submit_;
  Spinner* spinner_;
  QWidget* registerHint_;
  QLabel* switchPrompt_;
  QPushButton* switch_;
};

}  // namespace ui
