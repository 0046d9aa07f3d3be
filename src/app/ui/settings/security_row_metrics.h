// Sizes of the protection rows in their dense and full forms; used by the row and the panel.
#pragma once

#include <QtGlobal>

namespace ui::security_row {

// Dense rows sit on the settings page; the full size is for a panel of its own.
struct RowMetrics {
  int tile;
  int icon;
  int radius;
  int tileRadius;
  int padding;
  int gap;
  qreal switchScale;
};
inline constexpr RowMetrics kDenseRow{30, 17, 14, 9, 10, 10, 0.82};
inline constexpr RowMetrics kFullRow{36, 20, 18, 11, 14, 12, 1.0};
inline constexpr int kDenseRowGap = 8;
inline constexpr int kFullRowGap = 10;
inline constexpr int kDenseSubtitleLines = 2;
// Enough for any subtitle: the full-size rows never cut it.
inline constexpr int kFullSubtitleLines = 50;

inline const RowMetrics& metrics(bool dense) { return dense ? kDenseRow : kFullRow; }

}  // namespace ui::security_row
