#include "window_platform.h"

#include <QString>

namespace {

// Qt's Wayland platforms all start so: "wayland", "wayland-egl", "wayland-brcm", ...
bool isWayland(const QString &platformName)
{
    return platformName.startsWith(QLatin1String("wayland"), Qt::CaseInsensitive);
}

} // namespace

bool canRestoreMinimised(const QString &platformName)
{
    return !isWayland(platformName);
}

bool canShapeWindows(const QString &platformName)
{
    return !isWayland(platformName);
}
