/*
 * Builds the widgets of the adjustment dialog from one table that gives each row its text, icons
 * and slider range. The row index is also the index into PictureAdjustments::field() and into the
 * slider and button arrays, so the table, the fields and colorEnableField must keep the same
 * order. build() only creates, places and styles; it hands back plain pointers so that the caller
 * can connect the signals.
 */
#include "tarnovexvideoqualitycontrols.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// The text serves three times: as label, as the slider's accessible name and inside the button's
// accessible name and tool tip. It is shown untranslated.
struct Row
{
    const char *text;
    const char *leftIcon;
    int minimum;
    int maximum;
    const char *rightIcon;
};

// In the field order of PictureAdjustments.
const Row rows[PictureAdjustments::fieldCount] = {
    {"Brightness", "icon_brightness02.png", -50, 80, "icon_brightness01.png"},
    {"Contrast", "icon_contrast01.png", -100, 100, "icon_contrast02.png"},
    {"hue", "icon_hue01.png", 0, 120, "icon_hue02.png"},
    {"Saturation", "icon_saturation01.png", -100, 50, "icon_saturation02.png"},
    {"White Balance", "icon_white01.png", -30, 30, "icon_white02.png"},
    {"Gamma", "icon_gamma02.png", -100, 100, "icon_gamma01.png"},
    {"Backlight", "icon_backlight01.png", -1, 1, "icon_backlight02.png"},
    {"Gain", "icon_gain01.png", 0, 100, "icon_gain02.png"},
    {"Color Enable", "icon_color01.png", -100, 100, "icon_color02.png"},
    {"Sharpness", "icon_sharpness01.png", -100, 100, "icon_sharpness02.png"},
    {"Exposure", "icon_exposure01.png", -100, 100, "icon_exposure02.png"},
};

QString resource(const char *name)
{
    return QStringLiteral(":res/VideoConfig/") + QLatin1String(name);
}

QLabel *iconLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(QPixmap(resource(name)));
    return label;
}

// The struct is no QObject and has no tr() of its own; texts are looked up in the "MainWindow"
// translation context, so entries under another context are not found.
QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

QString TarnovexVideoQualityControls::autoButtonStyle(bool autoOn)
{
    // Only the resting picture depends on the state. Hovering and pressing look the same in both,
    // and the pressed rule comes last because a pressed button is usually hovered too and the
    // later rule wins.
    const QString normal
        = autoOn ? resource("bg_noclick_auto_on.png") : resource("bg_click_auto.png");
    return QStringLiteral("QPushButton{border-image: url(") + normal
        + QStringLiteral(")}QPushButton:hover{border-image: url(") + resource("bg_click_auto.png")
        + QStringLiteral(")}QPushButton:pressed{border-image: url(")
        + resource("bg_noclick_auto_on.png") + QStringLiteral(")}");
}

// The dialog owns every widget made here, directly or through its layouts, and parent owns the
// dialog. The returned struct owns nothing, so copying it is harmless but its pointers end with
// the dialog.
TarnovexVideoQualityControls TarnovexVideoQualityControls::build(QWidget *parent,
                                                                 const PictureAdjustments &values)
{
    TarnovexVideoQualityControls c;
    c.dialog = new QDialog(parent);
    c.dialog->setWindowTitle(tr("Video Quality"));

    // First child, so every other widget lies above it; not in the layout.
    c.frame = new QFrame(c.dialog);
    // The name must match the selector in the style sheet below, which limits the background
    // colour to this frame.
    c.frame->setObjectName(QStringLiteral("deviceRecordFrame"));
    c.frame->setStyleSheet(
        QStringLiteral("QFrame#deviceRecordFrame {background-color: rgb(70, 70, 70); }"));

    // One grid for the adjustment rows and the power line: the text column as wide as its
    // widest text at the current font (at least the designed 80 pixels), so no text is cut
    // and the sliders stay in line.
    auto *dialogLayout = new QVBoxLayout(c.dialog);
    auto *grid = new QGridLayout;
    grid->setColumnMinimumWidth(0, 80);
    dialogLayout->addLayout(grid);
    int gridRow = 0;
    for (int i = 0; i < PictureAdjustments::fieldCount; ++i) {
        const Row &row = rows[i];
        const QString name = QString::fromLatin1(row.text);
        auto *slider = new QSlider(Qt::Horizontal, c.dialog);
        // The range has to come before the value: a new slider runs from 0 to 99 and would turn a
        // brightness of -30 into 0. A value outside the row's range is clamped by the slider,
        // without changing values.
        slider->setRange(row.minimum, row.maximum);
        slider->setValue(values.field(i));
        slider->setFixedWidth(200);
        slider->setAccessibleName(name);
        auto *text = new QLabel(name, c.dialog);
        text->setBuddy(slider);
        QLabel *left = iconLabel(row.leftIcon, c.dialog);
        QLabel *right = iconLabel(row.rightIcon, c.dialog);
        auto *button = new QPushButton(QStringLiteral("Auto"), c.dialog);
        button->setStyleSheet(autoButtonStyle(false));
        button->setMinimumSize(50, 20);
        // The buttons all show the same text, so the row name is added to tell them apart for
        // assistive tools.
        button->setAccessibleName(QStringLiteral("Auto ") + name);
        button->setToolTip(tr("Hold %1 at its neutral value; press again to set it").arg(name));
        // Stored before the hidden row is left out, so both arrays are filled at every index and
        // can be looped over without null checks.
        c.sliders[i] = slider;
        c.autoButtons[i] = button;
        // Being children of the dialog, these widgets would appear with it, unplaced, if they were
        // not hidden explicitly. The casts give the list one common element type.
        if (i == colorEnableField) {
            // Built and wired, never shown.
            for (QWidget *w : {static_cast<QWidget *>(text), static_cast<QWidget *>(left),
                               static_cast<QWidget *>(slider), static_cast<QWidget *>(right),
                               static_cast<QWidget *>(button)})
                w->hide();
            // gridRow is not advanced, so no gap is left: field 9 lands in grid row 8, and the
            // power line follows in row 10.
            continue;
        }
        grid->addWidget(text, gridRow, 0);
        grid->addWidget(left, gridRow, 1);
        grid->addWidget(slider, gridRow, 2);
        grid->addWidget(right, gridRow, 3);
        grid->addWidget(button, gridRow, 4);
        ++gridRow;
    }

    auto *powerLine = new QHBoxLayout;
    auto *powerLabel = new QLabel(QStringLiteral("Power line hz"), c.dialog);
    // The boxes carry no text of their own; the caption is a separate label, so the accessible
    // name is set by hand. No button group joins the two, so checking one does not uncheck the
    // other by itself.
    c.hz50 = new QCheckBox(c.dialog);
    c.hz50->setAccessibleName(QStringLiteral("50Hz"));
    c.hz50->setToolTip(tr("Power line 50 Hz"));
    auto *label50 = new QLabel(QStringLiteral("50Hz"), c.dialog);
    label50->setMinimumWidth(100);
    label50->setBuddy(c.hz50);
    c.hz60 = new QCheckBox(c.dialog);
    c.hz60->setAccessibleName(QStringLiteral("60Hz"));
    c.hz60->setToolTip(tr("Power line 60 Hz"));
    auto *label60 = new QLabel(QStringLiteral("60Hz"), c.dialog);
    label60->setMinimumWidth(100);
    label60->setBuddy(c.hz60);
    powerLine->addWidget(c.hz50);
    powerLine->addWidget(label50);
    // Spare width is shared by stretch factor: one part between the two choices and 2 + 2 + 2 = 6
    // parts after them, which keeps both towards the left.
    powerLine->addStretch(1);
    powerLine->addWidget(c.hz60);
    powerLine->addWidget(label60);
    powerLine->addStretch(2);
    powerLine->addStretch(2);
    powerLine->addStretch(2);
    grid->addWidget(powerLabel, gridRow, 0);
    // Spans the four columns right of the text, so its width does not distort the icon or slider
    // columns.
    grid->addLayout(powerLine, gridRow, 1, 1, 4);

    auto *buttons = new QHBoxLayout;
    c.defaultButton = new QPushButton(tr("Default"), c.dialog);
    c.defaultButton->setMinimumSize(80, 50);
    c.defaultButton->setToolTip(tr("Set every adjustment back to 0 and the power line to 60 Hz"));
    c.closeButton = new QPushButton(tr("Close"), c.dialog);
    c.closeButton->setMinimumSize(80, 50);
    c.closeButton->setToolTip(tr("Close this window; the settings stay"));
    // Three equal stretches spread the two buttons evenly over the width.
    buttons->addStretch(1);
    buttons->addWidget(c.defaultButton);
    buttons->addStretch(1);
    buttons->addWidget(c.closeButton);
    buttons->addStretch(1);
    dialogLayout->addLayout(buttons);
    return c;
}
