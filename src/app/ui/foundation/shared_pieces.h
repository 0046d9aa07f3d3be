// Small presentation pieces the screens share: the card, pills, brand mark, flag badge and the
// settings page's building blocks. Each is set up entirely by its inputs and holds no
// application state.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLayout>
#include <QMargins>
#include <QPen>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/foundation/kit.h"

class QLabel;

namespace ui {

class ElidedLabel;

// A card: the theme surface, slightly translucent, a thin border and a soft shadow.
// The room a Panel's shadow takes around its card, the same in both themes. Texts outside the
// cards are inset by it to line up with the cards' edges.
QMargins panelShadowMargins();

class Panel : public QWidget {
  Q_OBJECT
 public:
  Panel(QWidget* child, QMargins insets, int radius, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }
  int radius() const { return radius_; }
  void setInsets(QMargins insets);
  // The card's own rectangle; the rest of the widget holds its shadow.
  QRect cardRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QWidget* child_;
  int radius_;
};

// A pill holding a label.
class StatusBadge : public QWidget {
  Q_OBJECT
 public:
  StatusBadge(const QString& label, QColor background, QColor foreground,
              QWidget* parent = nullptr);
  void set(const QString& label, QColor background, QColor foreground);
  const QString& label() const { return label_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString label_;
  QColor background_;
  QColor foreground_;
};

// The brand image in a rounded square (the theme surface when no background is given).
class MarluneBrandMark : public QWidget {
  Q_OBJECT
 public:
  MarluneBrandMark(int size, int radius, std::optional<QColor> background = std::nullopt,
                   std::optional<QPen> border = std::nullopt, std::vector<Shadow> shadows = {},
                   QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int size_;
  int radius_;
  std::optional<QColor> background_;
  std::optional<QPen> border_;
  std::vector<Shadow> shadows_;
  QMargins reach_;
};

// A country's flag, 1.38 × size wide; a flag outline on a quiet box when the texts give no
// country code.
class CountryFlagBadge : public QWidget {
  Q_OBJECT
 public:
  CountryFlagBadge(const QString& country, const QString& flagEmoji, int size, int radius,
                   QWidget* parent = nullptr);
  void set(const QString& country, const QString& flagEmoji);
  // The code drawn, none when the placeholder shows.
  const std::optional<QString>& code() const { return code_; }
  bool showsPlaceholder() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::optional<QString> code_;
  int size_;
  int radius_;
};

// A quiet pill with a thin border for "Free" or "Locked".
class AccessTierBadge : public QWidget {
  Q_OBJECT
 public:
  explicit AccessTierBadge(const QString& label, QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString label_;
};

// A settings card: a bold title, a muted description, a divider, then the content.
class SettingsSection : public Panel {
  Q_OBJECT
 public:
  SettingsSection(const QString& title, const QString& description, QWidget* child,
                  QWidget* parent = nullptr);
};

// Side by side from this width up: title and subtitle on the left, the control on the right.
constexpr int kSettingsRowWideWidth = 560;

// A settings line with a title, a muted subtitle and a control. Narrower than 560 the control
// goes under the texts, aligned left.
class SettingsRow : public QWidget {
  Q_OBJECT
 public:
  SettingsRow(const QString& title, const QString& subtitle, QWidget* trailing,
              QWidget* parent = nullptr);
  QWidget* trailing() const { return trailing_; }
  // True when the control shares the title's line at the current width.
  bool sideBySide() const;

 private:
  QWidget* trailing_;
};

// A row with a title and a switch; flipping the switch reports the new value.
class SettingToggleRow : public QWidget {
  Q_OBJECT
 public:
  SettingToggleRow(const QString& title, bool value, std::function<void(bool)> onChanged,
                   QWidget* parent = nullptr);
  void setValue(bool value);
  AnimatedSwitch* toggle() const { return switch_; }

 private:
  AnimatedSwitch* switch_;
  std::function<void(bool)> onChanged_;
};

// An appearance choice: raised with a border when selected, flat and muted otherwise.
class ThemeChoiceChip : public ChoiceButton {
  Q_OBJECT
 public:
  ThemeChoiceChip(const QString& label, const QString& icon, bool selected,
                  std::function<void()> onTap, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString icon_;
};

// A protocol option row ("marlune-protocol-<label>"): bold label with an optional tier pill,
// an optional muted subtitle, and a check in an accent circle when selected.
class ProtocolChoiceTile : public ChoiceButton {
  Q_OBJECT
 public:
  ProtocolChoiceTile(bool selected, const QString& label, std::optional<QString> subtitle,
                     std::optional<QString> badge, std::function<void()> onTap,
                     QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace ui
