#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

// The entries of a device drop-down: the current device first, then every other description
// that differs from it, in the given order.
QStringList recordDeviceEntries(const QString &current, const QStringList &others);

// The Record Device dialog: which camera and microphone feed the recording and what the
// recorder encodes with, in seven drop-downs, and the "Default" and "Apply" buttons. The
// drop-downs are filled once, when the dialog is built.
class TarnovexRecordDeviceDialog : public QDialog
{
    Q_OBJECT
public:
    enum Row {
        VideoDevicesRow,
        VideoCompressorRow,
        AudioCompressorRow,
        AudioFormatRow,
        AudioDeviceRow,
        BitRateRow,
        FrameRateRow,
        RowCount
    };

    TarnovexRecordDeviceDialog(const QStringList &videoDevices, const QStringList &audioDevices,
                               QWidget *parent);
    ~TarnovexRecordDeviceDialog() override;

    QComboBox *comboBox(Row row) const { return comboBoxes.at(row); }
    QLabel *label(Row row) const { return labels.at(row); }
    QPushButton *defaultButton() const { return defaultSetButton; }
    QPushButton *applyButton() const { return applySetButton; }
    QString audioDeviceText() const;

    // Shown modeless, then kept at the size it opened with.
    void showFixed();
    // Every drop-down back to its first entry.
    void selectFirstEntries();

private:
    QFrame *backgroundFrame = nullptr;
    QList<QLabel *> labels;
    QList<QComboBox *> comboBoxes;
    QPushButton *defaultSetButton = nullptr;
    QPushButton *applySetButton = nullptr;
};
