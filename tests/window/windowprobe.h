#pragma once

// Reaches the main window's controls the way a user names them: widgets by object name,
// actions by their text (and shortcut where two share a text).
#include "animationlabel.h"
#include "mainwindow.h"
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

template<typename T> T *widget(MainWindow *window, const char *name)
{
    return window->findChild<T *>(QLatin1String(name));
}

// The live page in the idle state, a camera session up.
inline bool idle(MainWindow *w)
{
    return w->playerStack()->currentIndex() == MainWindow::LivePage && w->isCameraActive()
        && action(w, "Record &Start")->isEnabled() && !action(w, "Record S&top")->isEnabled();
}

// The waiting page in the invalid state, no camera session, the animation running.
inline bool invalid(MainWindow *w)
{
    return w->playerStack()->currentIndex() == MainWindow::WaitingPage && !w->isCameraActive()
        && !w->activeCamera() && !action(w, "Record &Start")->isEnabled()
        && !action(w, "&Live")->isEnabled() && w->waitingScreen()->isRunning();
}

// Counts the paints of a widget; on the live view each one follows a new camera frame.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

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
#define TARNOVEX_WINDOW_TEST_MAIN(TestClass)                                                       \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        QApplication app(argc, argv);                                                              \
        startVideoDeviceProviders();                                                               \
        QCoreApplication::setOrganizationName(QStringLiteral("Brenholt"));                         \
        QCoreApplication::setApplicationName(QStringLiteral("Tarnovex"));                          \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
