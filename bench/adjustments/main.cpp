// All nine adjustments on a 1920x1080 frame: median time of the live pipeline on its worker
// threads and on one thread, beside the per-pixel QColor reference, in the same run, and on
// the picture at the size the default window shows it; the results are compared pixel by
// pixel. The target is for two cores:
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
    const PictureAdjustments all = BenchFrame::allAdjustmentsOn();

    TarnovexPicturePipeline threaded;
    TarnovexPicturePipeline single;
    single.setThreadCount(1);
    QImage fast, oneThread, reference;
    // Warm-up: tables, thread start, first allocation.
    fast = threaded.render(frame, 0, all);
    oneThread = single.render(frame, 0, all);

    double fastMin = 0, singleMin = 0, referenceMin = 0;
    const double fastMedian = timeRuns(
        runs, [&] { fast = threaded.render(frame, 0, all); }, &fastMin);
    const double singleMedian = timeRuns(
        std::max(1, runs / 4), [&] { oneThread = single.render(frame, 0, all); }, &singleMin);
    const double referenceMedian = timeRuns(
        referenceRuns, [&] { reference = Literal::livePicture(frame, 0, all); }, &referenceMin);

    const bool same = fast == reference && oneThread == reference;
    std::printf("All nine adjustments, 1920x1080 RGB32 frame (%d cores seen, %d threads used)\n",
                QThread::idealThreadCount(), threaded.threadCount());
    std::printf("  %-34s %9s %9s %6s\n", "", "median ms", "min ms", "runs");
    std::printf("  %-34s %9.2f %9.2f %6d\n", "live pipeline, worker threads", fastMedian, fastMin,
                runs);
    std::printf("  %-34s %9.2f %9.2f %6d\n", "live pipeline, one thread", singleMedian, singleMin,
                std::max(1, runs / 4));
    std::printf("  %-34s %9.2f %9.2f %6d\n", "per-pixel QColor reference", referenceMedian,
                referenceMin, referenceRuns);
    std::printf("  speed-up over the reference: %.0fx (threads), %.0fx (one thread)\n",
                referenceMedian / fastMedian, referenceMedian / singleMedian);
    std::printf("  target: at most 8 ms median on two cores -> %s\n",
                fastMedian <= 8.0 ? "met" : "NOT met");
    std::printf("  results identical to the reference: %s\n", same ? "yes" : "NO");

    // What the live view does: the nine on the picture at the size it is shown, here the
    // default window's 640x360.
    const QImage small = frame.scaled(640, 360, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage shown = threaded.render(small, 0, all);
    double shownMin = 0;
    const double shownMedian = timeRuns(
        runs, [&] { shown = threaded.render(small, 0, all); }, &shownMin);
    const bool shownSame = shown == Literal::livePicture(small, 0, all);
    std::printf("  %-34s %9.2f %9.2f %6d  (identical to the reference: %s)\n",
                "at the shown size 640x360", shownMedian, shownMin, runs, shownSame ? "yes" : "NO");

    // Each step alone, on the worker threads.
    std::printf("\nOne step at a time (median ms of %d):  worker threads  one thread\n",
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
        std::printf("  %-14s %28.2f %11.2f\n", names[i], t, t1);
    }
    return same && shownSame ? 0 : 1;
}
