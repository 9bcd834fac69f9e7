#include "tarnovexrecorddevicedialog.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QStringList recordDeviceEntries(const QString &current, const QStringList &others)
{
    QStringList entries {current};
    for (const QString &description : others) {
        if (description != current)
            entries.append(description);
    }
    return entries;
}

TarnovexRecordDeviceDialog::TarnovexRecordDeviceDialog(const QStringList &videoDevices,
                                                       const QStringList &audioDevices,
                                                       QWidget *parent)
    : QDialog(parent)
{
    // The dark grey background lies under the rows.
    backgroundFrame = new QFrame(this);
    backgroundFrame->setObjectName(QStringLiteral("deviceRecordFrame"));
    backgroundFrame->setStyleSheet(
        QStringLiteral("QFrame#deviceRecordFrame {background-color: rgb(70, 70, 70); }"));
    backgroundFrame->lower();

    // What the recorder does; informational, nothing chosen here reaches the recorder.
    const struct
    {
        const char *text;
        QStringList entries;
    } rows[RowCount] = {
        {"Video Devices", videoDevices},
        {"Video Compressor", {QStringLiteral("H.264(AVC)")}},
        {"Audio Compressor", {QStringLiteral("LANME Audio Encoder")}},
        {"Audio Format", {QStringLiteral("stereo 128kbps MP3")}},
        {"Audio Device", audioDevices},
        {"Bit Rate",
         {QStringLiteral("Highest(r=0.14)"), QStringLiteral("High(r=0.11)"),
          QStringLiteral("Normal(r=0.1085)")}},
        {"Frame Rate", {QStringLiteral("High(30)")}},
    };

    auto *layout = new QVBoxLayout(this);
    for (const auto &row : rows) {
        auto *rowLayout = new QHBoxLayout;
        auto *label = new QLabel(QString::fromLatin1(row.text), this);
        label->setFixedSize(100, 25);
        auto *combo = new QComboBox(this);
        combo->setFixedSize(250, 25);
        for (const QString &entry : row.entries)
            combo->addItem(QIcon(), entry);
        rowLayout->addWidget(label);
        rowLayout->addWidget(combo);
        layout->addLayout(rowLayout);
        labels.append(label);
        comboBoxes.append(combo);
    }
    comboBoxes.at(FrameRateRow)->setEnabled(false);

    auto *buttons = new QHBoxLayout;
    defaultSetButton = new QPushButton(QStringLiteral("Default"), this);
    defaultSetButton->setFixedSize(80, 50);
    applySetButton = new QPushButton(QStringLiteral("Apply"), this);
    applySetButton->setFixedSize(80, 50);
    buttons->addStretch(1);
    buttons->addWidget(defaultSetButton);
    buttons->addStretch(1);
    buttons->addWidget(applySetButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

TarnovexRecordDeviceDialog::~TarnovexRecordDeviceDialog() = default;

QString TarnovexRecordDeviceDialog::audioDeviceText() const
{
    return comboBoxes.at(AudioDeviceRow)->currentText();
}

void TarnovexRecordDeviceDialog::showFixed()
{
    show();
    setFixedSize(size());
    backgroundFrame->setFixedSize(size());
}

void TarnovexRecordDeviceDialog::selectFirstEntries()
{
    for (QComboBox *combo : comboBoxes)
        combo->setCurrentIndex(0);
}
