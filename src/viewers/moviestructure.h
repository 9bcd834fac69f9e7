#pragma once

#include <QString>

// Whether a file is laid out as an MP4 (ISO base media) file: a chain of boxes from the start,
// the first of a kind a movie begins with, each with a printable type and a size that fits.
// The last box may be cut off (a recording that ended with a crash plays up to there).
// Returns "" when the layout holds or the file cannot be read (the player reports that
// itself), otherwise what is wrong. Qt's player can hang on some damaged files instead of
// reporting them, so the player page checks first.
QString movieStructureProblem(const QString &path);
