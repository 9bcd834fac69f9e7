// All nine adjustments on a 1920x1080 frame and on the picture at the size the default window
// shows it: median time of the live pipeline on its worker threads and on one thread, with the
// colour steps folded into tables and the way it ran before, beside the per-pixel QColor
// reference, in the same run; the results are compared pixel by pixel. Then the other eight
// with the hue off, where the saturation runs on every pixel, and each step alone. The target
// is for two cores:
//
//   taskset -c 0,1 build/bench/adjustments/bench_adjustments [runs] [reference runs]
#include "benchframe.h"
#include "literaladjustments.h"

#include "pixeladjustments.h"
#include "tarnovexpicturepipeline.h"

#include <QGuiApplication>

#include <cstdio>
#include <functional>

using BenchFrame::median;
using BenchFrame::milliseconds;

namespace {

double timeRuns(int runs, const std::function<void()> &work, double *fastest = nullptr)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times << milliseconds(timer);
    }
    if (fastest)
        *fastest = *std::min_element(times.begin(), times.end());
    return median(times);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    const int referenceRuns = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    const QImage frame = BenchFrame::cameraLikePicture();
    const QImage small = frame.scaled(640, 360, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const PictureAdjustments all = BenchFrame::allAdjustmentsOn();

    // The live pipeline with the colour steps folded into tables (the default) and the way it
    // ran before, each step of a pixel after the other, on the worker threads and on one.
    TarnovexPicturePipeline threaded, single, threadedOld, singleOld;
    single.setThreadCount(1);
    singleOld.setThreadCount(1);
    threadedOld.setTableFolding(false);
    singleOld.setTableFolding(false);
    struct Row
    {
        const char *name;
        TarnovexPicturePipeline *pipeline;
        const QImage *picture;
        int runs;
        QImage result;
        double median = 0, fastest = 0;
    };
    const int fewer = std::max(1, runs / 4);
    Row rows[] = {{"1920x1080, new, worker threads", &threaded, &frame, runs, {}},
                  {"1920x1080, new, one thread", &single, &frame, fewer, {}},
                  {"1920x1080, old, worker threads", &threadedOld, &frame, runs, {}},
                  {"1920x1080, old, one thread", &singleOld, &frame, fewer, {}},
                  {"640x360, new, worker threads", &threaded, &small, runs, {}},
                  {"640x360, new, one thread", &single, &small, runs, {}},
                  {"640x360, old, worker threads", &threadedOld, &small, runs, {}},
                  {"640x360, old, one thread", &singleOld, &small, runs, {}}};
    for (Row &row : rows) {
        row.result = row.pipeline->render(*row.picture, 0, all); // tables, threads, buffers
        row.median = timeRuns(
            row.runs, [&] { row.result = row.pipeline->render(*row.picture, 0, all); },
            &row.fastest);
        row.result = row.result.copy(); // the next row may reuse the buffer
    }
    QImage reference;
    double referenceMin = 0;
    const double referenceMedian = timeRuns(
        referenceRuns, [&] { reference = Literal::livePicture(frame, 0, all); }, &referenceMin);
    const QImage smallReference = Literal::livePicture(small, 0, all);

    // A slider moved: the first frame with new values builds its tables.
    QList<double> changed;
    for (int i = 0; i < std::max(3, runs / 10); ++i) {
        PictureAdjustments moved = all;
        moved.saturation = all.saturation + 1 + i % 20;
        moved.hue = all.hue + 1 + i % 50;
        QElapsedTimer timer;
        timer.start();
        threaded.render(frame, 0, moved);
        changed << milliseconds(timer);
    }

    bool same = true;
    std::printf("All nine adjustments on an RGB32 frame (%d cores seen, %d threads used)\n",
                QThread::idealThreadCount(), threaded.threadCount());
    std::printf("  new: colour steps folded into tables; old: each step of a pixel in turn\n");
    std::printf("  %-34s %9s %9s %6s  %s\n", "", "median ms", "min ms", "runs", "= reference");
    for (const Row &row : rows) {
        const bool rowSame = row.result == (row.picture == &frame ? reference : smallReference);
        same = same && rowSame;
        std::printf("  %-34s %9.2f %9.2f %6d  %s\n", row.name, row.median, row.fastest, row.runs,
                    rowSame ? "yes" : "NO");
    }
    std::printf("  %-34s %9.2f %9.2f %6d\n", "1920x1080, per-pixel QColor reference",
                referenceMedian, referenceMin, referenceRuns);
    std::printf("  %-34s %9.2f %9s %6lld\n", "1920x1080, new, hue just moved", median(changed), "",
                qlonglong(changed.size()));
    std::printf("  1920x1080 on the worker threads: new %.2f ms, old %.2f ms (%.1fx)\n",
                rows[0].median, rows[2].median, rows[2].median / rows[0].median);
    std::printf("  target: at most 8 ms median on two cores -> %s\n",
                rows[0].median <= 8.0 ? "met" : "NOT met");
    std::printf("  results identical to the reference: %s\n", same ? "yes" : "NO");

    // With the hue off nothing folds the saturation, which then runs on every pixel: the other
    // eight, as they are mostly set.
    PictureAdjustments noHue = all;
    noHue.hue = 0;
    std::printf(
        "\nThe other eight, hue off (median ms of %d):  median ms    min ms  = operations\n", runs);
    for (const QImage *picture : {&frame, &small}) {
        QImage out = threaded.render(*picture, 0, noHue);
        double fastest = 0;
        const double t = timeRuns(
            runs, [&] { out = threaded.render(*picture, 0, noHue); }, &fastest);
        const bool rowSame = out == adjustInLiveOrder(*picture, noHue);
        same = same && rowSame;
        std::printf("  %-34s %9.2f %9.2f  %s\n",
                    picture == &frame ? "1920x1080, worker threads" : "640x360, worker threads", t,
                    fastest, rowSame ? "yes" : "NO");
    }

    // Each step alone, 1920x1080.
    std::printf("\nOne step at a time, 1920x1080 (median ms of %d):  worker threads  one thread\n",
                std::max(1, runs / 2));
    const char *names[]
        = {"brightness", "contrast", "hue",          "saturation", "white balance", "gamma",
           "backlight",  "gain",     "color enable", "sharpness",  "exposure"};
    for (int i = 0; i < PictureAdjustments::fieldCount; ++i) {
        if (i == 8 || i == 9)
            continue;
        PictureAdjustments one;
        one.field(i) = all.field(i);
        TarnovexPicturePipeline p, p1;
        p1.setThreadCount(1);
        QImage out = p.render(frame, 0, one);
        out = p1.render(frame, 0, one);
        const double t = timeRuns(std::max(1, runs / 2), [&] { out = p.render(frame, 0, one); });
        const double t1 = timeRuns(std::max(1, runs / 2), [&] { out = p1.render(frame, 0, one); });
        std::printf("  %-14s %36.2f %11.2f\n", names[i], t, t1);
    }
    return same ? 0 : 1;
}
