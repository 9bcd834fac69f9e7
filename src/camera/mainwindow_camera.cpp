#include "mainwindow.h"

#include <QMediaDevices>

void MainWindow::discoverAvailableCameras()
{
}
