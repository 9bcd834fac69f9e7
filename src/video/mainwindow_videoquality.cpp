/*
 * Ties the picture-quality dialog to the adjustment values that drawing uses. showColorDialog()
 * builds the dialog when there is none and connects it; after that, slider moves reach
 * `adjustments` through the setters, while the auto buttons go through toggleAuto(). Sliders,
 * buttons, setters and click handlers share one numbering, that of PictureAdjustments::field(), so
 * a field added or moved there must be added or moved in all of them.
 */
#include "mainwindow.h"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QPushButton>
#include <QSlider>

// Setters of the picture adjustments: the next drawn frame uses the value.
void MainWindow::setBrightness(int value)
{
    adjustments.brightness = value;
}

void MainWindow::setContrast(int value)
{
    adjustments.contrast = value;
}

void MainWindow::setHue(int value)
{
    adjustments.hue = value;
}

void MainWindow::setStaturation(int value)
{
    adjustments.saturation = value;
}

void MainWindow::setWhiteBal(int value)
{
    adjustments.whiteBalance = value;
}

void MainWindow::setGamma(int value)
{
    adjustments.gamma = value;
}

void MainWindow::setBacklight(int value)
{
    adjustments.backlight = value;
}

void MainWindow::setGain(int value)
{
    adjustments.gain = value;
}

void MainWindow::setColorEnabel(int value)
{
    adjustments.colorEnable = value;
}

void MainWindow::setSharpness(int value)
{
    adjustments.sharpness = value;
}

void MainWindow::setExposure(int value)
{
    adjustments.exposure = value;
}

void MainWindow::showColorDialog()
{
    if (!videoQuality.dialog) {
        videoQuality = TarnovexVideoQualityControls::build(this, adjustments);
        using Setter = void (MainWindow::*)(int);
        using Click = void (MainWindow::*)();
        // Entry i must set the same value that field(i) returns, because toggleAuto() and
        // setColorDefault() reach the values by number. Saturation, for instance, is 3 in both.
        const Setter setters[PictureAdjustments::fieldCount]
            = {&MainWindow::setBrightness,  &MainWindow::setContrast, &MainWindow::setHue,
               &MainWindow::setStaturation, &MainWindow::setWhiteBal, &MainWindow::setGamma,
               &MainWindow::setBacklight,   &MainWindow::setGain,     &MainWindow::setColorEnabel,
               &MainWindow::setSharpness,   &MainWindow::setExposure};
        // Entry i must be the handler that passes i to toggleAuto(), or a button would lock
        // another field's slider.
        const Click clicks[PictureAdjustments::fieldCount]
            = {&MainWindow::brightnessClick,  &MainWindow::contrastClick,
               &MainWindow::hueClick,         &MainWindow::staturationClick,
               &MainWindow::whitebalClick,    &MainWindow::gammaClick,
               &MainWindow::backlightClick,   &MainWindow::gainClick,
               &MainWindow::colorenableClick, &MainWindow::sharpnessClick,
               &MainWindow::exposureClick};
        for (int i = 0; i < PictureAdjustments::fieldCount; ++i) {
            connect(videoQuality.sliders[i], &QSlider::valueChanged, this, setters[i]);
            connect(videoQuality.autoButtons[i], &QPushButton::clicked, this, clicks[i]);
        }
        // Qt 6.4's check box signals its state as an int.
        connect(videoQuality.hz50, &QCheckBox::stateChanged, this,
                [this](int state) { hz_50_checked(Qt::CheckState(state)); });
        connect(videoQuality.hz60, &QCheckBox::stateChanged, this,
                [this](int state) { hz_60_checked(Qt::CheckState(state)); });
        // Comes after the connections, so that the change also reaches hz_60_checked().
        videoQuality.hz60->setChecked(true);
        connect(videoQuality.defaultButton, &QPushButton::clicked, this,
                &MainWindow::setColorDefault);
        connect(videoQuality.closeButton, &QPushButton::clicked, videoQuality.dialog,
                &QDialog::close);
    }
    // Shown first, because the dialog gets its laid-out size only then; that size is then fixed
    // and given to the frame as well.
    videoQuality.dialog->show();
    videoQuality.dialog->setFixedSize(videoQuality.dialog->size());
    videoQuality.frame->setFixedSize(videoQuality.dialog->size());
}

void MainWindow::setAutoButtonStyle(QPushButton *button, bool autoOn)
{
    button->setStyleSheet(TarnovexVideoQualityControls::autoButtonStyle(autoOn));
}

// Auto on holds the field at 0 with its slider locked; a second press unlocks the slider.
void MainWindow::toggleAuto(int field)
{
    QPushButton *button = videoQuality.autoButtons[field];
    if (!button)
        return;
    QSlider *slider = videoQuality.sliders[field];
    // The slider's enabled state is the only record of auto: disabled means on. Switching auto off
    // leaves the value at 0 until the slider is moved.
    if (!slider->isEnabled()) {
        setAutoButtonStyle(button, false);
        slider->setEnabled(true);
    } else {
        // Written directly as well, since a slider already at 0 emits no valueChanged and the
        // setter would not run.
        adjustments.field(field) = 0;
        slider->setValue(0);
        setAutoButtonStyle(button, true);
        slider->setEnabled(false);
    }
}

void MainWindow::brightnessClick()
{
    // The number is the field's place in PictureAdjustments::field(); the handlers below count on
    // from here to 10 for exposure.
    toggleAuto(0);
}

void MainWindow::contrastClick()
{
    toggleAuto(1);
}

void MainWindow::hueClick()
{
    toggleAuto(2);
}

void MainWindow::staturationClick()
{
    toggleAuto(3);
}

void MainWindow::whitebalClick()
{
    toggleAuto(4);
}

void MainWindow::gammaClick()
{
    toggleAuto(5);
}

void MainWindow::backlightClick()
{
    toggleAuto(6);
}

void MainWindow::gainClick()
{
    toggleAuto(7);
}

void MainWindow::colorenableClick()
{
    toggleAuto(8);
}

void MainWindow::sharpnessClick()
{
    toggleAuto(9);
}

void MainWindow::exposureClick()
{
    toggleAuto(10);
}

// The power-line boxes: checking one unchecks the other; they change nothing else.
void MainWindow::hz_50_checked(Qt::CheckState state)
{
    // Unchecking the other box calls its handler with Qt::Unchecked, which fails this test there,
    // so the two handlers do not keep calling each other.
    if (videoQuality.hz50 && videoQuality.hz50->isCheckable() && state == Qt::Checked)
        videoQuality.hz60->setCheckState(Qt::Unchecked);
}

void MainWindow::hz_60_checked(Qt::CheckState state)
{
    // Only checking has an effect, so a user can uncheck the marked box and leave both empty.
    if (videoQuality.hz60 && videoQuality.hz60->isCheckable() && state == Qt::Checked)
        videoQuality.hz50->setCheckState(Qt::Unchecked);
}

void MainWindow::setColorDefault()
{
    if (!videoQuality.dialog)
        return;
    for (int i = 0; i < PictureAdjustments::fieldCount; ++i) {
        // Sliders locked by auto are set to 0 too but stay locked, because their enabled state is
        // not touched.
        adjustments.field(i) = 0;
        if (QSlider *slider = videoQuality.sliders[i])
            slider->setValue(0);
    }
    videoQuality.hz50->setCheckState(Qt::Unchecked);
    videoQuality.hz60->setCheckState(Qt::Checked);
}
