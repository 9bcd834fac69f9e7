#pragma once

#include <QImage>
#include <QString>

#include <atomic>

// The first picture of a movie file, decoded with GStreamer on the calling thread (any thread)
// and scaled into box with its aspect kept. Null when the file has no picture that can be
// decoded yet (not a movie, damaged, or a recording whose first picture is not written), or
// when no answer came within timeoutMs, or when stop (if given) became true meanwhile: a
// stopped read gives up within about 50 ms instead of waiting for a slow decoder.
QImage movieFirstFrame(const QString &path, const QSize &box, int timeoutMs = 10000,
                       const std::atomic<bool> *stop = nullptr);

// Loads GStreamer and its plugin registry once, before the first movie is read on a worker.
void prepareMovieFirstFrames();
