// Icon, flag and brand drawing over QtSvg with a pixmap cache.
#include "app/ui/foundation/art.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <memory>

namespace ui {

namespace {

QString iconPath(const QString& name) {
  // Icon names are used as given, so the case must match the file.
  return QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
}
QString flagPath(const QString& code) {
  // The code is lower-cased, so "DE" and "de" open the same file.
  return QStringLiteral(":/flags/") + code.toLower() + QStringLiteral(".svg");
}

// Parsed renderers, one per file, created on first use.
QSvgRenderer* renderer(const QString& path, int* parsedCounter = nullptr) {
  // The cache is keyed by resource path and lives for the process. A file that fails to parse
  // stays cached, so it is not parsed again and keeps yielding null.
  static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
  auto it = renderers.find(path);
  if (it == renderers.end()) {
    auto r = std::make_shared<QSvgRenderer>(path);
    // The counter rises only when a path is first seen, whether or not its file parses.
    if (parsedCounter) ++*parsedCounter;
    it = renderers.insert(path, r);
  }
  return it->get()->isValid() ? it->get() : nullptr;
}

int flagsParsed = 0;

QImage rendered(QSvgRenderer* svg, QSize pixels, Qt::AspectRatioMode mode) {
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  // The transparent fill leaves clear any area the SVG does not paint.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The mode is set on the shared renderer before each render, because icons and flags ask for
  // different modes.
  svg->setAspectRatioMode(mode);
  svg->render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
  return image;
}

}  // namespace

QPixmap iconPixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
  // This is the size in device pixels, at least 1. A 24 px icon at ratio 1.5 renders 36 px.
  const int pixels = qMax(1, qRound(size * devicePixelRatio));
  // The key holds the name, the pixel size and the RGBA value, so each tint and density is cached
  // apart.
  const QString key = QStringLiteral("icon:%1:%2:%3").arg(name).arg(pixels).arg(color.rgba());
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  // If the SVG is missing, this transparent square is what gets cached and returned.
  image.fill(Qt::transparent);
  if (QSvgRenderer* svg = renderer(iconPath(name))) {
    image = rendered(svg, QSize(pixels, pixels), Qt::KeepAspectRatio);
    QPainter p(&image);
    // SourceIn keeps the glyph's alpha and replaces its colours with the tint.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
  }
  pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

QIcon icon(const QString& name, const QColor& color) {
  QIcon result;
  // Pixmaps are made at ratio 1 for five sizes, and QIcon picks the closest size when drawn.
  for (int size : {16, 20, 24, 32, 48}) result.addPixmap(iconPixmap(name, size, color));
  return result;
}

void paintIcon(QPainter& painter, const QRectF& box, const QString& name, const QColor& color) {
  // The device's pixel ratio is used, or 1 when the painter has no device.
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const int size = qRound(qMin(box.width(), box.height()));
  const QPixmap pixmap = iconPixmap(name, size, color, dpr);
  const QSizeF drawn(size, size);
  // The icon is a square of the box's shorter side, centred in the box. A 40 × 24 box gets a 24 px
  // icon starting 8 px in.
  painter.drawPixmap(QRectF(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn),
                     pixmap, QRectF(pixmap.rect()));
}

// Only two-character codes with a compiled-in file count.
bool hasFlag(const QString& code) { return code.size() == 2 && QFile::exists(flagPath(code)); }

int parsedFlagCount() { return flagsParsed; }

void paintFlag(QPainter& painter, const QRectF& box, const QString& code, qreal radius) {
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // The box in device pixels, at least 1 × 1. A 24 × 16 box at ratio 2 becomes 48 × 32.
  const QSize pixels(qMax(1, qRound(box.width() * dpr)), qMax(1, qRound(box.height() * dpr)));
  const QString key = QStringLiteral("flag:%1:%2x%3:%4")
                          .arg(code.toLower())
                          .arg(pixels.width())
                          .arg(pixels.height())
                          .arg(qRound(radius * dpr));
  QPixmap pixmap;
  if (!QPixmapCache::find(key, &pixmap)) {
    QSvgRenderer* svg = renderer(flagPath(code), &flagsParsed);
    // An unknown or broken flag draws nothing and leaves no cache entry.
    if (!svg) return;
    // Expanding covers the whole box and crops whatever overflows, so the flag keeps its
    // proportions.
    const QImage flag = rendered(svg, pixels, Qt::KeepAspectRatioByExpanding);
    QImage clipped(pixels, QImage::Format_ARGB32_Premultiplied);
    clipped.fill(Qt::transparent);
    QPainter p(&clipped);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), radius * dpr, radius * dpr);
    // Clipping to the rounded rect turns the corners transparent before the image is cached.
    p.setClipPath(path);
    p.drawImage(0, 0, flag);
    p.end();
    pixmap = QPixmap::fromImage(clipped);
    pixmap.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, pixmap);
  }
  // Device-pixel sizing plus the set ratio makes the pixmap fill the logical box exactly.
  painter.drawPixmap(box, pixmap, QRectF(pixmap.rect()));
}

void paintBrandImage(QPainter& painter, const QRectF& box, BrandImage image) {
  const QString path = image == BrandImage::mark ? QStringLiteral(":/brand/marlune_mark.svg")
                                                 : QStringLiteral(":/brand/marlune_character.svg");
  // Brand art is rendered straight onto the painter on each paint, with no pixmap cache.
  if (QSvgRenderer* svg = renderer(path)) {
    svg->setAspectRatioMode(Qt::KeepAspectRatio);
    svg->render(&painter, box);
  }
}

}  // namespace ui
