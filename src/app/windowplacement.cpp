/*
 * Computes start-up positions: a window 1000 wide on a screen 1920 wide gets x 460.
 */
#include "windowplacement.h"

QPoint centredWindowPosition(const QSize &screen, const QSize &window)
{
    return QPoint((screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2);
}

QPoint splashPositionFor(const QPoint &windowPosition)
{
    return windowPosition + QPoint(100, 100);
}
