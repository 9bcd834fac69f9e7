/*
 * Changes the pixels of a QImage, with most steps looking channels up in prepared tables. Level,
 * contrast and gamma steps share one routine that maps red, green and blue through a single table,
 * while the hue step looks a whole pixel up by its largest and smallest channel. Rows of the
 * direct 32-bit formats are walked through pointers; other formats go through QImage::pixel and
 * setPixel. adjustInLiveOrder chains the steps, each reading the finished result of the one
 * before, so their order shows in the picture.
 */
#include "pixeladjustments.h"

#include "adjustmenttables.h"
#include "hslsaturation.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARNOVEX_HAVE_AVX2_KERNEL 1
#endif

using AdjustmentTables::LevelTable;

namespace {

QImage applyLevelTable(const QImage &image, const LevelTable &t)
{
    // Either branch yields an image in RGB32, so the loop below can treat each row as QRgb words
    // whatever format came in.
    QImage out = image.format() == QImage::Format_RGB32
        ? image.copy()
        : image.convertToFormat(QImage::Format_RGB32);
    const int w = out.width();
    for (int y = 0; y < out.height(); ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = row[x];
            row[x] = 0xff000000u | uint(t[qRed(p)]) << 16 | uint(t[qGreen(p)]) << 8 | t[qBlue(p)];
        }
    }
    return out;
}

// Replaces every pixel of image by f(pixel) in place, the way QImage::pixel and setPixel see it.
template<typename F> void mapPixels(QImage &image, F f)
{
    const int w = image.width();
    const int h = image.height();
    if (isDirectArgbFormat(image.format())) {
        for (int y = 0; y < h; ++y) {
            QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                row[x] = f(row[x]);
        }
        return;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, f(image.pixel(x, y)));
    }
}

// Packs the largest and smallest channel into an index from 0 to 65535. Red 200, green 100, blue
// 50 gives 200 * 256 + 50 = 51250. Which channel was the largest is lost, so this only suits
// tables whose result does not depend on it.
inline int maxMinKey(QRgb p)
{
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    const int max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const int min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    return max * 256 + min;
}

#ifdef TARNOVEX_HAVE_AVX2_KERNEL
// The target attribute allows AVX2 instructions in this function alone, so it may be called only
// after haveAvx2() said yes. Source and target may be the same row when not reversed, since each
// block is loaded before it is stored; reversed, the stores would overwrite pixels still to be
// read.
__attribute__((target("avx2"))) void mapByMaxMinAvx2(const QRgb *source, bool reversed,
                                                     QRgb *target, int count, const QRgb *table)
{
    const __m256i byteMask = _mm256_set1_epi32(0xff);
    const __m256i backwards = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const int *entries = reinterpret_cast<const int *>(table);
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        __m256i p;
        if (reversed) {
            // Blocks are taken from the end of the row and turned round. With count 20 the first
            // block is source[12 .. 19], and the permutation puts source[19] first.
            p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + count - 8 - x));
            p = _mm256_permutevar8x32_epi32(p, backwards);
        } else {
            p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + x));
        }
        // Byte 0 of each lane: blue, green, red in turn.
        const __m256i g = _mm256_srli_epi32(p, 8);
        const __m256i r = _mm256_srli_epi32(p, 16);
        // The byte-wise maximum is only meaningful in byte 0 of each lane, where p, g and r hold
        // blue, green and red; the mask drops the other three bytes, which would spoil the index.
        const __m256i max = _mm256_and_si256(_mm256_max_epu8(p, _mm256_max_epu8(g, r)), byteMask);
        const __m256i min = _mm256_and_si256(_mm256_min_epu8(p, _mm256_min_epu8(g, r)), byteMask);
        const __m256i key = _mm256_or_si256(_mm256_slli_epi32(max, 8), min);
        // The gather scale 4 is the size of a table entry in bytes. The index is the same as that
        // of maxMinKey.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(target + x),
                            _mm256_i32gather_epi32(entries, key, 4));
    }
    // The scalar loop finishes the last 0 to 7 pixels. Reversed, those lie at the start of the
    // source, so the source pointer stays put and only the count shrinks: with count 20, x is 16
    // and source[3 .. 0] remain.
    if (reversed)
        mapByMaxMinScalar(source, true, target + x, count - x, table);
    else
        mapByMaxMinScalar(source + x, false, target + x, count - x, table);
}

bool haveAvx2()
{
    // The processor is asked once; later calls, from worker threads too, read the stored answer.
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

} // namespace

void mapByMaxMinScalar(const QRgb *source, bool reversed, QRgb *target, int count,
                       const QRgb *table)
{
    if (reversed) {
        for (int x = 0; x < count; ++x)
            target[x] = table[maxMinKey(source[count - 1 - x])];
    } else {
        for (int x = 0; x < count; ++x)
            target[x] = table[maxMinKey(source[x])];
    }
}

void mapByMaxMin(const QRgb *source, bool reversed, QRgb *target, int count, const QRgb *table)
{
#ifdef TARNOVEX_HAVE_AVX2_KERNEL
    if (haveAvx2()) {
        mapByMaxMinAvx2(source, reversed, target, count, table);
        return;
    }
#endif
    mapByMaxMinScalar(source, reversed, target, count, table);
}

bool isDirectArgbFormat(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
}

QImage adjustLevel(const QImage &image, int value)
{
    return applyLevelTable(image, AdjustmentTables::level(value));
}

QImage adjustContrast(const QImage &image, int percent)
{
    return applyLevelTable(image, AdjustmentTables::contrast(percent));
}

QImage adjustGamma(const QImage &image, int percent)
{
    return applyLevelTable(image, AdjustmentTables::gamma(percent));
}

void adjustHue(QImage &image, int hue)
{
    // The deep copy gives the row writes below a buffer of their own, so other holders of the same
    // pixels see no change.
    image = image.copy();
    const std::vector<QRgb> table = AdjustmentTables::hueTable(hue);
    if (isDirectArgbFormat(image.format())) {
        for (int y = 0; y < image.height(); ++y) {
            QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            // Working in place is allowed here because the row is not reversed.
            mapByMaxMin(row, false, row, image.width(), table.data());
        }
        return;
    }
    mapPixels(image, [&table](QRgb p) { return table[maxMinKey(p)]; });
}

void adjustSaturation(QImage &image, int delta)
{
    // scanLine detaches a shared image before the first write, so no explicit copy is needed.
    if (isDirectArgbFormat(image.format())) {
        for (int y = 0; y < image.height(); ++y)
            saturatePixels(reinterpret_cast<QRgb *>(image.scanLine(y)), image.width(), delta);
        return;
    }
    const AdjustmentTables::HslTables &hsl = AdjustmentTables::HslTables::instance();
    mapPixels(image, [&hsl, delta](QRgb p) { return hsl.saturate(p, delta); });
}

void adjustWhiteBalance(QImage &image, int delta)
{
    const LevelTable t = AdjustmentTables::shift(delta);
    const int w = image.width();
    const int h = image.height();
    // Results go into a fresh image, so the input is only read; constScanLine keeps that reading
    // from detaching it.
    QImage out(w, h, QImage::Format_ARGB32);
    const bool direct = isDirectArgbFormat(image.format());
    for (int y = 0; y < h; ++y) {
        const QRgb *in = direct ? reinterpret_cast<const QRgb *>(image.constScanLine(y)) : nullptr;
        QRgb *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = direct ? in[x] : image.pixel(x, y);
            // Blue bypasses the table: only the balance of red and green against it moves.
            row[x] = 0xff000000u | uint(t[qRed(p)]) << 16 | uint(t[qGreen(p)]) << 8 | qBlue(p);
        }
    }
    image = out;
}

QImage adjustInLiveOrder(const QImage &image, const PictureAdjustments &v)
{
    QImage out = image;
    if (v.brightness != 0)
        out = adjustLevel(out, v.brightness);
    // The factor is contrast + 200, so -100 means 100 % and is skipped as neutral. 0 is skipped as
    // well and does not mean 200 %, so the picture jumps next to it: 1 already gives 201 %.
    if (v.contrast != 0 && v.contrast != -100)
        out = adjustContrast(out, v.contrast + 200);
    if (v.gamma != 0)
        out = adjustGamma(out, v.gamma + 100);
    if (v.hue != 0)
        adjustHue(out, v.hue);
    if (v.saturation != 0)
        adjustSaturation(out, v.saturation);
    if (v.whiteBalance != 0)
        adjustWhiteBalance(out, v.whiteBalance);
    // The three shifts run separately, not as one sum, because clamping between them can lose
    // detail that a sum would keep.
    for (int value : {v.backlight, v.gain, v.exposure}) {
        if (value != 0)
            out = adjustLevel(out, value);
    }
    return out;
}
