#include "mainwindow.h"

#include "animationlabel.h"
#include "cameraselection.h"
#include "tarnovexsettings.h"
#include "tarnovexstoragemodel.h"

#include <QAction>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStorageInfo>

void MainWindow::loadSettings()
{
    using namespace TarnovexSettings;
    QSettings settings;

    // Set without signals from the user: the capture session set-up applies them.
    volumeControlSlider->setSliderPosition(settings.value(micVolumeKey, defaultMicVolume).toInt());
    volumeLevelButton->setChecked(settings.value(micMutedKey, false).toBool());
    if (volumeLevelButton->isChecked()) {
        volumeControlSlider->setEnabled(false);
        volumeLevelLabel->hide();
    }

    informationDoctorNameEdit->setText(settings.value(doctorNameKey).toString());
    informationHospitalNameEdit->setText(settings.value(hospitalNameKey).toString());
    storageLocationEdit->setText(settings.value(storageLocationKey).toString());

    // Checking the action runs its slot, which stores the value back and sets the limit.
    const int storedLimit = settings.value(sizeLimitKey, QStringLiteral("0")).toInt();
    sizeActions.at(sizeLimitChoiceIndex(storedLimit))->setChecked(true);

    acceptedCameraNames = mainWindowAcceptedCameraNames();

    // Free space is read once, here; the model lists the stored root.
    const QStorageInfo volume(storageLocationEdit->text());
    storageFreeSpaceLabel->setText(freeSpaceText(volume.bytesAvailable(), volume.bytesTotal()));
    storageModel->setRootPath(storageLocationEdit->text());

    informationDateEdit->setText(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}
