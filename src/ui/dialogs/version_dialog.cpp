/*
 * Shows the program version and the versions of Qt, ICU, SQLite, Vectorscan and poppler in a
 * two-column grid. LibraryVersions builds one "name version" string per library, and the
 * constructor splits each string at its first space.
 */
#include "ui/dialogs/version_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <hs/hs.h>
#include <poppler-config.h>
#include <sqlite3.h>
#include <unicode/uversion.h>

#include "ui/resources/pictures.h"

namespace kensora::ui {

// Qt, ICU, SQLite and Vectorscan report the library loaded at run time, while poppler's version
// comes from its header at build time.
QStringList VersionDialog::LibraryVersions() {
  UVersionInfo icu{};
  u_getVersion(icu);
  // A zero-filled buffer of the length ICU gives for version text.
  char icuText[U_MAX_VERSION_STRING_LENGTH] = {};
  u_versionToString(icu, icuText);
  // Only the text before the first space of hs_version() is kept.
  const QString vectorscan = QString::fromLatin1(hs_version()).section(QLatin1Char(' '), 0, 0);
  return {QStringLiteral("Qt ") + QString::fromLatin1(qVersion()), QStringLiteral("ICU ") + QString::fromLatin1(icuText),
          QStringLiteral("SQLite ") + QString::fromLatin1(sqlite3_libversion()),
          QStringLiteral("Vectorscan ") + vectorscan,
          QStringLiteral("poppler ") + QStringLiteral(POPPLER_VERSION)};
}

VersionDialog::VersionDialog(const QString& programVersion, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("VersionDialog"));
  setWindowTitle(QStringLiteral("バージョン情報"));
  auto* column = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  auto* picture = new QLabel(this);
  picture->setPixmap(PicturePixmap(QStringLiteral("kensora"), 48));
  head->addWidget(picture);
  auto* name = new QLabel(QStringLiteral("<b>KENSORA</b><br>Ver. ") + programVersion, this);
  head->addWidget(name, 1);
  column->addLayout(head);
  auto* grid = new QGridLayout;
  int row = 0;
  for (const QString& line : LibraryVersions()) {
    // The name goes in the first column and everything after the first space in the second.
    grid->addWidget(new QLabel(line.section(QLatin1Char(' '), 0, 0), this), row, 0);
    grid->addWidget(new QLabel(line.section(QLatin1Char(' '), 1), this), row, 1);
    ++row;
  }
  column->addLayout(grid);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  column->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  column->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace kensora::ui
