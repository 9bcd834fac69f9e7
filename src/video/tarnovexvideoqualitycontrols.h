#pragma once

#include "pictureadjustments.h"

#include <QString>

#include <array>

class QCheckBox;
class QDialog;
class QFrame;
class QPushButton;
class QSlider;
class QVBoxLayout;
class QWidget;

// The widgets of the Video Quality dialog. Sliders and Auto buttons are in the field order of
// PictureAdjustments; the Color Enable row is built like the others but kept out of the
// layout and hidden.
struct TarnovexVideoQualityControls
{
    QDialog *dialog = nullptr;
    QFrame *frame = nullptr; // "deviceRecordFrame", the dark background under the rows
    std::array<QSlider *, PictureAdjustments::fieldCount> sliders {};
    std::array<QPushButton *, PictureAdjustments::fieldCount> autoButtons {};
    QCheckBox *hz50 = nullptr;
    QCheckBox *hz60 = nullptr;
    QPushButton *defaultButton = nullptr;
    QPushButton *closeButton = nullptr;

    // Builds the dialog (title "Video Quality") with every slider at its value; nothing is
    // connected yet and neither power-line box is checked.
    static TarnovexVideoQualityControls build(QWidget *parent, const PictureAdjustments &values);

    // The style sheet of an Auto button: off (initial) or on.
    static QString autoButtonStyle(bool autoOn);

    static constexpr int colorEnableField = 8;
};
