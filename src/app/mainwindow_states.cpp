#include "mainwindow.h"

void MainWindow::setupInvaildUIState()
{
}
