// Number and text formats shared by the windows.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <string>

namespace kensora::ui {

// "#,##0".
inline QString Thousands(int64_t n) { return QLocale(QLocale::English).toString(static_cast<qlonglong>(n)); }

// Engine texts are UTF-8 when valid; raw bytes otherwise keep their Latin-1 reading.
inline QString Qs(const std::string& s) { return QString::fromStdString(s); }
inline std::string Ss(const QString& s) { return s.toStdString(); }

}  // namespace kensora::ui
