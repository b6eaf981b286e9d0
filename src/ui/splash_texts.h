#pragma once

#include <QString>

// Every text the opening splash and the About box show, in one place, exactly as the user sees
// them.
namespace SplashTexts {

inline const QString splashCaption = QStringLiteral("Form2"); // never shown: no title bar
inline const QString productLine = QStringLiteral("Zenrik Ver. 1.2");
inline const QString splashNotice = QStringLiteral("Zenrik はフリーソフトです。");
inline const QString makersMark = QStringLiteral("Zenrik");
inline const QString softWare = QStringLiteral("SOFT WARE");

inline const QString aboutCaption = QStringLiteral("Zenrik について");
// The notice line carries the version of this build beside the product line's "1.2".
inline QString aboutNotice(const QString &buildVersion)
{
    return QStringLiteral("フリーソフト  build %1").arg(buildVersion);
}
inline const QString ok = QStringLiteral("OK");

} // namespace SplashTexts
