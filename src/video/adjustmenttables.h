#pragma once

#include <QRgb>

#include <array>
#include <cstdint>
#include <vector>

// Lookup tables and per-pixel arithmetic behind the picture adjustments. The colour-space
// steps reproduce QColor's own conversions (single-precision arithmetic, Qt's rounding and
// its 16-bit storage), so that a table or a few float operations give the very pixels a
// QColor round trip gives.
namespace AdjustmentTables {

using LevelTable = std::array<uint8_t, 256>;

LevelTable identity();
LevelTable level(int value); // clamp(i + value * 255 / 100)
LevelTable contrast(int percent); // clamp((i - 127) * percent / 100 + 127)
LevelTable gamma(int percent); // clamp(trunc(pow(i / 255, 100 / percent) * 255))
LevelTable shift(int delta); // clamp(i + delta)
LevelTable compose(const LevelTable &first, const LevelTable &then); // then[first[i]]
bool isNondecreasing(const LevelTable &t);

// QColor::fromHsv(hue, hsv saturation, value) of a colour, indexed by max * 256 + min of its
// channels (the HSV saturation and value depend on nothing else).
std::vector<QRgb> hueTable(int hue);

// After the hue step a pixel depends only on the maximum and minimum of its channels, and a
// nondecreasing table keeps which channel is the maximum and which the minimum. So `before`
// (nondecreasing), the hue step (its table), the saturation step (delta, 0 for none) and the
// per-channel tables red, green and blue, one after another, become one table indexed by
// max * 256 + min of the pixel they are given.
std::vector<QRgb> maxMinTable(const LevelTable &before, const std::vector<QRgb> &hue,
                              int saturationDelta, const LevelTable &red, const LevelTable &green,
                              const LevelTable &blue);

// QColor's HSL view of 8-bit colours and its way back from HSL to RGB.
class HslTables
{
public:
    static const HslTables &instance();

    // 8-bit HSL hue (0 .. 359, or 360 in rare rounding cases), for a chromatic colour.
    inline int hue(int r, int g, int b) const;
    // The colour QColor gives for setHsl(h, s, l) with h 0 .. 360, s and l 0 .. 255.
    inline QRgb toRgb(int h, int s, int l) const;
    // The whole saturation step for one pixel.
    inline QRgb saturate(QRgb pixel, int delta) const;

    float unit[256]; // QColor's float of an 8-bit channel
    uint8_t saturation[65536]; // HSL saturation by max * 256 + min
    uint8_t lightness[65536]; // HSL lightness by max * 256 + min

    // By s * 256 + l: temp1, temp2 - temp1 and the channel values at temp1 and temp2.
    float temp1[65536];
    float span[65536];
    uint8_t level1[65536];
    uint8_t level2[65536];

    // By hue 0 .. 359, per channel (red, green, blue): which segment of the hue circle the
    // channel is in and the float the segment's formula takes.
    enum Segment : uint8_t { Rising, High, Falling, Low };
    struct Channel
    {
        Segment segment;
        float parameter;
    };
    Channel channels[360][3];

private:
    HslTables();
};

inline int qtRound(float f)
{
    return int(f + __builtin_copysignf(0.5f, f));
}

inline int qtDiv257(int x)
{
    return (x + 128) / 257;
}

inline int HslTables::hue(int r8, int g8, int b8) const
{
    const float r = unit[r8];
    const float g = unit[g8];
    const float b = unit[b8];
    const float max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const float min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    const float delta = max - min;
    float h;
    if (r == max)
        h = (g - b) / delta;
    else if (g == max)
        h = 2.0f + (b - r) / delta;
    else
        h = 4.0f + (r - g) / delta;
    h *= 60.0f;
    if (h < 0.0f)
        h += 360.0f;
    return qtRound(h * 100.0f) / 100;
}

inline QRgb HslTables::toRgb(int h, int s, int l) const
{
    if (s == 0)
        return qRgb(l, l, l);
    if (l == 0)
        return qRgb(0, 0, 0);
    const int index = s * 256 + l;
    const Channel *hueChannels = channels[h % 360];
    int out[3];
    for (int i = 0; i < 3; ++i) {
        switch (hueChannels[i].segment) {
        case Rising:
            out[i] = qtDiv257(
                qtRound((temp1[index] + span[index] * hueChannels[i].parameter) * 65535.0f));
            break;
        case High:
            out[i] = level2[index];
            break;
        case Falling:
            out[i] = qtDiv257(
                qtRound((temp1[index] + span[index] * hueChannels[i].parameter * 6.0f) * 65535.0f));
            break;
        default:
            out[i] = level1[index];
            break;
        }
    }
    return qRgb(out[0], out[1], out[2]);
}

inline QRgb HslTables::saturate(QRgb pixel, int delta) const
{
    const int r = qRed(pixel);
    const int g = qGreen(pixel);
    const int b = qBlue(pixel);
    const int max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const int min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    const int key = max * 256 + min;
    const int l = lightness[key];
    if (max == min)
        return qRgb(l, l, l); // achromatic: no hue, grey at its lightness
    int s = saturation[key] + delta;
    s = s < 0 ? 0 : (s > 255 ? 255 : s);
    return toRgb(hue(r, g, b), s, l);
}

} // namespace AdjustmentTables
