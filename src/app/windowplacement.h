#pragma once

#include <QPoint>
#include <QSize>

// Start-up placement: the window centred on the primary screen, measured from (0, 0) of
// the desktop; int division truncates toward zero, so a larger window can land at a
// negative position.
QPoint centredWindowPosition(const QSize &screen, const QSize &window);

// The splash sits 100 pixels right and down from the window's corner.
QPoint splashPositionFor(const QPoint &windowPosition);
