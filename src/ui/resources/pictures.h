// The program's own pictures (SVG files under src/ui/resources), rendered for the screen.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kensora::ui {

// The picture `name` (file name without ".svg") as an icon at the usual sizes.
QIcon Picture(const QString& name);
// The picture rendered at the given height in device-independent pixels.
QPixmap PicturePixmap(const QString& name, int height);
// The icon of a target kind code: 0/1 NODISK, 2 REMOVE, 3 HDD, 4 NET, 5 CD-ROM, 6 RAM,
// 9 FOLDER, 10 FILE, 11 NOFILE.
QIcon TargetKindIcon(int kindCode);
// The icon of a results picture cell: "FOLDER", or a file-type key ("KEY_.TXT",
// "NONCATEFILE"): the desktop theme's icon for the extension's MIME type when there is
// one, the program's file picture otherwise.
QIcon ResultsCellIcon(const QString& imageKey);

}  // namespace kensora::ui
