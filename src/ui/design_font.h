#pragma once

#include <QFont>
#include <QString>

// A font by the name the windows were designed with, followed by its metric twin for systems
// that do not carry the original: Arial → Liberation Sans, Courier New → Liberation Mono,
// Times New Roman → Liberation Serif, "ＭＳ Ｐゴシック" → IPA P Gothic.
QFont designFont(const QString &family, double points, bool bold = false);

// The font of controls that set none: the Japanese UI font at 9 points.
QFont windowDefaultFont();

namespace DesignFonts {
inline const QString arial = QStringLiteral("Arial");
inline const QString courierNew = QStringLiteral("Courier New");
inline const QString timesNewRoman = QStringLiteral("Times New Roman");
inline const QString msPGothic = QStringLiteral("ＭＳ Ｐゴシック");
} // namespace DesignFonts
