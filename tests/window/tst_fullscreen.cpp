// Full screen on a real X display with a window manager: the two actions, their check marks
// and enabled states, and a change made by the window manager itself.
#include "windowprobe.h"

#include "testbench.h"

using namespace WindowProbe;

class TestFullScreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void f9Twice();
    void leftByWindowManager();
    void ctrlMetaF();
    void mediaState();
    void cameraSetUpAgainWhileFullScreen();

private:
    void press(const QKeySequence &keys);
    void expectMode(bool fullScreen);

    std::unique_ptr<MainWindow> window;
    QAction *f9 = nullptr;
    QAction *ctrlMetaFAction = nullptr;
};

void TestFullScreen::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    TestBench::plugCamera(QStringLiteral("Tarnovex Full HD Camera"));
    QVERIFY(TestBench::waitForVideoInput(QStringLiteral("Tarnovex Full HD Camera")));
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(window->isCameraActive());
    f9 = action(window.get(), "Full Screen", QKeySequence(Qt::Key_F9));
    ctrlMetaFAction = action(window.get(), "Full Screen", QKeySequence(QStringLiteral("Ctrl+Meta+F")));
    QVERIFY(f9 && ctrlMetaFAction);
}

void TestFullScreen::cleanupTestCase()
{
    window.reset();
    TestBench::unplugAllCameras();
}

void TestFullScreen::init()
{
    window->setupIdleUIState();
    if (window->isFullScreen())
        window->showNormal();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isFullScreen(), 10000);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void TestFullScreen::press(const QKeySequence &keys)
{
    // Shortcuts go to the active window; after a window-manager change it may take a moment.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get(), 10000));
    const QKeyCombination combination = keys[0];
    QTest::keyClick(window.get(), combination.key(), combination.keyboardModifiers());
}

void TestFullScreen::expectMode(bool fullScreen)
{
    QTRY_COMPARE_WITH_TIMEOUT(window->isFullScreen(), fullScreen, 10000);
    QCOMPARE(window->isFullScreenMode(), fullScreen);
    for (QAction *a : {f9, ctrlMetaFAction}) {
        QCOMPARE(a->isChecked(), fullScreen);
        QVERIFY(a->isEnabled()); // enabled again once the window confirmed the change
    }
}

void TestFullScreen::f9Twice()
{
    press(QKeySequence(Qt::Key_F9));
    expectMode(true);
    // The whole screen: the window manager gave it the display's size.
    QTRY_COMPARE_WITH_TIMEOUT(window->frameGeometry().size(), window->screen()->geometry().size(), 10000);
    press(QKeySequence(Qt::Key_F9));
    expectMode(false);
}

void TestFullScreen::leftByWindowManager()
{
    press(QKeySequence(Qt::Key_F9));
    expectMode(true);
    QProcess wmctrl;
    wmctrl.start(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"),
                                            QString::number(window->winId()), QStringLiteral("-b"),
                                            QStringLiteral("remove,fullscreen")});
    QVERIFY(wmctrl.waitForFinished(10000));
    QCOMPARE(wmctrl.exitCode(), 0);
    expectMode(false);
    // And F9 still works afterwards.
    press(QKeySequence(Qt::Key_F9));
    expectMode(true);
    press(QKeySequence(Qt::Key_F9));
    expectMode(false);
}

void TestFullScreen::ctrlMetaF()
{
    QVERIFY(window->menuBar()->actions().size() > 0);
    for (QAction *menu : window->menuBar()->actions())
        QVERIFY(!menu->menu()->actions().contains(ctrlMetaFAction)); // on the window only
    press(QKeySequence(QStringLiteral("Ctrl+Meta+F")));
    expectMode(true);
    press(QKeySequence(QStringLiteral("Ctrl+Meta+F")));
    expectMode(false);
}

void TestFullScreen::mediaState()
{
    window->setupMediaUIState();
    QVERIFY(f9->isEnabled()); // left as the idle state set it
    QVERIFY(!ctrlMetaFAction->isEnabled());
    ctrlMetaFAction->trigger(); // a disabled action does nothing
    QVERIFY(!window->isFullScreen());
    QVERIFY(!ctrlMetaFAction->isChecked());
    f9->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(window->isFullScreen(), 10000);
    f9->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isFullScreen(), 10000);
}

void TestFullScreen::cameraSetUpAgainWhileFullScreen()
{
    press(QKeySequence(Qt::Key_F9));
    expectMode(true);
    // The camera is pulled out and plugged in again: a new set-up while full screen.
    TestBench::unplugAllCameras();
    QTRY_VERIFY_WITH_TIMEOUT(!window->activeCamera(), 20000);
    TestBench::plugCamera(QStringLiteral("Tarnovex Full HD Camera"));
    QTRY_VERIFY_WITH_TIMEOUT(window->activeCamera(), 20000);
    QVERIFY(window->isFullScreen());
    expectMode(true);
    // F9 still leaves full screen.
    press(QKeySequence(Qt::Key_F9));
    expectMode(false);
}

TARNOVEX_WINDOW_TEST_MAIN(TestFullScreen)

#include "tst_fullscreen.moc"
