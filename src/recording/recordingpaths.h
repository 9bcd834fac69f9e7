#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// Where movies and snapshots go, under the storage root.
namespace RecordingPaths {

// root/Movie/<fileName>_yyMMdd_hhmmss.mp4
QString moviePath(const QString &root, const QString &fileName, const QDateTime &time);
// root/Image/yyMMdd_hhmmss.jpg
QString imagePath(const QString &root, const QDateTime &time);

// `path` itself when `taken` says it is free, else the first free of path_2, path_3, ...
// (the counter goes before the suffix: x_240305_140709_2.mp4).
QString freePath(const QString &path, const std::function<bool(const QString &)> &taken);

// Why a typed file name cannot be part of a movie's name (it would leave the Movie folder or
// the file system would refuse it); empty when it can.
QString fileNameProblem(const QString &fileName);

} // namespace RecordingPaths
