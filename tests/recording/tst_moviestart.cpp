// Where a movie starts when the camera's pictures reach a new recording later than its sound:
// pictures captured before the first sound are held back, and the newest of them starts the
// movie at the sound's time. Times in ms for the table, nanoseconds for the class.
#include "moviestart.h"

#include <QTest>

namespace {
constexpr quint64 ms = 1000000;
constexpr quint64 frame = 33 * ms;
} // namespace

class TestMovieStart : public QObject
{
    Q_OBJECT

private slots:
    void firstPicture_data();
    void firstPicture();
};

void TestMovieStart::firstPicture_data()
{
    // Events in arrival order: "sN" the first sound at N ms, "pN" a picture of 33 ms captured at
    // N ms, "e" the pictures end. Expected: the pictures that go in, "index@start+duration".
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("taken");
    QTest::newRow("pictures on time") << "s1000 p990 p1023"
                                      << "0@990+33 1@1023+33";
    QTest::newRow("a stalled camera: its newest old picture starts the movie")
        << "s2000 p500 p533 p566 p2100 p2133"
        << "2@2000+100 3@2100+33 4@2133+33";
    QTest::newRow("a picture across the sound's start needs no held one") << "s2000 p1900 p1990"
                                                                          << "1@1990+33";
    QTest::newRow("a picture ending at the sound's start is held") << "s2000 p1967 p2000"
                                                                   << "1@2000+33";
    QTest::newRow("without sound pictures go as they come") << "p500 p533"
                                                            << "0@500+33 1@533+33";
    QTest::newRow("sound after the first picture changes nothing") << "p500 s2000 p533"
                                                                   << "0@500+33 1@533+33";
    QTest::newRow("stopped before a new picture: the held one goes in") << "s2000 p500 p533 e"
                                                                        << "1@2000+33";
    QTest::newRow("ended without pictures") << "s2000 e"
                                            << "";
}

void TestMovieStart::firstPicture()
{
    QFETCH(QString, events);
    QFETCH(QString, taken);
    MovieStart start;
    QStringList went;
    int held = -1;
    int index = 0;
    const auto release = [&](const MovieStart::Decision &d) {
        QVERIFY(!(d.releaseHeld && d.dropHeld));
        if (d.releaseHeld) {
            QVERIFY(held >= 0);
            went << QStringLiteral("%1@%2+%3")
                        .arg(held)
                        .arg(d.heldStart / ms)
                        .arg(d.heldDuration / ms);
        }
        if (d.releaseHeld || d.dropHeld)
            held = -1;
    };
    for (const QString &event : events.split(QLatin1Char(' '))) {
        const quint64 at = event.mid(1).toULongLong() * ms;
        if (event.startsWith(QLatin1Char('s'))) {
            start.soundArrived(at);
        } else if (event.startsWith(QLatin1Char('p'))) {
            const MovieStart::Decision d = start.pictureArriving(at, at + frame);
            if (d.hold) {
                QVERIFY(!d.releaseHeld && !d.dropHeld);
                held = index;
            } else {
                release(d);
                went << QStringLiteral("%1@%2+%3").arg(index).arg(at / ms).arg(frame / ms);
            }
            ++index;
        } else {
            release(start.picturesEnding(frame));
        }
    }
    QCOMPARE(went.join(QLatin1Char(' ')), taken);
}

QTEST_APPLESS_MAIN(TestMovieStart)
#include "tst_moviestart.moc"
