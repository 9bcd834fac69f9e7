/*
 * Walks the top-level boxes of a file from byte 0, reading just their headers and seeking over
 * their contents. The declared size of one box gives the place of the next, so a wrong size tends
 * to surface as a bad type or size one step later.
 */
#include "moviestructure.h"

#include <QFile>
#include <QtEndian>

namespace {

bool printableType(const QByteArray &type)
{
    for (char c : type) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned, they fail the second.
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

bool firstBoxOfMovie(const QByteArray &type)
{
    static const QByteArrayList kinds = {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot"};
    return kinds.contains(type);
}

} // namespace

QString movieStructureProblem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    if (size < 8)
        return QStringLiteral("too short for a movie (%1 bytes)").arg(size);
    qint64 at = 0;
    bool first = true;
    while (size - at >= 8) {
        if (!file.seek(at))
            return {};
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            return {};
        const QByteArray type = head.mid(4, 4);
        if (!printableType(type))
            return QStringLiteral("no MP4 box at byte %1").arg(at);
        if (first && !firstBoxOfMovie(type))
            return QStringLiteral("does not begin like a movie (\"%1\")")
                .arg(QString::fromLatin1(type));
        const auto *p = reinterpret_cast<const uchar *>(head.constData());
        quint64 boxSize = qFromBigEndian<quint32>(p);
        if (boxSize == 0)
            return {}; // the last box, up to the end of the file
        // Size 1 means that a 64-bit size follows the type, which makes the header 16 bytes long.
        if (boxSize == 1) {
            if (head.size() < 16)
                return {}; // cut off in its header
            boxSize = qFromBigEndian<quint64>(p + 8);
            if (boxSize < 16)
                return QStringLiteral("invalid box size at byte %1").arg(at);
        } else if (boxSize < 8) {
            return QStringLiteral("invalid box size at byte %1").arg(at);
        }
        // Tested before the addition, so at never passes size and the cast below cannot overflow.
        if (boxSize > quint64(size - at))
            return {}; // cut off: what comes before it plays
        at += qint64(boxSize);
        first = false;
    }
    return {};
}
