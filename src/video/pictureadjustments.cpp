/*
 * Numbers the adjustments so that comparison and the dialog code can go through them in a loop.
 */
#include "pictureadjustments.h"

int &PictureAdjustments::field(int index)
{
    // The order is shared with the dialog's tables, and index must lie between 0 and fieldCount -
    // 1.
    int *fields[fieldCount]
        = {&brightness, &contrast, &hue,         &saturation, &whiteBalance, &gamma,
           &backlight,  &gain,     &colorEnable, &sharpness,  &exposure};
    return *fields[index];
}

int PictureAdjustments::field(int index) const
{
    return const_cast<PictureAdjustments *>(this)->field(index);
}

bool PictureAdjustments::operator==(const PictureAdjustments &other) const
{
    for (int i = 0; i < fieldCount; ++i) {
        if (field(i) != other.field(i))
            return false;
    }
    return true;
}
