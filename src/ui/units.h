// Sizes of the windows: twips (1440 per inch) become pixels at the screen's logical DPI
// (15 twips per pixel at 96 DPI); grid widths are counted in characters of the grid font.
#pragma once

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace kensora::ui {

inline double LogicalDpi(const QWidget* w = nullptr) {
  const QScreen* s = w != nullptr && w->screen() != nullptr ? w->screen() : QGuiApplication::primaryScreen();
  return s != nullptr ? s->logicalDotsPerInch() : 96.0;
}

inline int Twips(double twips, const QWidget* w = nullptr) {
  return static_cast<int>(std::lround(twips * LogicalDpi(w) / 1440.0));
}

// A grid width of `chars` characters of the grid font (a character of the original grids is
// about 1.3 digits of the desktop font wide).
inline int CharWidth(double chars, const QFontMetrics& fm) {
  return static_cast<int>(std::lround(chars * 1.3 * fm.horizontalAdvance(QLatin1Char('0')))) + 6;
}

}  // namespace kensora::ui
