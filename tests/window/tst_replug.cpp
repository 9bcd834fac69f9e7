// A camera pulled out and plugged in again, several times, while the real window runs with the
// whole capture session (recorder and image capture in it): the live picture keeps moving.
#include "windowprobe.h"

#include "testbench.h"

#include <QCamera>
#include <QMediaDevices>

using namespace WindowProbe;

namespace {
const QString fullHd = QStringLiteral("Tarnovex Full HD Camera");
constexpr int reportMs = 20000; // a watchdog period (3 s) and the device list, generously

// Counts the paints of the live view; each one follows a new camera frame.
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

bool live(MainWindow *w)
{
    return w->playerStack()->currentIndex() == MainWindow::LivePage && w->isCameraActive()
        && action(w, "Record &Start")->isEnabled();
}
} // namespace

class TestReplug : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pictureKeepsMovingAcrossReplugs();
};

void TestReplug::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QMediaDevices::videoInputs();
}

void TestReplug::pictureKeepsMovingAcrossReplugs()
{
    MessageBoxWatcher boxes;
    QString id = TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInput(fullHd));
    MainWindow window;
    window.resize(1280, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(live(&window));
    auto *viewfinder = widget<QWidget>(&window, "CameraViewfinder");
    PaintCounter counter(viewfinder);

    for (int cycle = 0; cycle <= 3; ++cycle) {
        if (cycle > 0) {
            TestBench::unplugCamera(id);
            QTRY_COMPARE_WITH_TIMEOUT(window.playerStack()->currentIndex(),
                                      int(MainWindow::WaitingPage), reportMs);
            QVERIFY(!window.isCameraActive());
            id = TestBench::plugCamera(fullHd);
            QTRY_VERIFY_WITH_TIMEOUT(live(&window), reportMs);
        }
        // Frames keep coming: two seconds' worth of them at 30 fps, given plenty of time.
        const int before = counter.paints;
        QTRY_VERIFY2_WITH_TIMEOUT(
            counter.paints - before >= 60,
            qPrintable(
                QStringLiteral("cycle %1: %2 paints").arg(cycle).arg(counter.paints - before)),
            15000);
        // The window answers: a menu action still acts on the session.
        action(&window, "Mirror")->trigger();
        QCOMPARE(window.currentRotationMode(), 2);
        action(&window, "0")->trigger();
        QCOMPARE(window.currentRotationMode(), 0);
    }
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('\n'))));
}

TARNOVEX_WINDOW_TEST_MAIN(TestReplug)

#include "tst_replug.moc"
