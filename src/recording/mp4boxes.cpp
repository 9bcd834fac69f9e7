/*
 * Walks boxes by their size fields to read, patch and rebuild the headers and the index of
 * fragmented movies. Lookups narrow a range step by step: findBox checks a box against its range,
 * and the helpers built on it search only inside a box already checked. Patching overwrites fields
 * or types in place and never changes a box's size, so file offsets stay valid. To index a movie,
 * movieTracks supplies the defaults readFragment needs, and the runs it returns carry the times,
 * numbers and offsets that fragmentIndex writes. The functions that take a path read just the box
 * heads, not the samples.
 */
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
        // A size of 0 would keep the walk on the same box for ever, and 1 to 7 would land inside
        // its header. The special sizes 0 (to the end) and 1 (64-bit size) therefore end the
        // search too.
        if (size < 8 || size > quint32(end - begin))
            return nullptr;
        // Compared after the size check, so a returned box lies wholly before `end` and callers
        // can step past it by its own size.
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
    // Skips just the 8 header bytes, which fits plain container boxes but not full ones. A null
    // parent gives null, so lookups can be chained and tested once at the end.
    return parent ? findBox(parent + 8, parent + readBe32(parent), type) : nullptr;
}

// `value` in units of 1 / `scale` s, rounded, for `ns` nanoseconds; no overflow for any length.
quint64 inTimeScale(quint64 ns, quint32 scale)
{
    constexpr quint64 second = 1000000000;
    // Whole seconds and the rest are scaled apart to keep the products small: 1500000000 ns at
    // scale 1000 gives 1 * 1000 + 500 = 1500.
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
    // The time scale follows the creation and modification times, 4 bytes each in version 0 and 8
    // in version 1: 8 + 4 + 2 * 4 = 20, or 8 + 4 + 2 * 8 = 28. mdhd is laid out the same way.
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
        // A missing or too short box counts as empty as well. The entry count of stsd lies at 12,
        // after the header, version and flags.
        bool empty = !mdhd || !stsd || readBe32(stsd) < 16 || readBe32(stsd + 12) == 0;
        if (mdhd) {
            const quint32 at = mdhd[8] == 1 ? 28 : 20;
            empty = empty || readBe32(mdhd) < at + 4 || readBe32(mdhd + at) == 0;
        }
        // The size stays, so the loop still steps to the next track and nothing after this one
        // moves.
        if (empty)
            memcpy(trak + 4, "free", 4);
    }
}

QList<QPair<quint32, quint64>> fragmentDecodeTimes(const quint8 *data, std::size_t size)
{
    QList<QPair<quint32, quint64>> times;
    // Only a buffer that begins with a whole moof is read; anything else gives an empty list.
    if (size < 8 || readBe32(data) > size || memcmp(data + 4, "moof", 4) != 0)
        return times;
    // findBox does not write; it takes the same pointers for rewriting callers.
    auto *moof = const_cast<quint8 *>(data);
    quint8 *moofEnd = moof + readBe32(moof);
    for (quint8 *traf = moof + 8; (traf = findBox(traf, moofEnd, "traf")); traf += readBe32(traf)) {
        quint8 *tfhd = childBox(traf, "tfhd");
        quint8 *tfdt = childBox(traf, "tfdt");
        // A track fragment without a usable id or time is left out, so the list can be shorter
        // than the fragment's number of traf boxes.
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
    // An index whose stated size runs past the buffer is searched up to the buffer's end.
    quint8 *mfraEnd = mfraSize <= size ? data + mfraSize : data + size;
    for (quint8 *tfra = data + 8; (tfra = findBox(tfra, mfraEnd, "tfra")); tfra += readBe32(tfra)) {
        const quint32 boxSize = readBe32(tfra);
        // 24 bytes are the fixed part: header, version and flags, track id, number widths and
        // entry count.
        if (boxSize < 24)
            continue;
        const bool wide = tfra[8] == 1;
        const quint32 track = readBe32(tfra + 12);
        const quint32 lengths = readBe32(tfra + 16);
        const quint32 count = readBe32(tfra + 20);
        // time and moof offset, then the traf, trun and sample numbers in 1 to 4 bytes each
        const int entrySize = (wide ? 16 : 8) + int((lengths >> 4) & 3) + 1
            + int((lengths >> 2) & 3) + 1 + int(lengths & 3) + 1;
        // Counted in 64 bits, so a huge count cannot wrap around and pass. A count of 0 leaves no
        // first entry to measure the shift from.
        if (count == 0 || 24 + quint64(count) * entrySize > boxSize)
            continue;
        const auto start = firstDecodeTime.constFind(track);
        if (start == firstDecodeTime.cend())
            continue;
        quint8 *entry = tfra + 24;
        const quint64 first = wide ? readBe64(entry) : readBe32(entry);
        if (first <= *start)
            continue;
        // With a first entry at 5000 and a start of 2000 the shift is 3000: 5000 becomes 2000 and
        // 8000 becomes 5000. The distances between entries stay; a time below the shift becomes 0
        // instead of wrapping.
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

constexpr quint32 nonSyncSample = 0x10000; // sample flags: sample_is_non_sync_sample

const quint8 *constFindBox(const quint8 *begin, const quint8 *end, const char *type)
{
    // findBox does not write; it takes the same pointers for rewriting callers.
    return findBox(const_cast<quint8 *>(begin), const_cast<quint8 *>(end), type);
}

const quint8 *constChildBox(const quint8 *parent, const char *type)
{
    return childBox(const_cast<quint8 *>(parent), type);
}

// A full box's version-dependent field: 64 bits in version 1, else 32.
quint64 readVersioned(const quint8 *box, std::size_t at0, std::size_t at1)
{
    return box[8] == 1 ? readBe64(box + at1) : readBe32(box + at0);
}

void writeVersioned(quint8 *box, std::size_t at0, std::size_t at1, quint64 value)
{
    if (box[8] == 1)
        writeBe64(box + at1, value);
    else
        writeBe32(box + at0, quint32(std::min<quint64>(value, 0xffffffffu)));
}

// Whether the full box is long enough for a field ending at `end0` (version 0) or `end1`.
bool holds(const quint8 *box, quint32 end0, quint32 end1)
{
    // A null box gives false, so callers test a lookup and its length in one step.
    return box && readBe32(box) >= (box[8] == 1 ? end1 : end0);
}

// `value` in units of 1 / `to` s for a value in units of 1 / `from` s, rounded.
quint64 rescale(quint64 value, quint32 from, quint32 to)
{
    // A scale of 0 would divide by zero below, so such a value passes through unchanged.
    if (from == 0 || from == to)
        return value;
    // Split as in inTimeScale: 72000 from 48000 to 1000 gives 1 * 1000 + 500 = 1500.
    return value / from * to + (value % from * to + from / 2) / from;
}

quint32 trackIdOf(const quint8 *trak)
{
    const quint8 *tkhd = constChildBox(trak, "tkhd");
    // The id sits behind the two times, hence 20 or 28. 0 stands for a track whose tkhd is missing
    // or too short.
    return holds(tkhd, 24, 32) ? readBe32(tkhd + (tkhd[8] == 1 ? 28 : 20)) : 0;
}

const quint8 *mdhdOf(const quint8 *trak)
{
    const quint8 *mdhd = constChildBox(constChildBox(trak, "mdia"), "mdhd");
    // The lengths cover the time scale and the duration behind it, so callers can use both fields
    // without another check.
    return holds(mdhd, 28, 40) ? mdhd : nullptr;
}

quint32 timeScaleOfMvhd(const quint8 *mvhd)
{
    return holds(mvhd, 28, 40) ? readBe32(mvhd + (mvhd[8] == 1 ? 28 : 20)) : 0;
}

// The next 32-bit field when it is `present` (moving `p` past it), else `fallback`.
quint32 optionalField(const quint8 *&p, bool present, quint32 fallback)
{
    // The cursor moves only past fields that are present, so calls have to follow the order in
    // which the box stores them. Nothing is checked here: the caller must have measured the box
    // before.
    if (!present)
        return fallback;
    const quint32 value = readBe32(p);
    p += 4;
    return value;
}

// Bytes needed for `value` in a fragment index entry's number fields, 1 to 4.
int numberBytes(quint32 value)
{
    // The index stores this width less 1 in two bits, so even 0 takes one byte.
    return value > 0xffffff ? 4 : value > 0xffff ? 3 : value > 0xff ? 2 : 1;
}

void appendNumber(QByteArray &out, quint32 value, int bytes)
{
    // Most significant byte first: 300 in 2 bytes is 0x01 0x2c, which readNumber turns back. Too
    // small a width would drop the high bytes.
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char(value >> (8 * i)));
}

quint32 readNumber(const quint8 *p, int bytes)
{
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

QByteArray be32Bytes(quint32 v)
{
    QByteArray bytes(4, '\0');
    writeBe32(reinterpret_cast<quint8 *>(bytes.data()), v);
    return bytes;
}

} // namespace

QList<TrackDefaults> movieTracks(const quint8 *data, std::size_t size)
{
    QList<TrackDefaults> tracks;
    const quint8 *moov = constFindBox(data, data + size, "moov");
    if (!moov)
        return tracks;
    const quint8 *moovEnd = moov + readBe32(moov);
    for (const quint8 *trak = moov + 8; (trak = constFindBox(trak, moovEnd, "trak"));
         trak += readBe32(trak)) {
        TrackDefaults track;
        // A track whose tkhd or mdhd cannot be used stays in the list with 0 for that field.
        track.trackId = trackIdOf(trak);
        if (const quint8 *mdhd = mdhdOf(trak))
            track.timeScale = readBe32(mdhd + (mdhd[8] == 1 ? 28 : 20));
        tracks.append(track);
    }
    const quint8 *mvex = constChildBox(moov, "mvex");
    const quint8 *mvexEnd = mvex ? mvex + readBe32(mvex) : nullptr;
    for (const quint8 *trex = mvex ? mvex + 8 : nullptr;
         trex && (trex = constFindBox(trex, mvexEnd, "trex")); trex += readBe32(trex)) {
        if (readBe32(trex) < 32)
            continue;
        // trex is tied to its track by id alone, so the order inside mvex does not matter. A track
        // that no trex names keeps defaults of 0.
        for (TrackDefaults &track : tracks) {
            if (track.trackId == readBe32(trex + 12)) {
                track.sampleDuration = readBe32(trex + 20);
                track.sampleSize = readBe32(trex + 24);
                track.sampleFlags = readBe32(trex + 28);
            }
        }
    }
    return tracks;
}

quint32 movieTimeScale(const quint8 *data, std::size_t size)
{
    return timeScaleOfMvhd(constChildBox(constFindBox(data, data + size, "moov"), "mvhd"));
}

qint64 statedMovieLength(const quint8 *data, std::size_t size)
{
    const quint8 *moov = constFindBox(data, data + size, "moov");
    const quint8 *mehd = constChildBox(constChildBox(moov, "mvex"), "mehd");
    // Clearing the top bit keeps the result from turning negative, so -1 can only mean that no
    // length was found.
    if (holds(mehd, 16, 20))
        return qint64(readVersioned(mehd, 12, 12) & 0x7fffffffffffffff);
    const quint8 *mvhd = constChildBox(moov, "mvhd");
    if (holds(mvhd, 28, 40))
        return qint64(readVersioned(mvhd, 24, 32) & 0x7fffffffffffffff);
    return -1;
}

bool readFragment(const quint8 *data, std::size_t size, quint64 moofOffset,
                  const QList<TrackDefaults> &tracks, QList<TrackRun> *runs)
{
    // After a false return the list may still hold the track fragments read before the bad one, so
    // it counts only when the result is true.
    runs->clear();
    if (size < 8 || readBe32(data) < 8 || readBe32(data) > size || memcmp(data + 4, "moof", 4) != 0)
        return false;
    const quint8 *moofEnd = data + readBe32(data);
    quint64 previousEnd = moofOffset; // where a track fragment's data starts without an offset
    for (const quint8 *traf = data + 8; (traf = constFindBox(traf, moofEnd, "traf"));
         traf += readBe32(traf)) {
        const quint8 *tfhd = constChildBox(traf, "tfhd");
        if (!tfhd || readBe32(tfhd) < 16)
            return false;
        const quint32 flags = readBe32(tfhd + 8) & 0xffffff;
        // Adds up the optional fields the flags announce: 0x1 and 0x8 need 16 + 8 + 4 = 28 bytes.
        // The unchecked reads below rely on this.
        const quint32 needed = 16 + (flags & 0x1 ? 8 : 0) + (flags & 0x2 ? 4 : 0)
            + (flags & 0x8 ? 4 : 0) + (flags & 0x10 ? 4 : 0) + (flags & 0x20 ? 4 : 0);
        if (readBe32(tfhd) < needed)
            return false;
        TrackRun run;
        run.trackId = readBe32(tfhd + 12);
        const auto track
            = std::find_if(tracks.cbegin(), tracks.cend(),
                           [&](const TrackDefaults &t) { return t.trackId == run.trackId; });
        if (track == tracks.cend())
            return false;
        const quint8 *field = tfhd + 16;
        // Without a base of its own, the first track fragment counts from the moof and a later one
        // from the end of the data before it, unless flag 0x20000 asks for the moof again.
        quint64 base = runs->isEmpty() || flags & 0x20000 ? moofOffset : previousEnd;
        if (flags & 0x1) {
            base = readBe64(field);
            field += 8;
        }
        // The sample description index is not used, but has to be stepped over for the next field
        // to be read from the right place.
        if (flags & 0x2)
            field += 4;
        // Values fall back in two steps: the movie's trex stands in for what tfhd omits, and these
        // defaults for what a run omits.
        const quint32 defaultDuration = optionalField(field, flags & 0x8, track->sampleDuration);
        const quint32 defaultSize = optionalField(field, flags & 0x10, track->sampleSize);
        const quint32 defaultFlags = optionalField(field, flags & 0x20, track->sampleFlags);

        // A missing tfdt is accepted and leaves hasDecodeTime false; one that is too short fails
        // the whole fragment.
        if (const quint8 *tfdt = constChildBox(traf, "tfdt")) {
            if (!holds(tfdt, 16, 20))
                return false;
            run.hasDecodeTime = true;
            run.decodeTime = readVersioned(tfdt, 12, 12);
        }
        run.dataBegin = run.dataEnd = base;
        bool anyData = false;
        // Carries on from run to run: a run without its own offset begins where the one before it
        // ended.
        quint64 position = base;
        quint32 runNumber = 0;
        const quint8 *trafEnd = traf + readBe32(traf);
        for (const quint8 *trun = traf + 8; (trun = constFindBox(trun, trafEnd, "trun"));
             trun += readBe32(trun)) {
            ++runNumber;
            const quint32 boxSize = readBe32(trun);
            if (boxSize < 16)
                return false;
            const quint32 runFlags = readBe32(trun + 8) & 0xffffff;
            const quint32 count = readBe32(trun + 12);
            const quint32 head = 16 + (runFlags & 0x1 ? 4 : 0) + (runFlags & 0x4 ? 4 : 0);
            const quint32 perSample = 4
                * ((runFlags & 0x100 ? 1 : 0) + (runFlags & 0x200 ? 1 : 0)
                   + (runFlags & 0x400 ? 1 : 0) + (runFlags & 0x800 ? 1 : 0));
            // The whole table is measured before a sample is read: 10 samples of 8 bytes behind a
            // 20-byte head need a box of 100. Testing `head` first keeps the subtraction from
            // wrapping.
            if (head > boxSize || quint64(count) * perSample > boxSize - head)
                return false;
            const quint8 *p = trun + 16;
            if (runFlags & 0x1) {
                const qint64 offset = qint32(readBe32(p));
                p += 4;
                if (offset < 0 && quint64(-offset) > base)
                    return false;
                // A negative offset works through unsigned wrap-around: base 1000 and offset -200
                // give 800. The check above rules out a position before the start of the file.
                position = base + quint64(offset);
            }
            const bool hasFirstFlags = runFlags & 0x4;
            const quint32 firstFlags = optionalField(p, hasFirstFlags, defaultFlags);
            const quint64 runBegin = position;
            for (quint32 i = 0; i < count; ++i) {
                const quint32 duration = optionalField(p, runFlags & 0x100, defaultDuration);
                const quint32 sampleSize = optionalField(p, runFlags & 0x200, defaultSize);
                // A sample's own flags win, then the run's first-sample flags for sample 1, then
                // the default.
                const quint32 sampleFlags = optionalField(
                    p, runFlags & 0x400, i == 0 && hasFirstFlags ? firstFlags : defaultFlags);
                // Read only to move `p` on to the next sample.
                optionalField(p, runFlags & 0x800, 0); // composition offset
                // syncRun is still 0 until a sync sample is found, so later ones change nothing.
                // The offset is taken before this sample's duration is added: with samples of 40
                // each and the third as the first sync sample, it is 80.
                if (!run.syncRun && !(sampleFlags & nonSyncSample)) {
                    run.syncRun = runNumber;
                    run.syncSample = i + 1;
                    run.syncOffset = run.duration;
                }
                run.duration += duration;
                position += sampleSize;
            }
            run.samples += count;
            if (count) {
                // Runs may lie in any order in the file, so the range grows both ways. A run
                // without samples is left out, as its offset would stretch the range over bytes
                // that are not this track's.
                run.dataBegin = anyData ? std::min(run.dataBegin, runBegin) : runBegin;
                run.dataEnd = anyData ? std::max(run.dataEnd, position) : position;
                anyData = true;
            }
        }
        // A track fragment without samples hands on its own base.
        previousEnd = anyData ? run.dataEnd : base;
        runs->append(run);
    }
    return true;
}

void setTrackLengths(quint8 *data, std::size_t size, const QHash<quint32, quint64> &lengths)
{
    quint8 *moov = findBox(data, data + size, "moov");
    quint8 *mvhd = childBox(moov, "mvhd");
    const quint32 movieScale = timeScaleOfMvhd(mvhd);
    // Without the movie's time scale the tkhd and movie lengths cannot be expressed, so nothing at
    // all is changed.
    if (!movieScale || !holds(mvhd, 28, 40))
        return;
    quint8 *moovEnd = moov + readBe32(moov);
    bool any = false;
    quint64 longest = 0;
    for (quint8 *trak = moov + 8; (trak = findBox(trak, moovEnd, "trak")); trak += readBe32(trak)) {
        const auto length = lengths.constFind(trackIdOf(trak));
        auto *mdhd = const_cast<quint8 *>(mdhdOf(trak));
        quint8 *tkhd = childBox(trak, "tkhd");
        // Every box the track needs is checked before the first write, so a track gets both its
        // lengths or neither.
        if (length == lengths.cend() || !mdhd || !holds(tkhd, 32, 44))
            continue;
        const quint32 trackScale = readBe32(mdhd + (mdhd[8] == 1 ? 28 : 20));
        writeVersioned(mdhd, 24, 32, *length);
        const quint64 inMovie = rescale(*length, trackScale, movieScale);
        writeVersioned(tkhd, 28, 36, inMovie);
        // Compared in the movie's time scale, the one unit the tracks share; tracks skipped above
        // take no part.
        longest = std::max(longest, inMovie);
        any = true;
    }
    // With no track matched, `longest` is still 0 and would wipe out the movie's length.
    if (!any)
        return;
    writeVersioned(mvhd, 24, 32, longest);
    quint8 *mehd = childBox(childBox(moov, "mvex"), "mehd");
    if (holds(mehd, 16, 20))
        writeVersioned(mehd, 12, 12, longest);
}

QByteArray fragmentIndex(const QList<TrackIndex> &tracks)
{
    QByteArray body;
    for (const TrackIndex &track : tracks) {
        // A tfra states one width per number for all its entries, so the largest number decides: a
        // single traf number of 300 makes that field 2 bytes in each entry of the track.
        int trafBytes = 1;
        int trunBytes = 1;
        int sampleBytes = 1;
        for (const IndexEntry &entry : track.entries) {
            trafBytes = std::max(trafBytes, numberBytes(entry.trafNumber));
            trunBytes = std::max(trunBytes, numberBytes(entry.trunNumber));
            sampleBytes = std::max(sampleBytes, numberBytes(entry.sampleNumber));
        }
        // Version 1, with 64-bit times and offsets, so long movies and files beyond 4 GB fit. The
        // explicit length 4 is needed because the literal contains zero bytes.
        QByteArray tfra = QByteArray("\x01\x00\x00\x00", 4) + be32Bytes(track.trackId)
            + be32Bytes(quint32((trafBytes - 1) << 4 | (trunBytes - 1) << 2 | (sampleBytes - 1)))
            + be32Bytes(quint32(track.entries.size()));
        for (const IndexEntry &entry : track.entries) {
            tfra += be32Bytes(quint32(entry.time >> 32)) + be32Bytes(quint32(entry.time));
            tfra += be32Bytes(quint32(entry.moofOffset >> 32))
                + be32Bytes(quint32(entry.moofOffset));
            appendNumber(tfra, entry.trafNumber, trafBytes);
            appendNumber(tfra, entry.trunNumber, trunBytes);
            appendNumber(tfra, entry.sampleNumber, sampleBytes);
        }
        body += be32Bytes(quint32(8 + tfra.size())) + QByteArray("tfra") + tfra;
    }
    // The 8 is the mfra header, the 16 the mfro box. One track with one entry and small numbers
    // gives a tfra of 8 + 16 + 19 = 43 bytes and a total of 67. mfro repeats the total as the last
    // 4 bytes, from which a reader at the file's end finds where the index starts.
    const quint32 total = quint32(8 + body.size() + 16);
    return be32Bytes(total) + QByteArray("mfra") + body + be32Bytes(16) + QByteArray("mfro")
        + be32Bytes(0) + be32Bytes(total);
}

bool readFragmentIndex(const quint8 *data, std::size_t size, QList<TrackIndex> *tracks)
{
    tracks->clear();
    // 24 bytes are the least possible: the mfra header and the mfro box, without any track.
    if (size < 24 || readBe32(data) != size || memcmp(data + 4, "mfra", 4) != 0)
        return false;
    const quint8 *end = data + size;
    const quint8 *mfro = end - 16;
    if (readBe32(mfro) != 16 || memcmp(mfro + 4, "mfro", 4) != 0 || readBe32(mfro + 12) != size)
        return false;
    // The boxes must fill the space up to mfro exactly. Where findBox would just stop at a box
    // that does not fit, this fails the whole read.
    for (const quint8 *box = data + 8; box < mfro; box += readBe32(box)) {
        if (mfro - box < 8 || readBe32(box) < 8 || readBe32(box) > quint64(mfro - box))
            return false;
        if (memcmp(box + 4, "tfra", 4) != 0)
            continue;
        const quint32 boxSize = readBe32(box);
        if (boxSize < 24)
            return false;
        const bool wide = box[8] == 1;
        TrackIndex track;
        track.trackId = readBe32(box + 12);
        const quint32 lengths = readBe32(box + 16);
        const quint32 count = readBe32(box + 20);
        const int trafBytes = int((lengths >> 4) & 3) + 1;
        const int trunBytes = int((lengths >> 2) & 3) + 1;
        const int sampleBytes = int(lengths & 3) + 1;
        const int entrySize = (wide ? 16 : 8) + trafBytes + trunBytes + sampleBytes;
        // Rejects a count the box cannot hold before the loop reads entries; spare bytes behind
        // the last entry are accepted.
        if (24 + quint64(count) * entrySize > boxSize)
            return false;
        const quint8 *p = box + 24;
        for (quint32 i = 0; i < count; ++i) {
            IndexEntry entry;
            entry.time = wide ? readBe64(p) : readBe32(p);
            // Version 0 stores time and offset in 4 bytes each, so the offset begins at 4 rather
            // than 8.
            entry.moofOffset = wide ? readBe64(p + 8) : readBe32(p + 4);
            p += wide ? 16 : 8;
            entry.trafNumber = readNumber(p, trafBytes);
            entry.trunNumber = readNumber(p + trafBytes, trunBytes);
            entry.sampleNumber = readNumber(p + trafBytes + trunBytes, sampleBytes);
            p += trafBytes + trunBytes + sampleBytes;
            track.entries.append(entry);
        }
        tracks->append(track);
    }
    return true;
}

BoxHead readBoxHead(QFile &file, qint64 at)
{
    BoxHead box;
    if (!file.seek(at))
        return box;
    // 16 bytes cover a 64-bit size as well; close to the end of the file 8 are enough for an
    // ordinary head.
    const QByteArray head = file.read(16);
    if (head.size() < 8)
        return box;
    const auto *p = reinterpret_cast<const uchar *>(head.constData());
    box.read = true;
    box.type = head.mid(4, 4);
    box.size = qFromBigEndian<quint32>(p);
    // With fewer than 16 bytes left the size stays 1, which tells callers that the real size was
    // cut off.
    if (box.size == 1 && head.size() == 16) {
        box.size = qFromBigEndian<quint64>(p + 8);
        box.headerSize = 16;
    }
    return box;
}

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
        // Only an mdat directly behind a moof counts, so any other box in between resets this.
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
        // The box's own head is incomplete, so the cut is made in front of it.
        if (box.size == 1)
            break;
        if (box.size < 8)
            return false; // not laid out as boxes: left as it is
        // Reached only for the last box, which claims more bytes than the file has. Samples cut
        // short are kept; any other box goes.
        if (box.size > quint64(size - at)) {
            if (box.type == "mdat")
                return true;
            break;
        }
        at += qint64(box.size);
    }
    // `at` is the end of the last whole box: a file of 1000 bytes whose boxes end at 996 loses its
    // last 4. A file that already ends there is not touched.
    return at == size || file.resize(at);
}

} // namespace Mp4Boxes
