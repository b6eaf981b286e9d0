/*
 * Builds fonts from a list of family names, so that a missing font falls back to a chosen
 * substitute.
 */
#include "design_font.h"

#include <QStringList>

QFont designFont(const QString &family, double points, bool bold)
{
    // Order matters: the wanted name stays first and substitutes follow. A family not listed below
    // gets none.
    QStringList families{family};
    if (family == DesignFonts::arial)
        families << QStringLiteral("Liberation Sans");
    else if (family == DesignFonts::courierNew)
        families << QStringLiteral("Liberation Mono");
    else if (family == DesignFonts::timesNewRoman)
        families << QStringLiteral("Liberation Serif");
    else if (family == DesignFonts::msPGothic)
        families << QStringLiteral("MS PGothic") << QStringLiteral("IPAPGothic");
    QFont f;
    f.setFamilies(families);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

QFont windowDefaultFont()
{
    return designFont(DesignFonts::msPGothic, 9);
}
