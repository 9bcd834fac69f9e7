/*
 * Takes apart and rebuilds the headers of MP4 fragments held in memory, so that a fragment can be
 * read, shifted in time, joined with its sample bytes or cut in two. A header is first mapped by
 * layoutOf() and runOf(), which record offsets and refuse shapes they do not expect; the public
 * functions then read or patch bytes at those offsets. Cutting reads the sample table, builds two
 * headers with partHeader() and passes each through wholeFragment(), which comes last because it
 * fills in the data offset from the final header size. No state is kept between calls.
 */
#include "mp4fragmentedit.h"

#include "mp4boxes.h"

#include <numeric>

namespace Mp4FragmentEdit {

namespace {

using Mp4Boxes::readBe32;
using Mp4Boxes::readBe64;
using Mp4Boxes::writeBe32;
using Mp4Boxes::writeBe64;

// Bits of a trun box's flags. The first two announce single fields ahead of the sample table, the
// other four a 32-bit field in every table entry. Fields that are present follow each other in
// ascending bit order, which the parsing relies on.
constexpr quint32 dataOffsetPresent = 0x1;
constexpr quint32 firstFlagsPresent = 0x4;
constexpr quint32 durationPresent = 0x100;
constexpr quint32 sizePresent = 0x200;
constexpr quint32 flagsPresent = 0x400;
constexpr quint32 timeOffsetPresent = 0x800;

struct Box
{
    int at = 0; // offset in the buffer
    int size = 0;
    QByteArray type;
};

// The boxes in [begin, end) of `bytes`; false when one runs past `end` or is too small.
bool children(const QByteArray &bytes, int begin, int end, QList<Box> *boxes)
{
    const auto *data = reinterpret_cast<const quint8 *>(bytes.constData());
    for (int at = begin; at < end;) {
        if (end - at < 8)
            return false;
        const quint32 size = readBe32(data + at);
        // Comparing with the bytes left keeps the next read inside the range, and the minimum of 8
        // makes the loop advance. The special sizes 0 (to the end) and 1 (a 64-bit size follows)
        // fall under the minimum and are refused.
        if (size < 8 || size > quint32(end - at))
            return false;
        boxes->append({at, int(size), bytes.mid(at + 4, 4)});
        at += int(size);
    }
    return true;
}

// Where the parts of a fragment header lie.
struct Layout
{
    QList<Box> top; // inside moof: mfhd, traf
    Box traf;
    QList<Box> inTraf; // tfhd, tfdt, trun, ...
    Box tfdt;
    Box trun;
};

// Maps the header box by box. `layout` has to be empty on entry, since its lists are appended to.
// The length stored in the moof must equal the buffer's, so a buffer with an mdat behind the
// header is refused.
bool layoutOf(const QByteArray &moof, Layout *layout)
{
    const auto *data = reinterpret_cast<const quint8 *>(moof.constData());
    if (moof.size() < 8 || moof.mid(4, 4) != "moof" || readBe32(data) != quint32(moof.size()))
        return false;
    if (!children(moof, 8, int(moof.size()), &layout->top))
        return false;
    int trafs = 0;
    for (const Box &box : std::as_const(layout->top)) {
        if (box.type == "traf") {
            layout->traf = box;
            ++trafs;
        }
    }
    if (trafs != 1
        || !children(moof, layout->traf.at + 8, layout->traf.at + layout->traf.size,
                     &layout->inTraf))
        return false;
    int truns = 0;
    for (const Box &box : std::as_const(layout->inTraf)) {
        if (box.type == "tfdt")
            layout->tfdt = box;
        if (box.type == "trun") {
            layout->trun = box;
            ++truns;
        }
    }
    // A missing tfdt leaves its size at 0 and fails here too. 16 bytes are the box header, the
    // version and flags, and a 32-bit time, the least that tfdtTime() reads.
    return truns == 1 && layout->tfdt.size >= 16;
}

// Bytes per entry of the sample table, 4 for each per-sample field present. Flags 0x301 give 8:
// duration and size count, while the data offset (0x1) is not part of an entry.
int entrySize(quint32 flags)
{
    return 4
        * (((flags & durationPresent) ? 1 : 0) + ((flags & sizePresent) ? 1 : 0)
           + ((flags & flagsPresent) ? 1 : 0) + ((flags & timeOffsetPresent) ? 1 : 0));
}

struct Run
{
    quint32 flags = 0;
    quint32 count = 0;
    int entriesAt = 0; // offset in the moof of the first sample entry
    quint32 firstFlags = 0;
};

bool runOf(const QByteArray &moof, const Box &trun, Run *run)
{
    const auto *data = reinterpret_cast<const quint8 *>(moof.constData());
    if (trun.size < 16)
        return false;
    // The top byte of this word is the box version; only the low 24 bits are flags.
    run->flags = readBe32(data + trun.at + 8) & 0xffffff;
    run->count = readBe32(data + trun.at + 12);
    int at = trun.at + 16;
    if (run->flags & dataOffsetPresent)
        at += 4;
    if (run->flags & firstFlagsPresent) {
        if (at + 4 > trun.at + trun.size)
            return false;
        run->firstFlags = readBe32(data + at);
        at += 4;
    }
    run->entriesAt = at;
    // The table has to fill the box to its last byte, which bounds the entry reads made later.
    // With flags 0x301 and 3 samples the entries start 20 bytes into the box and take 24, so its
    // size must be 44. The 64-bit sum keeps a huge count from wrapping into a match.
    return qint64(at) + qint64(run->count) * entrySize(run->flags) == trun.at + trun.size;
}

// Version 1 stores the time in 64 bits, version 0 in 32. setTfdtTime() makes the same choice, so a
// time is written back in the width it was read in.
quint64 tfdtTime(const QByteArray &moof, const Box &tfdt)
{
    const auto *data = reinterpret_cast<const quint8 *>(moof.constData());
    return data[tfdt.at + 8] == 1 && tfdt.size >= 20 ? readBe64(data + tfdt.at + 12)
                                                     : readBe32(data + tfdt.at + 12);
}

void setTfdtTime(QByteArray &moof, const Box &tfdt, quint64 time)
{
    auto *data = reinterpret_cast<quint8 *>(moof.data());
    if (data[tfdt.at + 8] == 1 && tfdt.size >= 20)
        writeBe64(data + tfdt.at + 12, time);
    else
        writeBe32(data + tfdt.at + 12, quint32(time));
}

QByteArray be32(quint32 v)
{
    QByteArray bytes(4, '\0');
    writeBe32(reinterpret_cast<quint8 *>(bytes.data()), v);
    return bytes;
}

// The fragment header with only samples [from, to) of its run, its decode time `time`.
QByteArray partHeader(const QByteArray &moof, const Layout &layout, const Run &run, int from,
                      int to, quint64 time)
{
    // The size starts as 0 and is patched once the box is complete, as for the traf and the moof
    // below. Version and flags are copied from the old run, so the fields added next must match
    // those flags one for one.
    QByteArray trun = be32(0) + "trun" + moof.mid(layout.trun.at + 8, 4) + be32(quint32(to - from));
    if (run.flags & dataOffsetPresent)
        trun += be32(0); // set by wholeFragment()
    if (run.flags & firstFlagsPresent)
        trun += be32(run.firstFlags);
    const int entry = entrySize(run.flags);
    // Entries are copied as raw bytes. With 8-byte entries, samples [2, 5) are the 24 bytes from
    // entriesAt + 16.
    trun += moof.mid(run.entriesAt + from * entry, (to - from) * entry);
    writeBe32(reinterpret_cast<quint8 *>(trun.data()), quint32(trun.size()));

    QByteArray traf = be32(0) + "traf";
    // The other boxes are carried over unchanged and in order, so the tfhd defaults go on applying
    // to the part.
    for (const Box &box : layout.inTraf)
        traf += box.type == "trun" ? trun : moof.mid(box.at, box.size);
    writeBe32(reinterpret_cast<quint8 *>(traf.data()), quint32(traf.size()));

    QByteArray header = be32(0) + "moof";
    for (const Box &box : layout.top)
        header += box.type == "traf" ? traf : moof.mid(box.at, box.size);
    writeBe32(reinterpret_cast<quint8 *>(header.data()), quint32(header.size()));
    // The new header is mapped again, because a trun placed ahead of the tfdt would have moved it
    // by shrinking.
    Layout parts;
    if (layoutOf(header, &parts))
        setTfdtTime(header, parts.tfdt, time);
    return header;
}

} // namespace

quint64 Samples::duration() const
{
    return std::accumulate(durations.cbegin(), durations.cend(), quint64(0));
}

// Collects into a local result: `samples` stays untouched on the early failures, but is filled
// even when the last check finds a track id of 0 and returns false.
bool readSamples(const QByteArray &moof, Samples *samples,
                 const QList<Mp4Boxes::TrackDefaults> &tracks)
{
    Layout layout;
    Run run;
    if (!layoutOf(moof, &layout) || !runOf(moof, layout.trun, &run))
        return false;
    const auto *data = reinterpret_cast<const quint8 *>(moof.constData());
    Samples result;
    // What the run leaves out comes from the track fragment's header (tfhd), else from the
    // movie header's defaults for the track (trex).
    bool durationKnown = false, sizeKnown = false, flagsKnown = false;
    quint32 defaultDuration = 0, defaultSize = 0, defaultFlags = 0;
    for (const Box &box : std::as_const(layout.inTraf)) {
        if (box.type != "tfhd" || box.size < 16)
            continue;
        const quint32 flags = readBe32(data + box.at + 8) & 0xffffff;
        result.trackId = readBe32(data + box.at + 12);
        int at = box.at + 16;
        // Optional tfhd fields lie back to back in bit order, so each one present has to move `at`
        // on even when its value is not wanted. With flags 0x0a the description index is skipped
        // at byte 16 and the duration read at byte 20.
        const auto field = [&](quint32 flag, int bytes, quint32 *value, bool *known) {
            if (!(flags & flag))
                return;
            if (value && at + 4 <= box.at + box.size) {
                *value = readBe32(data + at);
                *known = true;
            }
            at += bytes;
        };
        field(0x01, 8, nullptr, nullptr); // base data offset
        field(0x02, 4, nullptr, nullptr); // sample description index
        field(0x08, 4, &defaultDuration, &durationKnown);
        field(0x10, 4, &defaultSize, &sizeKnown);
        field(0x20, 4, &defaultFlags, &flagsKnown);
    }
    // Setting the known marks here means that a second entry for the same track id changes
    // nothing.
    for (const Mp4Boxes::TrackDefaults &track : tracks) {
        if (track.trackId != result.trackId)
            continue;
        if (!durationKnown) {
            defaultDuration = track.sampleDuration;
            durationKnown = true;
        }
        if (!sizeKnown) {
            defaultSize = track.sampleSize;
            sizeKnown = true;
        }
        if (!flagsKnown) {
            defaultFlags = track.sampleFlags;
            flagsKnown = true;
        }
    }
    // Unknown flags are tolerated, as they only make the first sample count as not sync. Without
    // durations or sizes, neither the timing nor the byte ranges could be worked out.
    if ((!(run.flags & durationPresent) && !durationKnown)
        || (!(run.flags & sizePresent) && !sizeKnown))
        return false;
    result.decodeTime = tfdtTime(moof, layout.tfdt);
    const int entry = entrySize(run.flags);
    for (quint32 i = 0; i < run.count; ++i) {
        const quint8 *p = data + run.entriesAt + int(i) * entry;
        int at = 0;
        quint32 duration = defaultDuration;
        quint32 size = defaultSize;
        quint32 flags = defaultFlags;
        bool known = flagsKnown;
        if (run.flags & durationPresent) {
            duration = readBe32(p + at);
            at += 4;
        }
        if (run.flags & sizePresent) {
            size = readBe32(p + at);
            at += 4;
        }
        // `at` need not move on after this field: a time offset behind it is not read, and the
        // next entry is found by its index.
        if (run.flags & flagsPresent) {
            flags = readBe32(p + at);
            known = true;
        }
        // The run's first-sample flags override both the default and the entry, for sample 0 only.
        if (i == 0 && (run.flags & firstFlagsPresent)) {
            flags = run.firstFlags;
            known = true;
        }
        result.durations << duration;
        result.sizes << size;
        // sample_is_non_sync_sample (bit 16 of the sample flags) clear: a sync sample
        if (i == 0)
            result.firstIsSync = known && !(flags & 0x10000);
    }
    *samples = result;
    return result.trackId != 0;
}

// The time is checked before the first write, so a refused header is left as it was. Both fields
// are overwritten without changing a size, which keeps the mapped offsets valid. A time of 5000
// with a shift of 4800 becomes 200.
bool moveBack(QByteArray &moof, quint64 shift, quint32 sequence)
{
    Layout layout;
    if (!layoutOf(moof, &layout))
        return false;
    const quint64 time = tfdtTime(moof, layout.tfdt);
    if (time < shift)
        return false;
    setTfdtTime(moof, layout.tfdt, time - shift);
    for (const Box &box : std::as_const(layout.top)) {
        if (box.type == "mfhd" && box.size >= 16)
            writeBe32(reinterpret_cast<quint8 *>(moof.data()) + box.at + 12, sequence);
    }
    return true;
}

QByteArray wholeFragment(const QByteArray &moof, const QByteArray &payload)
{
    QByteArray header = moof;
    Layout layout;
    Run run;
    // The data offset, when present, is the first field after the sample count, 16 bytes into the
    // trun. A 100-byte header gets 108, the first payload byte counted from the start of the moof.
    // A header that cannot be mapped is passed on unchanged.
    if (layoutOf(header, &layout) && runOf(header, layout.trun, &run)
        && (run.flags & dataOffsetPresent))
        writeBe32(reinterpret_cast<quint8 *>(header.data()) + layout.trun.at + 16,
                  quint32(header.size() + 8));
    return header + be32(quint32(payload.size() + 8)) + "mdat" + payload;
}

bool cutFragment(const QByteArray &moof, const QByteArray &payload, int keep, Cut *cut,
                 const QList<Mp4Boxes::TrackDefaults> &tracks)
{
    Layout layout;
    Run run;
    Samples samples;
    if (!layoutOf(moof, &layout) || !runOf(moof, layout.trun, &run)
        || !readSamples(moof, &samples, tracks) || keep <= 0 || keep >= int(run.count))
        return false;
    // The sizes must add up to the payload exactly, otherwise the byte position of the cut might
    // not fall between two samples.
    const qint64 total = std::accumulate(samples.sizes.cbegin(), samples.sizes.cend(), qint64(0));
    if (total != payload.size())
        return false;
    qint64 firstBytes = 0;
    quint64 firstDuration = 0;
    // With sizes 100, 120 and 90, durations of 10 and `keep` 2, the first part gets 220 bytes and
    // the second starts 20 later than the first.
    for (int i = 0; i < keep; ++i) {
        firstBytes += samples.sizes.at(i);
        firstDuration += samples.durations.at(i);
    }
    Run second = run;
    second.flags &= ~firstFlagsPresent; // its first sample takes the flags of its entry
    cut->first = wholeFragment(partHeader(moof, layout, run, 0, keep, samples.decodeTime),
                               payload.left(int(firstBytes)));
    QByteArray secondHeader
        = partHeader(moof, layout, run, keep, int(run.count), samples.decodeTime + firstDuration);
    if (run.flags & firstFlagsPresent) {
        // Drop the first-sample flags of the second part: rebuild its run without them.
        Layout parts;
        Run partRun;
        if (layoutOf(secondHeader, &parts) && runOf(secondHeader, parts.trun, &partRun)) {
            // The first-sample flags follow the data offset if there is one, so they lie 20 or 16
            // bytes into the trun.
            const int flagsAt = parts.trun.at + 16 + ((run.flags & dataOffsetPresent) ? 4 : 0);
            secondHeader.remove(flagsAt, 4);
            // The boxes patched here start before the removed bytes, so their offsets still hold.
            // The sizes in `parts` date from before the removal and need 4 taken off.
            auto *data = reinterpret_cast<quint8 *>(secondHeader.data());
            writeBe32(data + parts.trun.at + 8,
                      (readBe32(data + parts.trun.at + 8) & 0xff000000) | second.flags);
            writeBe32(data + parts.trun.at, quint32(parts.trun.size - 4));
            writeBe32(data + parts.traf.at, quint32(parts.traf.size - 4));
            writeBe32(data, quint32(secondHeader.size()));
        }
    }
    // Only now is the second header's length final, and the data offset is computed from it.
    cut->second = wholeFragment(secondHeader, payload.mid(int(firstBytes)));
    return true;
}

} // namespace Mp4FragmentEdit
