#pragma once

// How many pictures a recording's picture input may hold before the pictures that come are
// left out: a second of the camera's pictures (at least 4), and a memory bound for raw
// pictures (4K: 20 of them).
#include <QtGlobal>

#include <cstddef>

class PictureBacklogBound
{
public:
    static constexpr quint64 maxLag = 1000000000; // ns of pictures held before pictures drop
    static constexpr quint64 maxBytes = quint64(256) << 20;

    // One picture's length, ns (0: unknown, 30 pictures are held).
    void setPictureDuration(quint64 ns) { pictureDuration = ns; }
    // Whether a picture of `size` bytes that comes while `queued` pictures of `queuedBytes`
    // wait is taken. A picture that comes to an empty queue always is.
    bool takes(std::size_t queued, quint64 queuedBytes, quint64 size) const;
    std::size_t maxPictures() const;

private:
    quint64 pictureDuration = 0;
};
