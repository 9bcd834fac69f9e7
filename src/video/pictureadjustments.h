#pragma once

// The software picture adjustments of the live view, in field order. Every value is 0 at start
// and 0 is neutral; nothing is stored in the settings. The setters do not clamp.
struct PictureAdjustments
{
    int brightness = 0; // -50 .. 80, level shift
    int contrast = 0; // -100 .. 100, factor (contrast + 200) %; -100 is neutral too
    int hue = 0; // 0 .. 120, the hue every coloured pixel is given
    int saturation = 0; // -100 .. 50, added to the HSL saturation
    int whiteBalance = 0; // -30 .. 30, added to red and green
    int gamma = 0; // -100 .. 100, exponent 100 / (gamma + 100)
    int backlight = 0; // -1 .. 1, level shift
    int gain = 0; // 0 .. 100, level shift
    int colorEnable = 0; // -100 .. 100, no effect on the picture
    int sharpness = 0; // -100 .. 100, no effect on the picture
    int exposure = 0; // -100 .. 100, level shift

    static constexpr int fieldCount = 11;
    // Field by index in the order above.
    int &field(int index);
    int field(int index) const;

    bool operator==(const PictureAdjustments &other) const;
    bool operator!=(const PictureAdjustments &other) const { return !(*this == other); }
};
