/*
 * Renders the program's SVG resources into pixmaps and icons, and maps target kind codes and
 * result cell keys to icons. Picture builds a multi-size icon from PicturePixmap and caches it by
 * name for the life of the process. TargetKindIcon and ResultsCellIcon only choose a picture name;
 * ResultsCellIcon prefers the desktop theme's icon and keeps its own cache per key.
 */
#include "ui/resources/pictures.h"

#include <QGuiApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QSvgRenderer>

namespace kensora::ui {

QPixmap PicturePixmap(const QString& name, int height) {
  QSvgRenderer svg(QStringLiteral(":/pictures/") + name + QStringLiteral(".svg"));
  // A missing or unreadable resource yields a null pixmap.
  if (!svg.isValid()) return {};
  const QSize natural = svg.defaultSize();
  // Keeps the aspect ratio: a 32×24 picture at height 16 gives 32*16/24 = 21 by integer division;
  // a picture with no natural height comes out square.
  const int width = natural.height() > 0 ? natural.width() * height / natural.height() : height;
  const qreal ratio = qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
  // Drawn at the device pixel ratio and then tagged with it, so at a ratio of 2.0 a height of 16
  // is painted into 32 real pixels.
  QPixmap pixmap(QSize(width, height) * ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  svg.render(&painter);
  painter.end();
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

QIcon Picture(const QString& name) {
  static QHash<QString, QIcon> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return *it;
  QIcon icon;
  for (int size : {16, 20, 24, 32, 48}) icon.addPixmap(PicturePixmap(name, size));
  cache.insert(name, icon);
  return icon;
}

QIcon TargetKindIcon(int kindCode) {
  switch (kindCode) {
    case 0:
    case 1: return Picture(QStringLiteral("nodisk"));
    case 2: return Picture(QStringLiteral("remove"));
    case 3: return Picture(QStringLiteral("hdd"));
    case 4: return Picture(QStringLiteral("net"));
    case 5: return Picture(QStringLiteral("cdrom"));
    case 6: return Picture(QStringLiteral("ram"));
    case 9: return Picture(QStringLiteral("folder"));
    case 10: return Picture(QStringLiteral("file"));
    default: return Picture(QStringLiteral("nofile"));
  }
}

QIcon ResultsCellIcon(const QString& imageKey) {
  if (imageKey.isEmpty()) return {};
  if (imageKey == QLatin1String("FOLDER")) {
    return QIcon::fromTheme(QStringLiteral("folder"), Picture(QStringLiteral("folder")));
  }
  static QHash<QString, QIcon> cache;
  auto it = cache.find(imageKey);
  if (it != cache.end()) return *it;
  QIcon icon = Picture(QStringLiteral("file"));
  if (imageKey.startsWith(QLatin1String("KEY_."))) {
    const QMimeType mime =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("x") + imageKey.mid(4).toLower(),
                                        QMimeDatabase::MatchExtension);
    if (mime.isValid() && !mime.isDefault()) icon = QIcon::fromTheme(mime.iconName(), icon);
  }
  cache.insert(imageKey, icon);
  return icon;
}

}  // namespace kensora::ui
