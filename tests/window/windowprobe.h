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

// Answers every modal message box that comes up (as a user clicking its default button) and
// keeps what it said.
class MessageBoxWatcher : public QObject
{
public:
    MessageBoxWatcher()
    {
        connect(&poll, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                seen << (box->windowTitle() + QStringLiteral(": ") + box->text());
                if (onBox)
                    onBox(box);
                if (QAbstractButton *button = box->defaultButton())
                    button->click();
                else
                    box->accept();
            }
        });
        poll.start(50);
    }
    QStringList seen; // "title: text"
    std::function<void(QMessageBox *)> onBox; // runs while the box is up, before it is answered

private:
    QTimer poll;
};

} // namespace WindowProbe

// main() of a window test: the program's identity (and so its settings store), and the camera
// providers started before any device list is read, as the program does.
#define TARNOVEX_WINDOW_TEST_MAIN(TestClass)                                                     \
    int main(int argc, char **argv)                                                              \
    {                                                                                            \
        QApplication app(argc, argv);                                                            \
        startVideoDeviceProviders();                                                             \
        QCoreApplication::setOrganizationName(QStringLiteral("Brenholt"));                       \
        QCoreApplication::setApplicationName(QStringLiteral("Tarnovex"));                        \
        TestClass test;                                                                          \
        return QTest::qExec(&test, argc, argv);                                                  \
    }
