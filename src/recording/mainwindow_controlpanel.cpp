/*
 * Builds the control panel's widgets and the style sheets that draw them. A ButtonLook describes
 * each push button; makeButton turns it into a fixed-size button whose style sheet, put together
 * by buttonStyleSheet, picks an image for each state. buildControlPanel places the buttons, the
 * volume slider and two animation labels in nested layouts and keeps them in the window's members.
 * The recording and microphone code connects to those members and reads them, so the panel has to
 * be built before that code runs.
 */
#include "mainwindow.h"

#include "animationlabel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>

namespace {

// How one control-panel button looks: its images in :/res/ControlPanel/ and its text colours.
struct ButtonLook
{
    // Also the widget's object name, which the style sheet's selector matches. makeButton's
    // callers fill this struct by position, so a new or moved field changes what their values
    // mean.
    QString name;
    QString paddingLeft; // empty: none
    QString textColour; // empty: the button shows no text
    QString disabledColour; // used with textColour
    QString stem; // "button_live_" -> button_live_normal.png, _hover, _disabled
    QString checkedStem; // empty: not checkable
    // When false, a button that is checked and disabled at once keeps the normal checked image.
    bool checkedDisabled = false;
    bool menuButton = false;
};

// The stem "button_live_" with the state "hover" gives the url
// :/res/ControlPanel/button_live_hover.png.
QString image(const QString &stem, const char *state)
{
    return QStringLiteral("background-image: url(:/res/ControlPanel/") + stem + QLatin1String(state)
        + QStringLiteral(".png);");
}

// Builds one rule per state. Of rules with equally many states the later one wins, and a rule with
// two states beats a rule with one, so the order of the blocks below decides what is drawn. The
// state rules replace only the image and, where needed, the colour or margin; repeat and position
// come from the first rule.
QString buttonStyleSheet(const ButtonLook &look)
{
    // The object name in the selector keeps these rules off widgets inside the button, such as the
    // animation labels.
    const QString selector = QStringLiteral("QPushButton#") + look.name;
    const QString shift = QStringLiteral("margin-left: 1px; margin-top: 1px;");
    QString css = selector + QStringLiteral(" {margin: 0px; border: none; border-width: 0;");
    if (!look.paddingLeft.isEmpty())
        css += QStringLiteral("padding-left: ") + look.paddingLeft + QLatin1Char(';');
    if (!look.textColour.isEmpty())
        css += QStringLiteral("color: ") + look.textColour + QLatin1Char(';');
    css += QStringLiteral("background-color: transparent;") + image(look.stem, "normal")
        + QStringLiteral("background-repeat: repeat-x;background-position: top left; }\n");
    // Hover comes before pressed, so a pressed button (always under the mouse) shows the
    // normal image, shifted by a pixel.
    css += selector + QStringLiteral(":hover {") + image(look.stem, "hover")
        + QStringLiteral(" }\n");
    css += selector + QStringLiteral(":pressed {") + shift + image(look.stem, "normal")
        + QStringLiteral(" }\n");
    // Comes after hover and pressed, so it wins over them when the button is disabled.
    css += selector + QStringLiteral(":disabled {");
    if (!look.textColour.isEmpty())
        css += QStringLiteral("color: ") + look.disabledColour + QLatin1Char(';');
    css += image(look.stem, "disabled") + QStringLiteral(" }\n");
    // These rules follow the unchecked ones, so a plain :checked beats a plain :hover or
    // :disabled. The two-state rules are therefore needed to bring back the hover and pressed
    // looks while the button is checked.
    if (!look.checkedStem.isEmpty()) {
        css += selector + QStringLiteral(":checked {") + image(look.checkedStem, "normal")
            + QStringLiteral(" }\n");
        css += selector + QStringLiteral(":checked:hover {") + image(look.checkedStem, "hover")
            + QStringLiteral(" }\n");
        css += selector + QStringLiteral(":checked:pressed {") + shift
            + image(look.checkedStem, "normal") + QStringLiteral(" }\n");
        // Without this rule the :checked rule above, later than :disabled and of equal weight,
        // would decide the image of a checked button that is disabled.
        if (look.checkedDisabled) {
            css += selector + QStringLiteral(":checked:disabled {");
            if (!look.textColour.isEmpty())
                css += QStringLiteral("color: ") + look.disabledColour + QLatin1Char(';');
            css += image(look.checkedStem, "disabled") + QStringLiteral(" }\n");
        }
    }
    // Hides the arrow that Qt draws on a push button with a menu.
    if (look.menuButton)
        css += selector + QStringLiteral("::menu-indicator {image: none; }\n");
    return css;
}

const QString panelText = QStringLiteral("rgb(192,192,192)");
const QString panelTextDisabled = QStringLiteral("rgb(96,96,96)");

// Makes a button that belongs to `parent`, so the caller does not delete it. The caller still adds
// it to a layout and connects it.
QPushButton *makeButton(const ButtonLook &look, QWidget *parent, const QSize &size)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(look.name);
    button->setStyleSheet(buttonStyleSheet(look));
    button->setFixedSize(size);
    // The layout places the button by its full rectangle, not by one the platform's style may
    // adjust, so the fixed pixel sizes line up.
    button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    button->setFlat(true);
    // A checked image is what makes a button checkable; a look without one gives a button that
    // never stays down.
    if (!look.checkedStem.isEmpty())
        button->setCheckable(true);
    return button;
}

} // namespace

/*
 * ControlPanelFrame / ControlPanelFrameLayout
 *  Resolution | Rotation | stretch | Snapshot | Record (+ recording animation) | stretch
 *  | VolumeControlFrame: stretch, slider, 5 px, mute button (+ level meter) | 10 px | Live
 */
void MainWindow::buildControlPanel()
{
    // Becomes the frame's own layout. A widget takes only one, so this runs once, on a frame that
    // has none yet.
    auto *panelLayout = new QHBoxLayout(controlPanelFrame);
    panelLayout->setObjectName(QStringLiteral("ControlPanelFrameLayout"));
    // With no spacing or margins the fixed parts take 111 + 107 + 80 + 80 + 120 + 10 + 69 = 577
    // pixels; the two stretches share whatever width is left.
    panelLayout->setSpacing(0);
    panelLayout->setContentsMargins(0, 0, 0, 0);

    // Its disabled text is "gray", not the panelTextDisabled of the other text buttons, so a
    // change of that constant does not reach this one.
    resolutionSetupButton = makeButton({QStringLiteral("ResolutionSetupButton"),
                                        QStringLiteral("12px"),
                                        panelText,
                                        QStringLiteral("gray"),
                                        QStringLiteral("button_resolution_"),
                                        {},
                                        false,
                                        true},
                                       controlPanelFrame, QSize(111, 40));
    resolutionSetupButton->setText(QStringLiteral("Resolution"));
    panelLayout->addWidget(resolutionSetupButton);

    rotationSetupButton = makeButton({QStringLiteral("RotationSetupButton"),
                                      QStringLiteral("10px"),
                                      panelText,
                                      panelTextDisabled,
                                      QStringLiteral("button_rotation_"),
                                      {},
                                      false,
                                      true},
                                     controlPanelFrame, QSize(107, 40));
    rotationSetupButton->setText(QStringLiteral("Rotation"));
    panelLayout->addWidget(rotationSetupButton);
    panelLayout->addStretch(0);

    imageCaptureButton = makeButton({QStringLiteral("ImageCaptureButton"),
                                     {},
                                     {},
                                     {},
                                     QStringLiteral("button_image_capture_"),
                                     {},
                                     false,
                                     false},
                                    controlPanelFrame, QSize(80, 50));
    // clicked -> captureStillImage, connected with the still image capture.
    panelLayout->addWidget(imageCaptureButton);

    // Checkable, so a click has already toggled it when captureVideo runs; that is why
    // captureVideo unchecks it where no recording can start. With checkedDisabled false it keeps
    // the capturing image if it is disabled while checked.
    videoCaptureButton = makeButton({QStringLiteral("VideoCaptureButton"),
                                     {},
                                     {},
                                     {},
                                     QStringLiteral("button_video_capture_"),
                                     QStringLiteral("button_video_capturing_"),
                                     false,
                                     false},
                                    controlPanelFrame, QSize(80, 50));
    auto *videoCaptureLayout = new QHBoxLayout(videoCaptureButton);
    videoCaptureLayout->setObjectName(QStringLiteral("VideoCaptureButtonLayout"));
    videoCaptureLayout->setSpacing(0);
    // Leaves 61 of the button's 80 pixels, to the right of the margin, for the animation.
    videoCaptureLayout->setContentsMargins(19, 0, 0, 0);
    videoCaptureAnimationLabel = new AnimationLabel(videoCaptureButton);
    videoCaptureAnimationLabel->setObjectName(QStringLiteral("VideoCaptureAnimationLabel"));
    videoCaptureAnimationLabel->setContentsMargins(0, 0, 0, 0);
    videoCaptureAnimationLabel->loadFrames(QStringLiteral(":/res/Ani/ing"), 24, true);
    // clicked -> captureVideo, connected with the recording control.
    videoCaptureLayout->addWidget(videoCaptureAnimationLabel);
    panelLayout->addWidget(videoCaptureButton);
    panelLayout->addStretch(0);

    volumeControlFrame = new QFrame(controlPanelFrame);
    volumeControlFrame->setObjectName(QStringLiteral("VolumeControlFrame"));
    // Naming the frame in the selector keeps the background off children that are QFrames
    // themselves.
    volumeControlFrame->setStyleSheet(
        QStringLiteral("QFrame#VolumeControlFrame {background-color: transparent;"
                       "background-image: url(:/res/ControlPanel/frame_volume_control_normal.png);"
                       "background-repeat: repeat-x;background-position: top left; }"));
    // The slider, the gap and the mute button take 60 + 5 + 40 = 105 of the 120 pixels; the
    // stretch in front of them takes the other 15, so they sit at the right edge.
    volumeControlFrame->setFixedSize(120, 40);
    volumeControlFrame->setContentsMargins(0, 0, 0, 0);

    auto *volumeLayout = new QHBoxLayout(volumeControlFrame);
    volumeLayout->setObjectName(QStringLiteral("VolumeButtonFrameLayout"));
    volumeLayout->setSpacing(0);
    volumeLayout->setContentsMargins(0, 0, 0, 0);
    volumeLayout->addStretch(0);

    volumeControlSlider = new QSlider(volumeControlFrame);
    volumeControlSlider->setObjectName(QStringLiteral("VolumeControlSlider"));
    // The part of the groove up to the handle is red, and grey while the slider is disabled, which
    // is what muteChanged does to it when the microphone is muted.
    volumeControlSlider->setStyleSheet(QStringLiteral(
        "QSlider#VolumeControlSlider::groove:horizontal {border: 1px solid transparent;"
        "border-radius: 3px;margin-top: -3px;margin-bottom: -3px;height: 10px; }\n"
        "QSlider#VolumeControlSlider::sub-page {background: rgb(192, 0, 0);border-radius: 3px; }\n"
        "QSlider#VolumeControlSlider::sub-page:disabled {background: rgb(64, 64, 64);"
        "border-radius: 3px; }\n"
        "QSlider#VolumeControlSlider::add-page {background: rgb(32, 32, 32);border-radius: 3px; }\n"
        "QSlider#VolumeControlSlider::handle:horizontal {border: 1px solid white;width: 7px;"
        "background: white;border-radius: 4px;margin: 1px 0; }\n"));
    volumeControlSlider->setFixedSize(60, 40);
    // A QSlider starts out vertical, and the groove and handle rules above match only a horizontal
    // one.
    volumeControlSlider->setOrientation(Qt::Horizontal);
    volumeControlSlider->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    // A percentage: volumeChanged and renewMicrophone divide by 100.0, so position 35 sets a
    // volume of 0.35. Another range needs both changed.
    volumeControlSlider->setRange(0, 100);
    volumeLayout->addWidget(volumeControlSlider);
    // sliderMoved -> volumeChanged, connected with the microphone volume.
    volumeLayout->addSpacing(5);

    // Checked means muted: renewMicrophone reads isChecked() to carry the mute over to a new audio
    // input. checkedDisabled is true, so the muted button has a disabled image of its own.
    volumeLevelButton = makeButton({QStringLiteral("VolumeLevelButton"),
                                    {},
                                    panelText,
                                    panelTextDisabled,
                                    QStringLiteral("button_volume_"),
                                    QStringLiteral("button_muted_"),
                                    true,
                                    false},
                                   volumeControlFrame, QSize(40, 40));
    // clicked -> muteChanged, connected with the microphone mute.

    // The level meter sits in the right part of the mute button.
    auto *levelLayout = new QHBoxLayout(volumeLevelButton);
    levelLayout->setObjectName(QStringLiteral("VolumeButtonFrameLayout"));
    levelLayout->setSpacing(0);
    levelLayout->setContentsMargins(0, 0, 0, 0);
    // Keeps the meter off the left 25 of the button's 40 pixels, which leaves it 15.
    levelLayout->addSpacing(25);
    volumeLevelLabel = new AnimationLabel(volumeLevelButton);
    volumeLevelLabel->setObjectName(QStringLiteral("VolumeLevelLabel"));
    volumeLevelLabel->setContentsMargins(0, 0, 0, 2);
    volumeLevelLabel->loadFrames(QStringLiteral(":/res/Ani/levels"), 6, false);
    volumeLevelLabel->start();
    // Rest on the first frame until the first measured block sets a level.
    if (volumeLevelLabel->endFrame < 0) {
        // audioVolumChange raises endFrame only for a block whose frame lies above it. From 0, a
        // block with frame 3 sets endFrame to 3 and restarts the climb, while a block with frame 0
        // changes nothing.
        volumeLevelLabel->endFrame = 0;
        volumeLevelLabel->frameIndex = 0;
    }
    levelLayout->addWidget(volumeLevelLabel);
    volumeLayout->addWidget(volumeLevelButton);

    panelLayout->addWidget(volumeControlFrame);
    panelLayout->addSpacing(10);

    liveSetupButton = makeButton({QStringLiteral("LiveSetupButton"),
                                  QStringLiteral("24px"),
                                  panelText,
                                  panelTextDisabled,
                                  QStringLiteral("button_live_"),
                                  {},
                                  false,
                                  false},
                                 controlPanelFrame, QSize(69, 40));
    liveSetupButton->setText(QStringLiteral("Live"));
    // Connected once, here, while the capture buttons are connected in connectRecordingControls,
    // which runs again with each new recorder.
    connect(liveSetupButton, &QPushButton::clicked, this, &MainWindow::liveSetup);
    panelLayout->addWidget(liveSetupButton);
}
