/*
 * Builds a settings dialog with one labelled drop-down per row and two buttons, and reports what
 * is selected as text. The device lists come in through the constructor, prepared with
 * recordDeviceEntries() so that the device in use is first; that is why selectFirstEntries()
 * returns to it. The dialog applies nothing itself: its owner connects the buttons, reads the
 * texts and hides it.
 */
#include "tarnovexrecorddevicedialog.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Puts current first and keeps the others in order, leaving out those with the same text: current
// B with A, B, C gives B, A, C. The result is never empty; an empty current becomes a blank first
// entry, and repeats among the others stay.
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

    // Labels in one column and drop-downs in the next: each column as wide as its widest
    // text at the current font, at least the designed 100 and 250 pixels.
    auto *layout = new QVBoxLayout(this);
    auto *rowsLayout = new QGridLayout;
    rowsLayout->setColumnMinimumWidth(0, 100);
    rowsLayout->setColumnMinimumWidth(1, 250);
    int rowIndex = 0;
    for (const auto &row : rows) {
        auto *label = new QLabel(QString::fromLatin1(row.text), this);
        label->setMinimumHeight(25);
        auto *combo = new QComboBox(this);
        combo->setMinimumHeight(25);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        for (const QString &entry : row.entries)
            combo->addItem(QIcon(), entry);
        label->setBuddy(combo);
        rowsLayout->addWidget(label, rowIndex, 0);
        rowsLayout->addWidget(combo, rowIndex, 1);
        ++rowIndex;
        labels.append(label);
        // Appended in table order, so the row constants used with comboBoxes.at() must follow the
        // order of the table above.
        comboBoxes.append(combo);
    }
    // Hands the parentless grid to the dialog's layout, which owns it from here.
    layout->addLayout(rowsLayout);
    comboBoxes.at(FrameRateRow)->setEnabled(false);

    auto *buttons = new QHBoxLayout;
    defaultSetButton = new QPushButton(QStringLiteral("Default"), this);
    defaultSetButton->setMinimumSize(80, 50);
    defaultSetButton->setToolTip(QStringLiteral("Show the first entry of every row and close"));
    applySetButton = new QPushButton(QStringLiteral("Apply"), this);
    applySetButton->setMinimumSize(80, 50);
    applySetButton->setToolTip(QStringLiteral("Use the chosen devices and close"));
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

// show() comes first because it lets the layout settle the size that is then frozen. The
// background frame is in no layout, so it has to be given the same size by hand.
void TarnovexRecordDeviceDialog::showFixed()
{
    show();
    setFixedSize(size());
    backgroundFrame->setFixedSize(size());
}

// Changes the selection only; no device is switched until the owner handles Apply.
void TarnovexRecordDeviceDialog::selectFirstEntries()
{
    for (QComboBox *combo : comboBoxes)
        combo->setCurrentIndex(0);
}
