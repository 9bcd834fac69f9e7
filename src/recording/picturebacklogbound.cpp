#include "picturebacklogbound.h"

#include <algorithm>

std::size_t PictureBacklogBound::maxPictures() const
{
    return pictureDuration > 0 ? std::max<std::size_t>(4, std::size_t(maxLag / pictureDuration))
                               : 30;
}

bool PictureBacklogBound::takes(std::size_t queued, quint64 queuedBytes, quint64 size) const
{
    if (queued == 0)
        return true;
    return queued < maxPictures() && queuedBytes + size <= maxBytes;
}
