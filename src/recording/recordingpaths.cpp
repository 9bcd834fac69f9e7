/*
 * Builds the paths of movies and snapshots by joining text, finds a path that is not taken, and
 * tells why a typed name cannot be used. The disk is not touched here: freePath() learns what is
 * taken through its callback alone, and fileNameProblem() looks at nothing but the text. Its
 * length check leaves room for what moviePath() and freePath() add later.
 */
#include "recordingpaths.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace RecordingPaths {

namespace {
// What the recorder adds to the typed name at most: "_yyMMdd_hhmmss", a counter, ".mp4".
constexpr int addedBytes = 14 + 4 + 4;
constexpr int maxFileNameBytes = 255; // one path component on the usual file systems
} // namespace

QString moviePath(const QString &root, const QString &fileName, const QDateTime &time)
{
    return root + QStringLiteral("/Movie/") + fileName
        + time.toString(QStringLiteral("_yyMMdd_hhmmss")) + QStringLiteral(".mp4");
}

QString imagePath(const QString &root, const QDateTime &time)
{
    return root + QStringLiteral("/Image/") + time.toString(QStringLiteral("yyMMdd_hhmmss"))
        + QStringLiteral(".jpg");
}

QString freePath(const QString &path, const std::function<bool(const QString &)> &taken)
{
    if (!taken(path))
        return path;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    int dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder, and a missing dot gives -1; the counter
    // then goes at the very end: "a.b/movie" becomes "a.b/movie_2".
    if (dot <= slash)
        dot = path.size();
    // Ends only when `taken` says no. The path found is not reserved, so the caller should create
    // the file soon.
    for (int counter = 2;; ++counter) {
        const QString candidate
            = path.left(dot) + QLatin1Char('_') + QString::number(counter) + path.mid(dot);
        if (!taken(candidate))
            return candidate;
    }
}

QString fileNameProblem(const QString &fileName)
{
    if (fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')))
        return QCoreApplication::translate("Recording",
                                           "The file name must not contain \"/\" or \"\\\".");
    if (fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return QCoreApplication::translate("Recording", "The file name must not be \"%1\".")
            .arg(fileName);
    for (const QChar c : fileName) {
        // The category also covers 0x80 to 0x9F, which the two comparisons miss.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return QCoreApplication::translate(
                "Recording", "The file name must not contain control characters or line breaks.");
    }
    // Refused by the file systems movies are copied to (FAT and NTFS sticks and drives).
    static const QString reserved = QStringLiteral(":*?\"<>|");
    for (const QChar c : fileName) {
        if (reserved.contains(c))
            return QCoreApplication::translate("Recording",
                                               "The file name must not contain any of %1")
                .arg(reserved);
    }
    // Counted in UTF-8 bytes, not characters: 255 - 22 leaves 233 for the typed name, and the
    // counter has room up to "_999".
    if (fileName.toUtf8().size() + addedBytes > maxFileNameBytes)
        return QCoreApplication::translate("Recording", "The file name is too long.");
    return {};
}

} // namespace RecordingPaths
