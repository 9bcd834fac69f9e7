#include "mp4boxes.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace Mp4Boxes {

quint32 readBe32(const quint8 *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

quint64 readBe64(const quint8 *p)
{
    return quint64(readBe32(p)) << 32 | readBe32(p + 4);
}

void writeBe32(quint8 *p, quint32 v)
{
    p[0] = quint8(v >> 24);
    p[1] = quint8(v >> 16);
    p[2] = quint8(v >> 8);
    p[3] = quint8(v);
}

void writeBe64(quint8 *p, quint64 v)
{
    writeBe32(p, quint32(v >> 32));
    writeBe32(p + 4, quint32(v));
}

quint8 *findBox(quint8 *begin, quint8 *end, const char *type)
{
    while (end - begin >= 8) {
        const quint32 size = readBe32(begin);
        if (size < 8 || size > quint32(end - begin))
            return nullptr;
        if (memcmp(begin + 4, type, 4) == 0)
            return begin;
        begin += size;
    }
    return nullptr;
}

namespace {

// The child of `type` inside the box `parent` (found by findBox, so whole), or null.
quint8 *childBox(quint8 *parent, const char *type)
{
    return parent ? findBox(parent + 8, parent + readBe32(parent), type) : nullptr;
}

// `value` in units of 1 / `scale` s, rounded, for `ns` nanoseconds; no overflow for any length.
quint64 inTimeScale(quint64 ns, quint32 scale)
{
    constexpr quint64 second = 1000000000;
    return ns / second * scale + (ns % second * scale + second / 2) / second;
}

} // namespace

void setMovieLength(quint8 *data, std::size_t size, quint64 lengthNs)
{
    if (!lengthNs)
        return;
    quint8 *moov = findBox(data, data + size, "moov");
    quint8 *mvhd = childBox(moov, "mvhd");
    quint8 *mehd = childBox(childBox(moov, "mvex"), "mehd");
    if (!mvhd || !mehd)
        return;
    const bool longMvhd = mvhd[8] == 1;
    if (readBe32(mvhd) < (longMvhd ? 32u : 24u))
        return;
    const quint64 value = inTimeScale(lengthNs, readBe32(mvhd + (longMvhd ? 28 : 20)));
    if (mehd[8] == 1 && readBe32(mehd) >= 20)
        writeBe64(mehd + 12, value);
    else if (readBe32(mehd) >= 16)
        writeBe32(mehd + 12, quint32(std::min<quint64>(value, 0xffffffffu)));
}

void blankEmptyTracks(quint8 *data, std::size_t size)
{
    quint8 *moov = findBox(data, data + size, "moov");
    quint8 *moovEnd = moov ? moov + readBe32(moov) : nullptr;
    for (quint8 *trak = moov ? moov + 8 : nullptr; trak && (trak = findBox(trak, moovEnd, "trak"));
         trak += readBe32(trak)) {
        quint8 *mdia = childBox(trak, "mdia");
        quint8 *mdhd = childBox(mdia, "mdhd");
        quint8 *stsd = childBox(childBox(childBox(mdia, "minf"), "stbl"), "stsd");
        bool empty = !mdhd || !stsd || readBe32(stsd) < 16 || readBe32(stsd + 12) == 0;
        if (mdhd) {
            const quint32 at = mdhd[8] == 1 ? 28 : 20;
            empty = empty || readBe32(mdhd) < at + 4 || readBe32(mdhd + at) == 0;
        }
        if (empty)
            memcpy(trak + 4, "free", 4);
    }
}

QList<QPair<quint32, quint64>> fragmentDecodeTimes(const quint8 *data, std::size_t size)
{
    QList<QPair<quint32, quint64>> times;
    if (size < 8 || readBe32(data) > size || memcmp(data + 4, "moof", 4) != 0)
        return times;
    // findBox does not write; it takes the same pointers for rewriting callers.
    auto *moof = const_cast<quint8 *>(data);
    quint8 *moofEnd = moof + readBe32(moof);
    for (quint8 *traf = moof + 8; (traf = findBox(traf, moofEnd, "traf")); traf += readBe32(traf)) {
        quint8 *tfhd = childBox(traf, "tfhd");
        quint8 *tfdt = childBox(traf, "tfdt");
        if (!tfhd || !tfdt || readBe32(tfhd) < 16 || readBe32(tfdt) < 16)
            continue;
        const quint64 time
            = tfdt[8] == 1 && readBe32(tfdt) >= 20 ? readBe64(tfdt + 12) : readBe32(tfdt + 12);
        times.append({readBe32(tfhd + 12), time});
    }
    return times;
}

void moveFragmentIndex(quint8 *data, std::size_t size,
                       const QHash<quint32, quint64> &firstDecodeTime)
{
    if (size < 8)
        return;
    const quint32 mfraSize = readBe32(data);
    quint8 *mfraEnd = mfraSize <= size ? data + mfraSize : data + size;
    for (quint8 *tfra = data + 8; (tfra = findBox(tfra, mfraEnd, "tfra")); tfra += readBe32(tfra)) {
        const quint32 boxSize = readBe32(tfra);
        if (boxSize < 24)
            continue;
        const bool wide = tfra[8] == 1;
        const quint32 track = readBe32(tfra + 12);
        const quint32 lengths = readBe32(tfra + 16);
        const quint32 count = readBe32(tfra + 20);
        // time and moof offset, then the traf, trun and sample numbers in 1 to 4 bytes each
        const int entrySize = (wide ? 16 : 8) + int((lengths >> 4) & 3) + 1
            + int((lengths >> 2) & 3) + 1 + int(lengths & 3) + 1;
        if (count == 0 || 24 + quint64(count) * entrySize > boxSize)
            continue;
        const auto start = firstDecodeTime.constFind(track);
        if (start == firstDecodeTime.cend())
            continue;
        quint8 *entry = tfra + 24;
        const quint64 first = wide ? readBe64(entry) : readBe32(entry);
        if (first <= *start)
            continue;
        const quint64 shift = first - *start;
        for (quint32 i = 0; i < count; ++i, entry += entrySize) {
            const quint64 time = wide ? readBe64(entry) : readBe32(entry);
            const quint64 moved = time > shift ? time - shift : 0;
            if (wide)
                writeBe64(entry, moved);
            else
                writeBe32(entry, quint32(moved));
        }
    }
}

namespace {

struct BoxHead
{
    bool read = false; // at least a box's 8 header bytes were there
    QByteArray type;
    quint64 size = 0; // 0: to the end of the file; 1: a 64-bit size that was cut off
};

BoxHead readBoxHead(QFile &file, qint64 at)
{
    BoxHead box;
    if (!file.seek(at))
        return box;
    const QByteArray head = file.read(16);
    if (head.size() < 8)
        return box;
    const auto *p = reinterpret_cast<const uchar *>(head.constData());
    box.read = true;
    box.type = head.mid(4, 4);
    box.size = qFromBigEndian<quint32>(p);
    if (box.size == 1 && head.size() == 16)
        box.size = qFromBigEndian<quint64>(p + 8);
    return box;
}

} // namespace

bool holdsFragment(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    qint64 at = 0;
    bool afterMoof = false;
    while (size - at >= 8) {
        const BoxHead box = readBoxHead(file, at);
        if (!box.read)
            return false;
        // The samples of a fragment follow its header; those written before a failure
        // (a disk that filled up in the middle of them) play.
        if (afterMoof && box.type == "mdat")
            return size - at > 8;
        if (box.size < 8 || box.size > quint64(size - at))
            return false; // cut off before any samples
        afterMoof = box.type == "moof";
        at += qint64(box.size);
    }
    return false;
}

bool endAtWholeBoxes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = file.size();
    qint64 at = 0;
    while (size - at >= 8) {
        const BoxHead box = readBoxHead(file, at);
        if (!box.read)
            return false;
        if (box.size == 0)
            return true; // runs to the end of the file
        if (box.size == 1)
            break;
        if (box.size < 8)
            return false; // not laid out as boxes: left as it is
        if (box.size > quint64(size - at)) {
            if (box.type == "mdat")
                return true;
            break;
        }
        at += qint64(box.size);
    }
    return at == size || file.resize(at);
}

} // namespace Mp4Boxes
