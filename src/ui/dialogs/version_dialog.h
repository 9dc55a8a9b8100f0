// The version information dialog: the program's version and the versions of the libraries
// it runs on (Qt, ICU, SQLite, Vectorscan, poppler).
#pragma once

#include <QDialog>

namespace kensora::ui {

class VersionDialog : public QDialog {
  Q_OBJECT

 public:
  explicit VersionDialog(const QString& programVersion, QWidget* parent = nullptr);
  // "name version" lines of the libraries, in the order shown.
  static QStringList LibraryVersions();
};

}  // namespace kensora::ui
