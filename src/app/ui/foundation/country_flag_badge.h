// A country's flag from the bundled images, or a placeholder when no country code is known.
#pragma once

#include <QWidget>
#include <optional>

namespace ui {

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

}  // namespace ui
