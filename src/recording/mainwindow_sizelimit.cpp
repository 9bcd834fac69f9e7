#include "mainwindow.h"

#include "tarnovexsettings.h"

#include <QAction>
#include <QSettings>

#include <iterator>

// The seven File Size entries stay exclusive without an action group: a newly checked entry
// stores its limit and unchecks the others; an entry that loses its check mark re-checks the
// entry that matches the limit in force (which is already the new one when another entry took
// over, and itself when the user clicked the checked entry).
void MainWindow::limitSizeTo(int choiceIndex)
{
    using namespace TarnovexSettings;
    constexpr int choiceCount = int(std::size(sizeLimitChoices));
    if (choiceIndex < 0 || choiceIndex >= choiceCount || sizeActions.size() != choiceCount)
        return;

    if (sizeActions.at(choiceIndex)->isChecked()) {
        const int gigabytes = sizeLimitChoices[choiceIndex];
        {
            QSettings settings;
            settings.setValue(sizeLimitKey, gigabytes);
        }
        sizeLimitBytes = sizeLimitBytesFor(gigabytes);
        for (int i = 0; i < choiceCount; ++i)
            sizeActions.at(i)->setChecked(i == choiceIndex);
        return;
    }

    const qint64 gigabytes = sizeLimitBytes / sizeLimitBytesFor(1);
    int current = -1;
    for (int i = 0; i < choiceCount; ++i) {
        if (sizeLimitChoices[i] == gigabytes)
            current = i;
    }
    if (current < 0) {
        current = 1; // 2 GB
        sizeLimitBytes = sizeLimitBytesFor(sizeLimitChoices[current]);
    }
    sizeActions.at(current)->setChecked(true);
}

void MainWindow::limitSizeTo1GB()
{
    limitSizeTo(0);
}

void MainWindow::limitSizeTo2GB()
{
    limitSizeTo(1);
}

void MainWindow::limitSizeTo3GB()
{
    limitSizeTo(2);
}

void MainWindow::limitSizeTo4GB()
{
    limitSizeTo(3);
}

void MainWindow::limitSizeTo5GB()
{
    limitSizeTo(4);
}

void MainWindow::limitSizeTo10GB()
{
    limitSizeTo(5);
}

void MainWindow::limitSizeToNoLimit()
{
    limitSizeTo(6);
}
