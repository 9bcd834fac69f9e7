/*
 * Precomputes the picture adjustments so that pixels need lookups instead of colour conversions.
 * Level tables map one channel value to another and can be chained with compose(); maxMinTable()
 * folds them, a hueTable() result and a saturation change into one table of 65536 colours.
 * HslTables is filled once, on first use, and holds the data its inline conversions read.
 */
#include "adjustmenttables.h"

#include "hslsaturation.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace AdjustmentTables {

namespace {

// The 64-bit parameter leaves room for sums and products of large arguments before they are cut to
// a byte.
uint8_t clampLevel(qint64 v)
{
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

} // namespace

LevelTable identity()
{
    LevelTable t;
    for (int i = 0; i < 256; ++i)
        t[i] = uint8_t(i);
    return t;
}

LevelTable level(int value)
{
    // The division truncates toward zero: 50 shifts by 127 and -50 by -127.
    return shift(int((qint64(value) * 255) / 100));
}

LevelTable shift(int delta)
{
    LevelTable t;
    for (int i = 0; i < 256; ++i)
        t[i] = clampLevel(qint64(i) + delta);
    return t;
}

LevelTable contrast(int percent)
{
    LevelTable t;
    // Level 127 stays fixed: at 200 percent, 100 becomes -54 + 127 = 73, while 200 becomes 273 and
    // is clamped to 255.
    for (int i = 0; i < 256; ++i)
        t[i] = clampLevel((qint64(i) - 127) * percent / 100 + 127);
    return t;
}

LevelTable gamma(int percent)
{
    const double e = double(100.0f / float(percent)); // percent 0: +infinity
    LevelTable t;
    for (int i = 0; i < 256; ++i) {
        const double x = double(float(i) / 255.0f);
        // At 200 percent the exponent is 0.5, so level 64 gives about 127.7 and is stored as 127.
        const double v = std::pow(x, e) * 255.0;
        // Truncation, clamped to 0 .. 255 (also for an infinite power).
        t[i] = !(v > 0.0) ? 0 : (v >= 255.0 ? 255 : uint8_t(v));
    }
    return t;
}

LevelTable compose(const LevelTable &first, const LevelTable &then)
{
    LevelTable t;
    for (int i = 0; i < 256; ++i)
        t[i] = then[first[i]];
    return t;
}

bool isNondecreasing(const LevelTable &t)
{
    return std::is_sorted(t.begin(), t.end());
}

std::vector<QRgb> hueTable(int hue)
{
    // Cells whose min exceeds max match no colour and keep this opaque black.
    std::vector<QRgb> table(65536, 0xff000000);
    for (int max = 0; max < 256; ++max) {
        for (int min = 0; min <= max; ++min) {
            const QColor c = QColor::fromRgb(max, min, min);
            table[max * 256 + min] = QColor::fromHsv(hue, c.saturation(), c.value(), 255).rgb();
        }
    }
    return table;
}

std::vector<QRgb> maxMinTable(const LevelTable &before, const std::vector<QRgb> &hue,
                              int saturationDelta, const LevelTable &red, const LevelTable &green,
                              const LevelTable &blue)
{
    std::vector<QRgb> table(65536);
    for (int max = 0; max < 256; ++max) {
        for (int min = 0; min < 256; ++min)
            table[max * 256 + min] = hue[before[max] * 256 + before[min]];
    }
    // Must precede the channel tables, which would otherwise alter the colours whose saturation is
    // measured.
    if (saturationDelta != 0)
        saturatePixels(table.data(), int(table.size()), saturationDelta);
    for (QRgb &c : table)
        c = 0xff000000u | uint(red[qRed(c)]) << 16 | uint(green[qGreen(c)]) << 8 | blue[qBlue(c)];
    return table;
}

const HslTables &HslTables::instance()
{
    static const HslTables tables;
    return tables;
}

HslTables::HslTables()
{
    // The factor 257 widens 8 bits to 16 exactly, taking 255 to 65535 and so to 1.0.
    for (int c = 0; c < 256; ++c)
        unit[c] = float(c * 257) / 65535.0f;

    for (int max = 0; max < 256; ++max) {
        for (int min = 0; min < 256; ++min) {
            const int key = max * 256 + min;
            if (min > max) {
                saturation[key] = lightness[key] = 0;
                continue;
            }
            const QColor hsl = QColor::fromRgb(max, min, min).toHsl();
            saturation[key] = uint8_t(hsl.hslSaturation());
            lightness[key] = uint8_t(hsl.lightness());
        }
    }

    for (int s = 0; s < 256; ++s) {
        for (int l = 0; l < 256; ++l) {
            const int index = s * 256 + l;
            const float sf = float(s * 257) / 65535.0f;
            const float lf = float(l * 257) / 65535.0f;
            // t1 and t2 are the lowest and highest channel values of the colour: s 255 with l 51
            // (0.2) gives 0 and 0.4, stored as levels 0 and 102.
            const float t2 = lf < 0.5f ? lf * (1.0f + sf) : lf + sf - (lf * sf);
            const float t1 = (2.0f * lf) - t2;
            temp1[index] = t1;
            span[index] = t2 - t1;
            level1[index] = uint8_t(qtDiv257(qtRound(t1 * 65535.0f)));
            level2[index] = uint8_t(qtDiv257(qtRound(t2 * 65535.0f)));
        }
    }

    for (int h = 0; h < 360; ++h) {
        const int hue16 = h * 100;
        const float hf = hue16 / 36000.0f;
        // The channels sit a third of the circle apart. Hue 30 gives 0.417, 0.083 and, after
        // wrapping, 0.75: red is High, green Rising with parameter 0.5, blue Low.
        float t3[3] = {hf + (1.0f / 3.0f), hf, hf - (1.0f / 3.0f)};
        for (int i = 0; i < 3; ++i) {
            if (t3[i] < 0.0f)
                t3[i] += 1.0f;
            else if (t3[i] > 1.0f)
                t3[i] -= 1.0f;
            Channel &ch = channels[h][i];
            // Rising stores its factor already multiplied by 6, while Falling leaves that to
            // toRgb(); moving either multiplication could change the float rounding.
            if (t3[i] * 6.0f < 1.0f)
                ch = {Rising, t3[i] * 6.0f};
            else if (t3[i] * 2.0f < 1.0f)
                ch = {High, 0.0f};
            else if (t3[i] * 3.0f < 2.0f)
                ch = {Falling, 2.0f / 3.0f - t3[i]};
            else
                ch = {Low, 0.0f};
        }
    }
}

} // namespace AdjustmentTables
