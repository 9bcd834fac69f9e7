/*
 * Renders a frame in one pass where the single operations would take one pass each. prepare()
 * turns the adjustment values into tables and flags and must run before any rows are processed;
 * render() then picks the output format and lets forEachBand() spread the rows over the pool and
 * the calling thread. While bands run, the workers only read the tables and each writes its own
 * rows, so no locking is needed. That also means one object must not render, or have its settings
 * changed, from two threads at once.
 */
#include "tarnovexpicturepipeline.h"

#include "hslsaturation.h"
#include "liveframegeometry.h"
#include "pixeladjustments.h"

#include <QSemaphore>
#include <QThread>
#include <QVideoFrame>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace AdjustmentTables;

TarnovexPicturePipeline::TarnovexPicturePipeline()
{
    setThreadCount(0);
}

TarnovexPicturePipeline::~TarnovexPicturePipeline()
{
    pool.waitForDone();
}

void TarnovexPicturePipeline::setThreadCount(int count)
{
    // The calling thread counts as one of the threads, so 8 threads need 7 pool workers. The pool
    // keeps a maximum of at least 1, though with a single thread no helper is started.
    threads = count > 0 ? count : std::clamp(QThread::idealThreadCount(), 1, 8);
    pool.setMaxThreadCount(std::max(1, threads - 1));
}

void TarnovexPicturePipeline::setTableFolding(bool on)
{
    folding = on;
    // The folding switch is not part of the compared values, so without this reset prepare() would
    // return early and keep the old tables.
    prepared = false;
}

void TarnovexPicturePipeline::prepare(const PictureAdjustments &v)
{
    if (prepared && v == current)
        return;
    current = v;
    prepared = true;

    // Contrast has two neutral values, 0 and -100, the latter because -100 + 200 is 100 %. The
    // same test stands in adjustInLiveOrder, and the two must agree.
    const bool contrastStep = v.contrast != 0 && v.contrast != -100;
    levels = v.brightness != 0 || contrastStep || v.gamma != 0;
    hue = v.hue != 0;
    saturation = v.saturation != 0;
    whiteBalance = v.whiteBalance != 0;
    lateLevels = v.backlight != 0 || v.gain != 0 || v.exposure != 0;
    saturationDelta = v.saturation;
    anyStep = levels || hue || saturation || whiteBalance || lateLevels;

    levelTable = identity();
    if (v.brightness != 0)
        levelTable = compose(levelTable, level(v.brightness));
    if (contrastStep)
        levelTable = compose(levelTable, contrast(v.contrast + 200));
    if (v.gamma != 0)
        levelTable = compose(levelTable, gamma(v.gamma + 100));

    // The hue table outlives other changes: moving brightness, or turning the hue off and back to
    // the same value, does not rebuild it. The start value -1 lies outside the hue range, so the
    // first use builds it.
    if (hue && hueTableValue != v.hue) {
        hueTable = AdjustmentTables::hueTable(v.hue);
        hueTableValue = v.hue;
    }
    if (saturation)
        HslTables::instance(); // built once, here rather than inside a worker

    // Composing keeps the clamping of each step. Gain 100 followed by exposure -100 lifts every
    // level to 255 and then drops it to 0, where adding the values first would change nothing.
    LevelTable late = identity();
    for (int value : {v.backlight, v.gain, v.exposure}) {
        if (value != 0)
            late = compose(late, level(value));
    }
    const LevelTable wb = whiteBalance ? shift(v.whiteBalance) : identity();
    finalRed = compose(wb, late);
    finalGreen = compose(wb, late);
    finalBlue = late;
    // With no colour-space step in between, each channel depends on itself alone, so the early
    // levels can be put in front of the final tables and one lookup per channel does everything.
    // Hue and saturation mix the channels, so there the early levels stay a separate lookup.
    if (!hue && !saturation) {
        finalRed = compose(levelTable, finalRed);
        finalGreen = compose(levelTable, finalGreen);
        finalBlue = compose(levelTable, finalBlue);
    }
    // Folding needs the hue step, after which only the maximum and minimum of a pixel matter, and
    // a level table that never falls. Then the mapped maximum is still the maximum and the mapped
    // minimum the minimum, so the table can be indexed by the untouched source channels.
    folded = folding && hue && isNondecreasing(levelTable);
    maxMinTable = folded
        ? AdjustmentTables::maxMinTable(levelTable, hueTable, saturation ? saturationDelta : 0,
                                        finalRed, finalGreen, finalBlue)
        : std::vector<QRgb>();
}

// The flags are template arguments, so the tests inside the pixel loop are settled at compile
// time.
template<bool Levels, bool Hue, bool Saturation>
void TarnovexPicturePipeline::processRows(const Frame &frame, int y0, int y1) const
{
    const int w = frame.width;
    const int h = frame.height;
    const int rotationMode = frame.rotationMode;
    // Mode 1 flips rows and columns, a half turn; 2 flips the rows only, 3 the columns only, and
    // other values leave the picture as it is. The folded path below repeats these tests and must
    // stay in step.
    const bool flipRows = rotationMode == 1 || rotationMode == 2;
    const bool reverse = rotationMode == 1 || rotationMode == 3;
    const uint8_t *lt = levelTable.data();
    const uint8_t *fr = finalRed.data();
    const uint8_t *fg = finalGreen.data();
    const uint8_t *fb = finalBlue.data();
    const QRgb *ht = Hue ? hueTable.data() : nullptr;
    for (int y = y0; y < y1; ++y) {
        // The row number is widened before the multiplication so that the byte offset is not
        // computed in int.
        const QRgb *in = reinterpret_cast<const QRgb *>(
            frame.source + qsizetype(flipRows ? h - 1 - y : y) * frame.sourceStride);
        QRgb *out = reinterpret_cast<QRgb *>(frame.target + qsizetype(y) * frame.targetStride);
        const int step = reverse ? -1 : 1;
        const QRgb *p = reverse ? in + w - 1 : in;
        for (int x = 0; x < w; ++x, p += step) {
            int r = qRed(*p), g = qGreen(*p), b = qBlue(*p);
            if (Levels) {
                r = lt[r];
                g = lt[g];
                b = lt[b];
            }
            if (Hue) {
                const int max = r > g ? (r > b ? r : b) : (g > b ? g : b);
                const int min = r < g ? (r < b ? r : b) : (g < b ? g : b);
                const QRgb c = ht[max * 256 + min];
                r = qRed(c);
                g = qGreen(c);
                b = qBlue(c);
            }
            if (Saturation)
                out[x] = qRgb(r, g, b); // final tables after the saturation below
            else
                out[x] = 0xff000000u | uint(fr[r]) << 16 | uint(fg[g]) << 8 | fb[b];
        }
        // Saturation takes a whole row at a time, so out first holds the intermediate pixels and
        // is then rewritten in place through the final tables.
        if (Saturation) {
            saturatePixels(out, w, saturationDelta);
            for (int x = 0; x < w; ++x) {
                const QRgb c = out[x];
                out[x] = 0xff000000u | uint(fr[qRed(c)]) << 16 | uint(fg[qGreen(c)]) << 8
                    | fb[qBlue(c)];
            }
        }
    }
}

void TarnovexPicturePipeline::processRows(const Frame &frame, int y0, int y1) const
{
    // One lookup replaces all steps here, so the other tables are not read.
    if (folded) {
        const bool flipRows = frame.rotationMode == 1 || frame.rotationMode == 2;
        const bool reverse = frame.rotationMode == 1 || frame.rotationMode == 3;
        for (int y = y0; y < y1; ++y) {
            const uchar *in = frame.source
                + qsizetype(flipRows ? frame.height - 1 - y : y) * frame.sourceStride;
            uchar *out = frame.target + qsizetype(y) * frame.targetStride;
            mapByMaxMin(reinterpret_cast<const QRgb *>(in), reverse, reinterpret_cast<QRgb *>(out),
                        frame.width, maxMinTable.data());
        }
        return;
    }
    // The early levels are folded into the final tables unless a colour-space step follows them.
    const bool l = levels && (hue || saturation);
    // l is set only together with hue or saturation, so levels alone reaches the last branch,
    // where the final tables already contain them; applying levelTable again would count them
    // twice.
    if (l && hue && saturation)
        processRows<true, true, true>(frame, y0, y1);
    else if (l && hue)
        processRows<true, true, false>(frame, y0, y1);
    else if (l && saturation)
        processRows<true, false, true>(frame, y0, y1);
    else if (hue && saturation)
        processRows<false, true, true>(frame, y0, y1);
    else if (hue)
        processRows<false, true, false>(frame, y0, y1);
    else if (saturation)
        processRows<false, false, true>(frame, y0, y1);
    else
        processRows<false, false, false>(frame, y0, y1);
}

// Uses the values stored by prepare(), not ones passed in.
QImage TarnovexPicturePipeline::renderStepByStep(const QImage &image, int rotationMode) const
{
    return adjustInLiveOrder(orientedImage(image, rotationMode), current);
}

QImage TarnovexPicturePipeline::render(const QImage &image, int rotationMode,
                                       const PictureAdjustments &values)
{
    prepare(values);
    if (!anyStep || image.isNull())
        return orientedImage(image, rotationMode);

    // The levels read an RGB32 copy; converting before the orientation is the same as after it,
    // pixel by pixel.
    QImage source = image;
    if (levels && source.format() != QImage::Format_RGB32)
        source = source.convertToFormat(QImage::Format_RGB32);
    // Other formats get here only when no early level is active, since those force RGB32 above.
    // They have no plain QRgb rows, so the single operations handle them.
    if (!isDirectArgbFormat(source.format()))
        return renderStepByStep(image, rotationMode);

    // The format is the one the last active step would leave: late levels give RGB32, white
    // balance ARGB32, and hue or saturation keep theirs. An ARGB32 picture with only the hue on
    // stays ARGB32.
    QImage::Format format;
    if (lateLevels)
        format = QImage::Format_RGB32;
    else if (whiteBalance)
        format = QImage::Format_ARGB32;
    else if (hue || saturation)
        format = source.format(); // kept by both
    else
        format = QImage::Format_RGB32;

    // The returned image shares its pixels with output. If a caller still holds the last one,
    // output is not detached and a new buffer is made, so a picture already handed out is not
    // overwritten.
    if (!output.isDetached() || output.size() != source.size() || output.format() != format)
        output = QImage(source.size(), format);
    const Frame frame {source.constBits(),    source.bytesPerLine(), output.bits(),
                       output.bytesPerLine(), source.width(),        source.height(),
                       rotationMode};

    // Capturing frame by reference is fine because forEachBand() returns only after every band is
    // done.
    forEachBand(source.height(), [this, &frame](int y0, int y1) { processRows(frame, y0, y1); });
    return output;
}

void TarnovexPicturePipeline::forEachBand(int height, const std::function<void(int, int)> &work)
{
    // Bands of rows handed out one at a time, so that a worker the system holds up delays
    // the frame by one band at most. Workers that come late find nothing left and leave; the
    // job's state lives as long as the last of them.
    struct Job
    {
        std::function<void(int, int)> work;
        int height;
        int bands;
        int rowsPerBand;
        std::atomic<int> next {0};
        QSemaphore done;
        void run()
        {
            // fetch_add gives each band number to exactly one thread. A late worker gets a number
            // past the end and never calls work, whose captured frame may be gone by then.
            for (int band; (band = next.fetch_add(1)) < bands;) {
                const int y0 = band * rowsPerBand;
                work(y0, std::min(height, y0 + rowsPerBand));
                done.release();
            }
        }
    };
    if (height <= 0)
        return;
    auto job = std::make_shared<Job>();
    job->work = work;
    job->height = height;
    // About six bands per thread, but no fewer than 8 rows each. For 1080 rows and 8 threads that
    // is 22 rows per band and 50 bands, the last one holding only rows 1078 and 1079.
    job->rowsPerBand = std::max(8, height / (threads * 6));
    job->bands = (height + job->rowsPerBand - 1) / job->rowsPerBand;
    const int helpers = std::min(threads, job->bands) - 1;
    for (int i = 0; i < helpers; ++i)
        pool.start([job] { job->run(); });
    // The calling thread takes bands too, so the frame gets finished even if no pool worker
    // becomes free.
    job->run();
    job->done.acquire(job->bands);
}

QImage TarnovexPicturePipeline::frameImage(const QVideoFrame &frame, QSize size)
{
    if (size.isEmpty())
        size = frame.size();
    QImage image = converter.convert(frame, size);
    if (!image.isNull())
        return image;
    // A null result from the converter leads to this slower route. If it fails as well, the null
    // image is returned unscaled.
    image = frame.toImage();
    if (!image.isNull() && image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}
