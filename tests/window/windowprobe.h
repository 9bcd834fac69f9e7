#pragma once

// Reaches the main window's controls the way a user names them: widgets by object name,
// actions by their text (and shortcut where two share a text).
#include "mainwindow.h"
#include "animationlabel.h"
#include "waitingforcamerawidget.h"

#include <QtTest>
#include <QtWidgets>

namespace WindowProbe {

inline QAction *action(MainWindow *window, const QString &text, const QKeySequence &shortcut = {})
{
    const QList<QAction *> actions = window->findChildren<QAction *>();
    for (QAction *a : actions) {
        if (a->text() == text && (shortcut.isEmpty() || a->shortcut() == shortcut))
            return a;
    }
    return nullptr;
}

template<typename T>
T *widget(MainWindow *window, const char *name)
{
    return window->findChild<T *>(QLatin1String(name));
}

} // namespace WindowProbe
