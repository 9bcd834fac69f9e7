#include "mainwindow.h"

#include "tarnovexsettings.h"

#include <QSettings>

void MainWindow::loadSettings()
{
    QSettings settings;
    acceptedCameraNames = QStringList{QStringLiteral("Kelvane HD Web Camera"),
                                      QStringLiteral("Tarnovex Full HD Camera"),
                                      QStringLiteral("Tarnovex QHD Camera"),
                                      QStringLiteral("Tarnovex High Definition Mic"),
                                      QStringLiteral("USB Widesight Digital Camera")};
}
