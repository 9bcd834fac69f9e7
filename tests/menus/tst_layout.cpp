// Layout of the real window and its dialogs with the bench's camera and microphone: every text
// of a label or button fits its widget at the default font and at a larger one, and the window
// keeps its size across recordings.
#include "../recording/recordingprobe.h"
#include "../window/windowprobe.h"

#include "tarnovexrecorddevicedialog.h"
#include "testbench.h"

#include <QMediaRecorder>

using namespace WindowProbe;

namespace {

const QString fullHd = QStringLiteral("Tarnovex Full HD Camera");
constexpr int reportMs = 20000;

QString describe(QWidget *w)
{
    QString text;
    if (auto *label = qobject_cast<QLabel *>(w))
        text = label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(w))
        text = button->text();
    return QStringLiteral("%1 \"%2\" in %3: %4x%5, needs %6x%7")
        .arg(w->objectName().isEmpty() ? QLatin1String(w->metaObject()->className())
                                       : w->objectName(),
             text, w->window()->windowTitle())
        .arg(w->width())
        .arg(w->height())
        .arg(w->sizeHint().width())
        .arg(w->sizeHint().height());
}

// The visible labels and buttons with a text under `top` whose text does not fit: a widget
// narrower or lower than its size hint shows its text cut.
QStringList clipped(QWidget *top)
{
    QStringList found;
    QList<QWidget *> widgets = top->findChildren<QWidget *>();
    for (QWidget *w : std::as_const(widgets)) {
        if (!w->isVisible() || w->window() != top)
            continue;
        QString text;
        bool wraps = false;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            text = label->text();
            wraps = label->wordWrap();
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            text = button->text();
        } else {
            continue;
        }
        if (text.isEmpty())
            continue;
        const QSize need = w->sizeHint();
        const bool fits = wraps ? w->heightForWidth(w->width()) <= w->height()
                                : need.width() <= w->width() && need.height() <= w->height();
        if (!fits)
            found << describe(w);
    }
    return found;
}

QDialog *dialogTitled(MainWindow *w, const QString &title)
{
    for (QDialog *d : w->findChildren<QDialog *>()) {
        if (d->isVisible() && d->windowTitle() == title)
            return d;
    }
    return nullptr;
}

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void textsFit_data();
    void textsFit();
    void windowKeepsItsSizeAcrossRecordings();

private:
    std::unique_ptr<QTemporaryDir> store;
    std::unique_ptr<MainWindow> window;
    QFont defaultFont;
};

void TestLayout::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QMediaDevices::videoInputs();
    defaultFont = QApplication::font();
    TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInput(fullHd));
}

void TestLayout::init()
{
    store = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store->path());
    RecordingProbe::makeStorageRoot(store->path() + QStringLiteral("/root"));
}

void TestLayout::cleanup()
{
    window.reset();
    QApplication::setFont(defaultFont);
}

void TestLayout::cleanupTestCase()
{
    TestBench::unplugAllCameras();
}

void TestLayout::textsFit_data()
{
    QTest::addColumn<double>("scale"); // of the system's default font
    QTest::newRow("default font") << 1.0;
    QTest::newRow("larger font") << 1.5;
    QTest::newRow("much larger font") << 2.0;
}

void TestLayout::textsFit()
{
    QFETCH(double, scale);
    QFont font = defaultFont;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * scale);
    else
        font.setPixelSize(qRound(font.pixelSize() * scale));
    QApplication::setFont(font);

    window = std::make_unique<MainWindow>();
    MainWindow *w = window.get();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_VERIFY_WITH_TIMEOUT(idle(w), reportMs);
    // A text that would not fit at all makes the window wider, not cut: the window stays on a
    // 1920 pixels wide screen at the default font.
    if (scale == 1.0)
        QVERIFY2(w->width() <= 1920, qPrintable(QString::number(w->width())));

    QStringList found = clipped(w);
    // Every page of the player stack, each as it is shown.
    for (int page : {MainWindow::WaitingPage, MainWindow::ImagePage, MainWindow::MoviePage}) {
        w->playerStack()->setCurrentIndex(page);
        found += clipped(w);
    }
    w->playerStack()->setCurrentIndex(MainWindow::LivePage);

    // The dialogs, each opened as a user opens it.
    action(w, "Video Quality Settings")->trigger();
    QDialog *quality = dialogTitled(w, QStringLiteral("Video Quality"));
    QVERIFY(quality);
    QVERIFY(QTest::qWaitForWindowExposed(quality));
    found += clipped(quality);

    action(w, "Record Device")->trigger();
    QVERIFY(w->recordDevices() && w->recordDevices()->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(w->recordDevices()));
    found += clipped(w->recordDevices());

    action(w, "Version")->trigger();
    QDialog *version = nullptr;
    for (QDialog *d : w->findChildren<QDialog *>()) {
        if (d->isVisible() && d != quality && d != w->recordDevices())
            version = d;
    }
    QVERIFY(version);
    QVERIFY(QTest::qWaitForWindowExposed(version));
    found += clipped(version);

    // The three dialogs were looked at with their texts in view.
    QVERIFY(!quality->findChildren<QLabel *>().isEmpty());
    found.removeDuplicates();
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
}

void TestLayout::windowKeepsItsSizeAcrossRecordings()
{
    window = std::make_unique<MainWindow>();
    MainWindow *w = window.get();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_VERIFY_WITH_TIMEOUT(idle(w), reportMs);
    const QSize first = w->size();

    for (const QString &name : {QStringLiteral("first"), QStringLiteral("second")}) {
        QVERIFY(RecordingProbe::startRecording(w, name));
        QTRY_VERIFY_WITH_TIMEOUT(RecordingProbe::recordingState(w), reportMs);
        // The running time is on show.
        bool timeShown = false;
        for (QPushButton *b : w->findChildren<QPushButton *>())
            timeShown = timeShown || (b->isVisible() && b->text().contains(QLatin1Char(':')));
        QVERIFY(timeShown);
        QVERIFY(RecordingProbe::waitForRecordedMs(w, 1000));
        QCoreApplication::processEvents();
        QCOMPARE(w->size(), first);

        QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(idle(w), reportMs);
        QCoreApplication::processEvents();
        QCOMPARE(w->size(), first);
    }
}

TARNOVEX_WINDOW_TEST_MAIN(TestLayout)
#include "tst_layout.moc"
