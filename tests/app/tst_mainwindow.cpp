/*
 * Builds one main window and checks its widget tree, its player pages, its state without a camera
 * and how its splitter shares the width. The cases share that window and run in the order they are
 * declared, so what one changes the next one sees. That matters for the splitter case, which
 * expects a window not yet resized and leaves it with a dragged split. main sets the application's
 * names before any of this runs.
 */
#include "mainwindow.h"
#include "tarnoveximageviewwidget.h"
#include "tarnovexmediaplayerwidget.h"
#include "tarnovexvideowidget.h"
#include "waitingforcamerawidget.h"

#include <QtTest>
#include <QtWidgets>

// The window built on the offscreen platform with no camera attached.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void widgetTree();
    void playerPages();
    void startsWaitingWithoutCamera();
    void recordTimeButtonHidden();
    void splitKeepsFiveToTwo();
    void acceptedCameraNames();

private:
    MainWindow *window = nullptr;
};

void TestMainWindow::initTestCase()
{
    window = new MainWindow;
    window->show();
    // Sizes and visibility mean little until the window is on screen, and later cases read both.
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TestMainWindow::cleanupTestCase()
{
    delete window;
}

void TestMainWindow::widgetTree()
{
    QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Tarnovex"));
    QVERIFY(!window->windowIcon().isNull());

    auto *splitter = qobject_cast<QSplitter *>(window->centralWidget());
    // A failed QVERIFY returns from the test, so the lines below never use a null splitter.
    QVERIFY(splitter);
    QCOMPARE(splitter->objectName(), QStringLiteral("CentralSplitter"));
    QCOMPARE(splitter->orientation(), Qt::Horizontal);
    QCOMPARE(splitter->count(), 2);
    QCOMPARE(splitter->widget(0)->objectName(), QStringLiteral("MainFrameWidget"));
    QCOMPARE(splitter->widget(1)->objectName(), QStringLiteral("MiscFrameWidget"));
    QVERIFY(splitter->styleSheet().startsWith(QStringLiteral("QSplitter#CentralSplitter")));

    auto *mainLayout = splitter->widget(0)->layout();
    QCOMPARE(mainLayout->objectName(), QStringLiteral("MainFrameWidgetLayout"));
    QCOMPARE(mainLayout->count(), 3);
    // Rows: record-time bar, player frame holding the stack, control panel.
    auto *playerFrame = mainLayout->itemAt(1)->widget();
    // findChild searches the whole subtree, so the stack may sit at any depth inside the frame.
    QVERIFY(playerFrame->findChild<QStackedWidget *>(QStringLiteral("StackedPlayersWidget")));
    auto *controlPanel = qobject_cast<QFrame *>(mainLayout->itemAt(2)->widget());
    QVERIFY(controlPanel);
    QCOMPARE(controlPanel->objectName(), QStringLiteral("ControlPanelFrame"));
    // Equal minimum and maximum make the panel's height fixed, whatever the window's height.
    QCOMPARE(controlPanel->minimumHeight(), 70);
    QCOMPARE(controlPanel->maximumHeight(), 70);
    QVERIFY(
        controlPanel->styleSheet().contains(QStringLiteral(":/res/ControlPanel/background.png")));

    auto *miscLayout = splitter->widget(1)->layout();
    QCOMPARE(miscLayout->objectName(), QStringLiteral("MiscFrameWidgetLayout"));
    QCOMPARE(miscLayout->count(), 2);
    // With no spacing or margins the rows of both columns touch each other and the frame edges.
    for (QLayout *layout : {mainLayout, miscLayout}) {
        QCOMPARE(layout->spacing(), 0);
        QCOMPARE(layout->contentsMargins(), QMargins());
    }
}

void TestMainWindow::playerPages()
{
    QStackedWidget *stack = window->playerStack();
    QCOMPARE(stack->count(), 4);
    // The expected pages in stack order. Each entry pairs the object name with a check of the
    // class, written as a lambda without captures so that it converts to a plain function pointer.
    const struct
    {
        const char *name;
        bool (*isA)(QWidget *);
    } pages[] = {
        {"WaitingForCameraWidget",
         [](QWidget *w) {
             return bool(qobject_cast<WaitingForCameraWidget *>(w));
         }},
        {"CameraViewfinder",
         [](QWidget *w) {
             return bool(qobject_cast<TarnovexVideoWidget *>(w));
         }},
        {"ImageViewWidget",
         [](QWidget *w) {
             return bool(qobject_cast<TarnovexImageViewWidget *>(w));
         }},
        {"MediaPlayerWidget",
         [](QWidget *w) {
             return bool(qobject_cast<TarnovexMediaPlayerWidget *>(w));
         }},
    };
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(stack->widget(i)->objectName(), QLatin1String(pages[i].name));
        // The page name is the failure message, as the loop would otherwise not tell which page
        // has the wrong class.
        QVERIFY2(pages[i].isA(stack->widget(i)), pages[i].name);
    }
    // The selector uses the page's object name, so renaming the page would lose its black
    // background.
    QCOMPARE(stack->widget(0)->styleSheet(),
             QStringLiteral("QFrame#WaitingForCameraWidget {background-color: black; }"));
}

void TestMainWindow::startsWaitingWithoutCamera()
{
    QVERIFY(window->knownCameras().isEmpty());
    // The page is compared through the window's own constant, which ties that constant to the page
    // at index 0 only by way of playerPages.
    QCOMPARE(window->playerStack()->currentIndex(), int(MainWindow::WaitingPage));
    QVERIFY(window->waitingScreen()->isRunning());
    QVERIFY(!window->isCameraActive());
}

void TestMainWindow::recordTimeButtonHidden()
{
    auto *mainLayout = window->centralWidget()
                           ->findChild<QWidget *>(QStringLiteral("MainFrameWidget"))
                           ->layout();
    auto *bar = mainLayout->itemAt(0)->widget();
    // Searched by type alone, since the bar's button is not looked up by a name here.
    auto *button = bar->findChild<QPushButton *>();
    QVERIFY(button);
    QVERIFY(!button->isVisible());
    QCOMPARE(button->minimumWidth(), 80);
    QCOMPARE(button->maximumWidth(), 80);
    QVERIFY(button->styleSheet().startsWith(QStringLiteral("QPushButton{\nbackground-color:red;")));
}

void TestMainWindow::splitKeepsFiveToTwo()
{
    auto *splitter = qobject_cast<QSplitter *>(window->centralWidget());
    // Main column width over side column width. The cast makes it a floating-point division; in
    // integers 1250 / 500 would give 2 and not 2.5.
    const auto ratio = [splitter] {
        const QList<int> sizes = splitter->sizes();
        return double(sizes[0]) / sizes[1];
    };
    // 5 : 2 from the first show on (the frames' size hints alone give about 6 : 1) ...
    QVERIFY2(qAbs(ratio() - 2.5) < 0.03, qPrintable(QString::number(ratio())));
    // ... and after every resize.
    for (const int width : {1400, 1000, 1750}) {
        // The new size may arrive later through the event loop, so the width is awaited first and
        // then the ratio. The tolerance absorbs whole-pixel rounding: 1000 px split as 714 and 286
        // gives about 2.497.
        window->resize(width, 800);
        QTRY_COMPARE_WITH_TIMEOUT(window->width(), width, 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(qAbs(ratio() - 2.5) < 0.03,
                     qPrintable(QStringLiteral("%1 wide: %2").arg(width).arg(ratio())), 30000);
    }
    QCOMPARE(splitter->widget(0)->sizePolicy().horizontalStretch(), 5);
    QCOMPARE(splitter->widget(1)->sizePolicy().horizontalStretch(), 2);

    // The user drags the handle 150 px to the left: the window keeps the user's split.
    QSplitterHandle *handle = splitter->handle(1);
    // Where the pointer is on the screen (the handle moves under it).
    const QPoint from = splitter->mapToGlobal(handle->geometry().center());
    // Sends one mouse event straight to the handle. The local position is worked out anew for each
    // event, because the handle has moved since the last one. The button argument is the one that
    // changed, while buttons holds those still down, hence none on release.
    const auto send = [handle](QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons) {
        QMouseEvent event(type, handle->mapFromGlobal(global), global, Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    };
    const int mainBefore = splitter->sizes()[0];
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Both moves are measured from the press point, so the drag ends 150 px to the left and not
    // 225.
    send(QEvent::MouseMove, from - QPoint(75, 0), Qt::LeftButton);
    send(QEvent::MouseMove, from - QPoint(150, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from - QPoint(150, 0), Qt::NoButton);
    QCOMPARE(splitter->sizes()[0], mainBefore - 150);
    const double dragged = ratio();
    window->resize(1500, 800);
    QTRY_COMPARE_WITH_TIMEOUT(window->width(), 1500, 30000);
    // Leaving the handle's width aside, 1750 px starts as 1250 and 500, and the drag makes that
    // 1100 and 650, a ratio of about 1.69. At 1500 px the ratio should still be near 1.69, which
    // is well away from 2.5.
    QVERIFY2(qAbs(ratio() - 2.5) > 0.2, qPrintable(QString::number(ratio())));
    QVERIFY2(qAbs(ratio() - dragged) < 0.1, qPrintable(QString::number(ratio())));
}

void TestMainWindow::acceptedCameraNames()
{
    // The comparison covers the order as well as the names. The extra parentheses keep the commas
    // in the list from being read as macro arguments.
    QCOMPARE(
        window->acceptedNames(),
        (QStringList {"Kelvane HD Web Camera", "Tarnovex Full HD Camera", "Tarnovex QHD Camera",
                      "Tarnovex High Definition Mic", "USB Widesight Digital Camera"}));
}

// Written out in place of QTEST_MAIN so that the organization and application names are set before
// initTestCase creates the window.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Brenholt"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnovex"));
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
