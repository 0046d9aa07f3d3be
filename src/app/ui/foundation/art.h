// The pictures the screens draw: Material "round" icons, country flags and the brand art. All
// are compiled in; each file is parsed only when it is first drawn and then kept as a pixmap
// per size and colour.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace ui {

// `name` is the icon's file name in the round set ("outlined_flag"); the glyph is tinted.
QPixmap iconPixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1);
QIcon icon(const QString& name, const QColor& color);
void paintIcon(QPainter& painter, const QRectF& box, const QString& name, const QColor& color);

// `code` is an upper- or lower-case two-letter country code.
bool hasFlag(const QString& code);
// Fills `box` with the flag (cropped to keep its proportions) inside rounded corners.
void paintFlag(QPainter& painter, const QRectF& box, const QString& code, qreal radius);
// How many flag files have been parsed so far in this process.
int parsedFlagCount();

enum class BrandImage { mark, character };
void paintBrandImage(QPainter& painter, const QRectF& box, BrandImage image);

}  // namespace ui
