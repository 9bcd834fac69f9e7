#pragma once

#include <QImage>
#include <QString>

// The first picture of a movie file, decoded with GStreamer on the calling thread (any thread)
// and scaled into box with its aspect kept. Null when the file has no picture that can be
// decoded yet (not a movie, damaged, or a recording whose first picture is not written), or
// when no answer came within timeoutMs.
QImage movieFirstFrame(const QString &path, const QSize &box, int timeoutMs = 10000);

// Loads GStreamer and its plugin registry once, before the first movie is read on a worker.
void prepareMovieFirstFrames();
