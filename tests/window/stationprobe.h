#pragma once

// What the station's sequences share: the window on the bench camera with a storage root of
// its own, stored movies reached as the file preview lists them, and the information files
// read back by a reader of their own (not the program's sidecar code).
#include "../recording/recordingprobe.h"
#include "tarnovexstoragemodel.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>

namespace StationProbe {

// The keys of one group of an INI file, read as text: `key=value` lines, a value in double
// quotes or bare, with the escapes INI writers use (\n, \t, \r, \\, \", \xHHHH).
inline QMap<QString, QString> readIniGroup(const QString &path, const QString &group)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inGroup = false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString text = line.mid(equals + 1).trimmed();
        QString value;
        bool quoted = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('"')) {
                quoted = !quoted;
            } else if (c == QLatin1Char('\\') && i + 1 < text.size()) {
                const QChar e = text.at(++i);
                if (e == QLatin1Char('n'))
                    value += QLatin1Char('\n');
                else if (e == QLatin1Char('t'))
                    value += QLatin1Char('\t');
                else if (e == QLatin1Char('r'))
                    value += QLatin1Char('\r');
                else if (e == QLatin1Char('x')) {
                    qsizetype end = i + 1;
                    while (end < text.size() && end < i + 5 && isxdigit(text.at(end).toLatin1()))
                        ++end;
                    value += QChar(text.mid(i + 1, end - i - 1).toUShort(nullptr, 16));
                    i = end - 1;
                } else
                    value += e;
            } else {
                value += c;
            }
        }
        Q_UNUSED(quoted);
        keys.insert(key, value);
    }
    return keys;
}

// The five values of a movie's information file, in the panel's order.
inline QStringList sidecarOf(const QString &moviePath)
{
    const QString ini = moviePath.chopped(4) + QStringLiteral(".ini");
    const QMap<QString, QString> keys = readIniGroup(ini, QStringLiteral("Tarnovex"));
    QStringList values;
    for (const char *key : {"Filename", "Doctor", "Patient", "Hospital", "Comment"})
        values << keys.value(QLatin1String(key), QStringLiteral("<missing>"));
    return values;
}

// What the five information fields show, in the same order.
inline QStringList fields(MainWindow *w)
{
    using WindowProbe::widget;
    return {widget<QLineEdit>(w, "InformationFileNameEdit")->text(),
            widget<QLineEdit>(w, "InformationDoctorNameEdit")->text(),
            widget<QLineEdit>(w, "InformationPatientNameEdit")->text(),
            widget<QLineEdit>(w, "InformationHospitalNameEdit")->text(),
            widget<QTextEdit>(w, "InformationCommentEdit")->toPlainText()};
}

// Types the five values as a user does (the comment pasted in).
inline void type(MainWindow *w, const QStringList &values)
{
    using WindowProbe::widget;
    const char *const names[] = {"InformationFileNameEdit", "InformationDoctorNameEdit",
                                 "InformationPatientNameEdit", "InformationHospitalNameEdit"};
    for (int i = 0; i < 4; ++i) {
        auto *edit = widget<QLineEdit>(w, names[i]);
        edit->clear();
        QTest::keyClicks(edit, values.at(i));
    }
    widget<QTextEdit>(w, "InformationCommentEdit")->setPlainText(values.at(4));
}

inline bool fieldsEnabled(MainWindow *w)
{
    return WindowProbe::widget<QLineEdit>(w, "InformationFileNameEdit")->isEnabled()
        && WindowProbe::widget<QTextEdit>(w, "InformationCommentEdit")->isEnabled();
}

// The movies of a recording named `name`, oldest first.
inline QStringList moviesNamed(const QString &root, const QString &name)
{
    QStringList found;
    for (const QString &f : RecordingProbe::movies(root)) {
        if (f.startsWith(name + QLatin1Char('_')))
            found << root + QStringLiteral("/Movie/") + f;
    }
    return found;
}

// The file preview's row of a stored file, once it is listed (else invalid).
inline QModelIndex listedRow(MainWindow *w, const QString &path)
{
    const QList<QStandardItem *> items
        = w->storageModelObject()->findItems(QFileInfo(path).fileName());
    return items.size() == 1 ? items.first()->index() : QModelIndex();
}

// Opens a stored file as a double click in the file preview does, once it is listed.
inline bool openStored(MainWindow *w, const QString &path)
{
    QModelIndex index;
    if (!QTest::qWaitFor([&] { return (index = listedRow(w, path)).isValid(); }, 20000))
        return false;
    auto *view = WindowProbe::widget<QListView>(w, "ThumbnailView");
    view->setCurrentIndex(index);
    w->selectionChanged(index);
    return w->stationState().reviewing();
}

// Types the values and presses Record; true once `ms` of them are recorded.
inline bool recordWith(MainWindow *w, const QStringList &values, qint64 ms)
{
    type(w, values);
    auto *button = WindowProbe::widget<QPushButton>(w, "VideoCaptureButton");
    // As a user waits for the button to open (a camera still being set up); then the click
    // must start a recording of its own, not find the last one's duration.
    if (!QTest::qWaitFor([button] { return button->isEnabled() && !button->isChecked(); }, 20000))
        return false;
    const QString before = w->currentMoviePath();
    QTest::mouseClick(button, Qt::LeftButton);
    if (!QTest::qWaitFor(
            [w, button, before] { return button->isChecked() && w->currentMoviePath() != before; },
            20000))
        return false;
    return RecordingProbe::waitForRecordedMs(w, ms);
}

// A short recording with the values typed; returns its movie once its end is on the disk.
inline QString recordShort(MainWindow *w, const QString &root, const QStringList &values,
                           qint64 ms = 1500)
{
    if (!recordWith(w, values, ms))
        return QString();
    const QString path = w->currentMoviePath();
    QTest::mouseClick(WindowProbe::widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    if (!QTest::qWaitFor([w] { return WindowProbe::idle(w) && w->isRecorderStopped(); }, 20000))
        return QString();
    return path.startsWith(root) ? path : QString();
}

// The window is recording (stop open, start closed, the button checked) whatever is on show.
inline bool recordingControls(MainWindow *w)
{
    using WindowProbe::action;
    using WindowProbe::widget;
    auto *button = widget<QPushButton>(w, "VideoCaptureButton");
    return action(w, "Record S&top")->isEnabled() && !action(w, "Record &Start")->isEnabled()
        && button->isEnabled() && button->isChecked();
}

// Nothing that would change the camera or the recording's set-up is open.
inline QString cameraEntriesOpen(MainWindow *w)
{
    using WindowProbe::widget;
    QStringList open;
    for (QAction *a : w->findChildren<QAction *>()) {
        const QString t = a->text();
        static const QRegularExpression resolution(QStringLiteral("^\\d+ ?x ?\\d+$"));
        const bool entry = resolution.match(t).hasMatch() || t == QLatin1String("0")
            || t == QStringLiteral("180º") || t == QLatin1String("Mirror")
            || t == QStringLiteral("180º Mirror") || t.endsWith(QLatin1String("GB"))
            || t == QLatin1String("&No Size Limit") || t == QLatin1String("Record Device")
            || t == QLatin1String("Record Storage Path");
        if (entry && a->isEnabled() && !a->menu())
            open << t;
    }
    for (const char *name : {"ResolutionSetupButton", "RotationSetupButton"}) {
        if (widget<QPushButton>(w, name)->isEnabled())
            open << QLatin1String(name);
    }
    return open.join(QStringLiteral(", "));
}

} // namespace StationProbe
