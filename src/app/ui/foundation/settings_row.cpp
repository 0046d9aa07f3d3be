// The row's own layout places the control beside the texts or under them by width.
#include "app/ui/foundation/settings_row.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/foundation/kit.h"
#include "app/ui/foundation/theme.h"

namespace ui {

namespace {

// This is the horizontal gap between texts and control in the wide arrangement. It also counts
// toward the natural width.
constexpr int kRowGap = 16;

// Title and subtitle on the left, the control on the right; at narrow widths the control goes
// on its own line under them.
class SettingsRowLayout : public QLayout {
 public:
  // The layout owns both items and deletes them in its destructor.
  SettingsRowLayout(QWidget* parent, QLayoutItem* texts, QLayoutItem* trailing)
      : QLayout(parent), texts_(texts), trailing_(trailing) {
    setContentsMargins(0, 10, 0, 10);
  }
  ~SettingsRowLayout() override {
    delete texts_;
    delete trailing_;
  }
  // Items cannot be added or taken out. count is fixed at 2 and takeAt returns nullptr, so the
  // destructor stays the only owner of texts_ and trailing_.
  void addItem(QLayoutItem*) override {}
  int count() const override { return 2; }
  QLayoutItem* itemAt(int i) const override {
    return i == 0 ? texts_ : i == 1 ? trailing_ : nullptr;
  }
  QLayoutItem* takeAt(int) override { return nullptr; }
  // The row grows only in width; its height comes from heightForWidth.
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  // This measures without moving anything: arrange runs with apply false on a rect of the asked
  // width and zero height.
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  // Parents size their children by size hints, so the hint's height is the one for the width
  // the row was last given (the natural width before the first layout).
  QSize sizeHint() const override {
    const QMargins m = contentsMargins();
    const int natural =
        texts_->sizeHint().width() + kRowGap + trailing_->sizeHint().width() + m.left() + m.right();
    // With texts 300 wide and a control 50 wide, the natural width is 300+16+50 = 366.
    const int width = lastWidth_ > 0 ? lastWidth_ : natural;
    return {natural, heightForWidth(width)};
  }
  // The minimum width is the wider of the two items' minimums, because at narrow widths they
  // stack. The minimum height counts only the texts and the vertical margins.
  QSize minimumSize() const override {
    const QMargins m = contentsMargins();
    return {qMax(texts_->minimumSize().width(), trailing_->minimumSize().width()) + m.left() +
                m.right(),
            texts_->minimumSize().height() + m.top() + m.bottom()};
  }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    // Children are placed first. Then a width change is recorded so that sizeHint reports the
    // height for this new width.
    const int height = arrange(rect, true);
    if (rect.width() != lastWidth_) {
      lastWidth_ = rect.width();
      // The height this width needs differs: ask the parent for it.
      if (height != rect.height() && parentWidget()) parentWidget()->updateGeometry();
    }
  }
  // This is static so SettingsRow::sideBySide applies the same threshold as the layout. It tests
  // the full rect width, margins included; the horizontal margins are zero.
  static bool wide(int width) { return width >= kSettingsRowWideWidth; }

 private:
  int textsHeight(int width) const {
    return texts_->hasHeightForWidth() ? texts_->heightForWidth(width)
                                       : texts_->sizeHint().height();
  }
  int arrange(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    // The control's hint width is capped at the usable width so it cannot spill past the row. Its
    // height is left as hinted.
    const QSize control = trailing_->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
    int height;
    if (wide(rect.width())) {
      // For a 600-wide rect with a 50x30 control, the texts get 600-50-16 = 534. The clamp at 0
      // stops very wide controls from giving a negative width.
      const int textWidth = qMax(0, area.width() - control.width() - kRowGap);
      const int th = textsHeight(textWidth);
      // The taller of texts and control sets the row height, and the shorter one is centred in it.
      // With texts 40 high and a 30-high control, the control sits 5 below the top.
      height = qMax(th, control.height());
      if (apply) {
        texts_->setGeometry(QRect(area.left(), area.top() + (height - th) / 2, textWidth, th));
        // area.right()+1 is the exclusive right edge, so the control ends flush with the row's
        // right side.
        trailing_->setGeometry(QRect(area.right() + 1 - control.width(),
                                     area.top() + (height - control.height()) / 2, control.width(),
                                     control.height()));
      }
    } else {
      const int th = textsHeight(area.width());
      // Narrow rows stack the texts, a 12-pixel gap and the control. Texts 60 high and a 30-high
      // control give 102, and the margins make that 122.
      height = th + 12 + control.height();
      if (apply) {
        texts_->setGeometry(QRect(area.left(), area.top(), area.width(), th));
        trailing_->setGeometry(
            QRect(area.left(), area.top() + th + 12, control.width(), control.height()));
      }
    }
    // The 10-pixel top and bottom margins are added, so callers get the height of the whole row.
    return height + m.top() + m.bottom();
  }

  QLayoutItem* texts_;
  QLayoutItem* trailing_;
  int lastWidth_ = 0;
};

}  // namespace

SettingsRow::SettingsRow(const QString& title, const QString& subtitle, QWidget* trailing,
                         QWidget* parent)
    : QWidget(parent), trailing_(trailing) {
  auto* texts = new QWidget(this);
  // The texts live in their own widget so the custom layout can treat title and subtitle as a
  // single item.
  auto* textLayout = new QVBoxLayout(texts);
  textLayout->setContentsMargins(0, 0, 0, 0);
  textLayout->setSpacing(2);
  auto* heading = plainLabel(title, TextRole::titleSmall, texts);
  // Wrapping lets a long title take more lines instead of widening the row, and heightForWidth
  // accounts for those lines.
  heading->setWordWrap(true);
  QFont f = heading->font();
  f.setWeight(QFont::DemiBold);
  heading->setFont(f);
  textLayout->addWidget(heading);
  textLayout->addWidget(
      plainLabel(subtitle, TextRole::bodyMedium, texts, {.wrap = true, .muted = true}));
  // The control is reparented to the row before its layout item is made, so the layout places a
  // child of this widget.
  trailing_->setParent(this);
  // The layout installs itself on this widget through its QLayout(parent) constructor. The
  // returned pointer is therefore not needed.
  auto* layout = new SettingsRowLayout(this, new QWidgetItem(texts), new QWidgetItem(trailing_));
  (void)layout;
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Height-for-width makes parent layouts ask this row for its height at a given width, so wrapped
  // texts and the stacked arrangement get their room.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// This compares the row's current width with the same threshold the layout uses. Before the first
// layout, width() may not be the final one.
bool SettingsRow::sideBySide() const { return SettingsRowLayout::wide(width()); }

}  // namespace ui
