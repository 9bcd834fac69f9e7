#include "tarnovexsettings.h"

namespace TarnovexSettings {

int sizeLimitChoiceIndex(int storedGigabytes)
{
    for (int i = 0; i < int(std::size(sizeLimitChoices)); ++i) {
        if (sizeLimitChoices[i] == storedGigabytes)
            return i;
    }
    return 1; // 2 GB
}

QString freeSpaceText(qint64 bytesAvailable, qint64 bytesTotal)
{
    // A volume that reports no size at all has nothing free to show.
    if (bytesTotal == 0)
        return QStringLiteral("0%");
    return QStringLiteral("%1%").arg(bytesAvailable * 100 / bytesTotal);
}

} // namespace TarnovexSettings
