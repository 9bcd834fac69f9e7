#include "tarnovexvideoqualitycontrols.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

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

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

QString TarnovexVideoQualityControls::autoButtonStyle(bool autoOn)
{
    const QString normal
        = autoOn ? resource("bg_noclick_auto_on.png") : resource("bg_click_auto.png");
    return QStringLiteral("QPushButton{border-image: url(") + normal
        + QStringLiteral(")}QPushButton:hover{border-image: url(") + resource("bg_click_auto.png")
        + QStringLiteral(")}QPushButton:pressed{border-image: url(")
        + resource("bg_noclick_auto_on.png") + QStringLiteral(")}");
}

TarnovexVideoQualityControls TarnovexVideoQualityControls::build(QWidget *parent,
                                                                 const PictureAdjustments &values)
{
    TarnovexVideoQualityControls c;
    c.dialog = new QDialog(parent);
    c.dialog->setWindowTitle(tr("Video Quality"));

    // First child, so every other widget lies above it; not in the layout.
    c.frame = new QFrame(c.dialog);
    c.frame->setObjectName(QStringLiteral("deviceRecordFrame"));
    c.frame->setStyleSheet(
        QStringLiteral("QFrame#deviceRecordFrame {background-color: rgb(70, 70, 70); }"));

    auto *dialogLayout = new QVBoxLayout(c.dialog);
    for (int i = 0; i < PictureAdjustments::fieldCount; ++i) {
        const Row &row = rows[i];
        auto *slider = new QSlider(Qt::Horizontal, c.dialog);
        slider->setRange(row.minimum, row.maximum);
        slider->setValue(values.field(i));
        slider->setFixedWidth(200);
        auto *text = new QLabel(QString::fromLatin1(row.text), c.dialog);
        text->setFixedWidth(80);
        QLabel *left = iconLabel(row.leftIcon, c.dialog);
        QLabel *right = iconLabel(row.rightIcon, c.dialog);
        auto *button = new QPushButton(QStringLiteral("Auto"), c.dialog);
        button->setStyleSheet(autoButtonStyle(false));
        button->setFixedSize(50, 20);
        c.sliders[i] = slider;
        c.autoButtons[i] = button;

        auto *rowLayout = new QHBoxLayout;
        rowLayout->addWidget(text);
        rowLayout->addWidget(left);
        rowLayout->addWidget(slider);
        rowLayout->addWidget(right);
        rowLayout->addWidget(button);
        if (i == colorEnableField) {
            // Built and wired, never shown.
            for (QWidget *w : {static_cast<QWidget *>(text), static_cast<QWidget *>(left),
                               static_cast<QWidget *>(slider), static_cast<QWidget *>(right),
                               static_cast<QWidget *>(button)}) {
                rowLayout->removeWidget(w);
                w->hide();
            }
            delete rowLayout;
            continue;
        }
        dialogLayout->addLayout(rowLayout);
    }

    auto *powerLine = new QHBoxLayout;
    auto *powerLabel = new QLabel(QStringLiteral("Power line hz"), c.dialog);
    powerLabel->setFixedWidth(80);
    c.hz50 = new QCheckBox(c.dialog);
    auto *label50 = new QLabel(QStringLiteral("50Hz"), c.dialog);
    label50->setFixedWidth(100);
    c.hz60 = new QCheckBox(c.dialog);
    auto *label60 = new QLabel(QStringLiteral("60Hz"), c.dialog);
    label60->setFixedWidth(100);
    powerLine->addWidget(powerLabel);
    powerLine->addWidget(c.hz50);
    powerLine->addWidget(label50);
    powerLine->addStretch(1);
    powerLine->addWidget(c.hz60);
    powerLine->addWidget(label60);
    powerLine->addStretch(2);
    powerLine->addStretch(2);
    powerLine->addStretch(2);
    dialogLayout->addLayout(powerLine);

    auto *buttons = new QHBoxLayout;
    c.defaultButton = new QPushButton(tr("Default"), c.dialog);
    c.defaultButton->setFixedSize(80, 50);
    c.closeButton = new QPushButton(tr("Close"), c.dialog);
    c.closeButton->setFixedSize(80, 50);
    buttons->addStretch(1);
    buttons->addWidget(c.defaultButton);
    buttons->addStretch(1);
    buttons->addWidget(c.closeButton);
    buttons->addStretch(1);
    dialogLayout->addLayout(buttons);
    return c;
}
