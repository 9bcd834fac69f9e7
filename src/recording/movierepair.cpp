/*
 * Walks the top-level boxes of a fragmented MP4 file to tell whether it was ended properly and, if
 * not, writes the end it lacks. inspect() gathers all that is needed in one pass: the header's
 * place, the whole fragments, the track lengths and the entries for a new index. finishInPlace()
 * and repair() both start from that result, mend the movie header in memory and build a new index.
 * The first writes them into the file itself, the second into a copy that must pass a hash check
 * and another inspection before it replaces the movie. The mended header keeps its size, so the
 * fragments' offsets stay valid.
 */
#include "movierepair.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace MovieRepair {

namespace {

constexpr qint64 largestHeader = 64 << 20; // bytes: a movie or fragment header above is not ours
constexpr qint64 copyBlock = 1 << 20; // bytes
// A finished movie's header gives its longest track's length; more apart than this, in
// seconds, and the header is not the one written at the end.
constexpr double lengthTolerance = 1.0;

// Carries the NotFragmented and Empty results too. `found` keeps what was gathered so far, so its
// other fields may be only partly filled.
Inspection unreadable(Inspection found, Inspection::State state, const QString &problem)
{
    found.state = state;
    found.problem = problem;
    return found;
}

const quint8 *bytes(const QByteArray &data)
{
    return reinterpret_cast<const quint8 *>(data.constData());
}

// The length the header would give once mended, in the movie's time scale.
qint64 mendedLength(QByteArray moov, const QHash<quint32, quint64> &trackLengths)
{
    // `moov` came by value and data() detaches it, so the caller's header keeps its old lengths.
    auto *data = reinterpret_cast<quint8 *>(moov.data());
    Mp4Boxes::setTrackLengths(data, std::size_t(moov.size()), trackLengths);
    return Mp4Boxes::statedMovieLength(data, std::size_t(moov.size()));
}

bool lengthsAgree(const Inspection &found)
{
    // At 1000 units a second the allowed gap is 1000 units: a stated 500 against a found 61000
    // fails, a stated 60400 passes. Without a time scale nothing agrees.
    return found.movieTimeScale
        && qAbs(found.statedLength - found.foundLength)
        <= qint64(lengthTolerance * found.movieTimeScale);
}

// An index at the end of the file whose sync samples all lie within the header's length: the
// muxer's own end, written before the header gets its final length.
bool endsWithMatchingIndex(QFile &file, Inspection &found, const QByteArray &moov)
{
    // A fragment index closes with a 16-byte mfro box whose last four bytes give the size of the
    // whole index, so its start is found from the end of the file without walking the fragments.
    if (found.fileSize < 16 || !file.seek(found.fileSize - 16))
        return false;
    const QByteArray mfro = file.read(16);
    if (mfro.size() != 16 || mfro.mid(4, 4) != "mfro")
        return false;
    const qint64 indexSize = Mp4Boxes::readBe32(bytes(mfro) + 12);
    // The smallest index is its own 8-byte head and the 16 bytes of the mfro.
    if (indexSize < 24 || indexSize > qMin(found.fileSize, largestHeader)
        || !file.seek(found.fileSize - indexSize))
        return false;
    QList<Mp4Boxes::TrackIndex> index;
    const QByteArray mfra = file.read(indexSize);
    if (!Mp4Boxes::readFragmentIndex(bytes(mfra), std::size_t(mfra.size()), &index))
        return false;
    const auto tracks = Mp4Boxes::movieTracks(bytes(moov), std::size_t(moov.size()));
    double lastSync = 0; // seconds
    for (const Mp4Boxes::TrackIndex &track : std::as_const(index)) {
        const auto defaults = std::find_if(tracks.cbegin(), tracks.cend(), [&](const auto &t) {
            return t.trackId == track.trackId;
        });
        if (defaults == tracks.cend() || !defaults->timeScale)
            return false;
        for (const Mp4Boxes::IndexEntry &entry : track.entries)
            lastSync = std::max(lastSync, double(entry.time) / defaults->timeScale);
    }
    // One-sided, since the last fragment runs on past its sync sample. A last sync sample at
    // 900000 in a track of 90000 units a second makes lastSync 10: a stated 9.5 s passes, a stated
    // 0.5 s does not.
    return found.statedSeconds() >= lastSync - lengthTolerance;
}

bool syncToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return FlushFileBuffers(HANDLE(_get_osfhandle(file.handle())));
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// Puts `from` in the place of `to` in one step, and the folder's new entry on the disk.
bool replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()),
                       reinterpret_cast<const wchar_t *>(to.utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return false;
    const int folder = ::open(QFile::encodeName(QFileInfo(to).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY);
    // The rename has already happened, so a folder that cannot be opened or synced does not make
    // this a failure.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
#endif
}

QString writeFailure(const QFile &copy)
{
    // A write cut short without an error: the disk is full.
    return QStringLiteral("the copy cannot be written: ")
        + (copy.error() == QFileDevice::NoError ? QStringLiteral("the disk is full")
                                                : copy.errorString());
}

// On failure the result is empty and the size -1, which no real digest or file length equals.
QByteArray fileHash(const QString &path, qint64 *size)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    *size = -1;
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    *size = file.size();
    return hash.result();
}

} // namespace

double Inspection::statedSeconds() const
{
    return movieTimeScale && statedLength >= 0 ? double(statedLength) / movieTimeScale : 0;
}

double Inspection::foundSeconds() const
{
    return movieTimeScale && foundLength >= 0 ? double(foundLength) / movieTimeScale : 0;
}

// A fragment is a moof directly followed by its mdat and counts only when both are whole:
// pendingMoof and pendingRuns hold the first until the second arrives. A cut-off tail just ends
// the walk, while a wrong layout before it gives Unreadable, which repair() leaves alone.
Inspection inspect(const QString &path, Depth depth)
{
    Inspection found;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(found, Inspection::Unreadable, file.errorString());
    found.fileSize = file.size();

    QList<Mp4Boxes::TrackDefaults> tracks;
    QHash<quint32, quint32> timeScales; // track id -> units a second
    QHash<quint32, quint64> trackEnds; // where the next fragment of a track starts
    QHash<quint32, int> trackOrder; // track id -> its index in found.index
    QByteArray moov;
    qint64 pendingMoof = -1; // a whole fragment header still waiting for its samples
    QList<Mp4Boxes::TrackRun> pendingRuns;
    qint64 at = 0;
    while (found.fileSize - at >= 8) {
        const Mp4Boxes::BoxHead box = Mp4Boxes::readBoxHead(file, at);
        if (!box.read)
            return unreadable(found, Inspection::Unreadable, file.errorString());
        // A size of 0 means that the box reaches to the end of the file.
        const quint64 size = box.size == 0 ? quint64(found.fileSize - at) : box.size;
        // In a file of 1000 bytes, a box at 900 that states 300 has only 100 left and ends the
        // walk. The comparison is unsigned, so a huge size counts as too large instead of turning
        // negative; past this check the size fits a qint64.
        if (box.size == 1 || size > quint64(found.fileSize - at))
            break; // cut off: the tail
        if (size < quint64(box.headerSize))
            return unreadable(found, Inspection::Unreadable,
                              QStringLiteral("not laid out as boxes"));
        const bool last = at + qint64(size) == found.fileSize;

        if (box.type == "moov") {
            if (!moov.isEmpty() || qint64(size) > largestHeader)
                return unreadable(found, Inspection::Unreadable,
                                  QStringLiteral("odd movie header"));
            file.seek(at);
            moov = file.read(qint64(size));
            const auto *data = bytes(moov);
            const std::size_t length = std::size_t(moov.size());
            if (moov.size() != qint64(size))
                return unreadable(found, Inspection::Unreadable, file.errorString());
            // mvex is the box that announces fragments; the search starts after the header's size
            // and type.
            if (!Mp4Boxes::findBox(const_cast<quint8 *>(data) + 8,
                                   const_cast<quint8 *>(data) + length, "mvex"))
                return unreadable(found, Inspection::NotFragmented,
                                  QStringLiteral("not written in fragments"));
            found.moovOffset = at;
            found.moovSize = qint64(size);
            found.movieTimeScale = Mp4Boxes::movieTimeScale(data, length);
            found.statedLength = Mp4Boxes::statedMovieLength(data, length);
            tracks = Mp4Boxes::movieTracks(data, length);
            for (const Mp4Boxes::TrackDefaults &track : std::as_const(tracks))
                timeScales.insert(track.trackId, track.timeScale);
            if (!found.movieTimeScale || tracks.isEmpty())
                return unreadable(found, Inspection::Unreadable, QStringLiteral("no tracks"));
            // A result returned here has its header fields but no fragments, index, track lengths
            // or foundLength, so a repair must not be built from it.
            if (depth == Depth::Quick && endsWithMatchingIndex(file, found, moov)) {
                found.state = Inspection::Finished;
                return found;
            }
        } else if (box.type == "moof") {
            // The movie header has to come first because readFragment() is given its track
            // defaults.
            if (moov.isEmpty() || pendingMoof >= 0 || qint64(size) > largestHeader)
                return unreadable(found, Inspection::Unreadable,
                                  QStringLiteral("fragment header out of place at %1").arg(at));
            file.seek(at);
            const QByteArray moof = file.read(qint64(size));
            if (moof.size() != qint64(size)
                || !Mp4Boxes::readFragment(bytes(moof), std::size_t(moof.size()), quint64(at),
                                           tracks, &pendingRuns))
                return unreadable(found, Inspection::Unreadable,
                                  QStringLiteral("unreadable fragment header at %1").arg(at));
            pendingMoof = at;
        } else if (box.type == "mdat" && pendingMoof >= 0) {
            // The runs' data positions are file offsets, compared here with the box's contents: an
            // mdat at 5000 with an 8-byte head and a size of 1008 covers 5008 to 6008.
            const quint64 begin = quint64(at) + quint64(box.headerSize);
            const quint64 end = quint64(at) + size;
            int trafNumber = 0;
            for (const Mp4Boxes::TrackRun &run : std::as_const(pendingRuns)) {
                ++trafNumber;
                if (run.samples && (run.dataBegin < begin || run.dataEnd > end))
                    return unreadable(found, Inspection::Unreadable,
                                      QStringLiteral("samples outside their box at %1").arg(at));
                // Without a decode time a fragment goes on where its track's last one ended, or at
                // 0 for the first. After one of 3000 units, one of 2000 starts at 3000 and moves
                // trackEnds to 5000.
                const quint64 start
                    = run.hasDecodeTime ? run.decodeTime : trackEnds.value(run.trackId);
                trackEnds[run.trackId] = start + run.duration;
                // The greatest end is kept, so a decode time that steps back does not shorten the
                // track.
                found.trackLengths[run.trackId]
                    = std::max(found.trackLengths.value(run.trackId), start + run.duration);
                // A syncRun of 0 means no sync sample to seek to: the run has counted towards the
                // length and only its index entry is left out.
                if (!run.syncRun)
                    continue;
                if (!trackOrder.contains(run.trackId)) {
                    trackOrder.insert(run.trackId, int(found.index.size()));
                    found.index.append(Mp4Boxes::TrackIndex {run.trackId, {}});
                }
                Mp4Boxes::IndexEntry entry;
                entry.time = start + run.syncOffset;
                entry.moofOffset = quint64(pendingMoof);
                entry.trafNumber = quint32(trafNumber);
                entry.trunNumber = run.syncRun;
                entry.sampleNumber = run.syncSample;
                found.index[trackOrder.value(run.trackId)].entries.append(entry);
            }
            // wholeEnd moves only here, with header and samples both whole. A moof whose mdat is
            // cut off leaves it at the end of the fragment before, which is where repair() cuts.
            ++found.fragments;
            found.wholeEnd = qint64(end);
            pendingMoof = -1;
        } else if (box.type == "mfra") {
            QList<Mp4Boxes::TrackIndex> index;
            file.seek(at);
            const QByteArray mfra = file.read(qMin(qint64(size), largestHeader));
            // The index must close the file. It is parsed only to see that it can be read; a
            // repair builds its own from found.index.
            if (!last || pendingMoof >= 0
                || !Mp4Boxes::readFragmentIndex(bytes(mfra), std::size_t(mfra.size()), &index))
                return unreadable(found, Inspection::Unreadable,
                                  QStringLiteral("fragment index out of place at %1").arg(at));
            found.indexOffset = at;
        } else if (pendingMoof >= 0) {
            return unreadable(
                found, Inspection::Unreadable,
                QStringLiteral("fragment without its samples at %1").arg(pendingMoof));
        } else if (moov.isEmpty() && box.type != "ftyp" && box.type != "free" && box.type != "skip"
                   && box.type != "mdat") {
            return unreadable(found, Inspection::Unreadable, QStringLiteral("not a movie"));
        }
        at += qint64(size);
    }
    // A movie header that was itself cut off ends here too, as the walk stopped before storing it.
    if (moov.isEmpty())
        return unreadable(found, Inspection::Unreadable, QStringLiteral("no movie header"));
    if (!found.fragments)
        return unreadable(found, Inspection::Empty, QStringLiteral("no whole fragment"));

    QHash<quint32, quint64> lengths;
    // A track without a time scale in the header cannot be converted to the movie's, so it is left
    // out.
    for (auto it = found.trackLengths.cbegin(); it != found.trackLengths.cend(); ++it) {
        if (timeScales.value(it.key()))
            lengths.insert(it.key(), it.value());
    }
    found.foundLength = mendedLength(moov, lengths);
    // Anything between the last whole fragment and the index makes the movie Unfinished, even
    // though the index is there.
    const bool wholeToIndex = found.indexOffset >= 0 && found.indexOffset == found.wholeEnd;
    found.state
        = wholeToIndex && lengthsAgree(found) ? Inspection::Finished : Inspection::Unfinished;
    if (found.state == Inspection::Unfinished)
        found.problem = found.indexOffset < 0 ? QStringLiteral("no fragment index")
            : !wholeToIndex                   ? QStringLiteral("a fragment cut off")
                                              : QStringLiteral("header length does not match");
    return found;
}

// Takes only a file that ends exactly with its last whole fragment, because the index is appended
// there and nothing is cut off. A movie already Finished gives true without a write.
bool finishInPlace(const QString &path)
{
    const Inspection found = inspect(path);
    if (found.state == Inspection::Finished)
        return true;
    if (found.state != Inspection::Unfinished || found.indexOffset >= 0
        || found.wholeEnd != found.fileSize)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !file.seek(found.moovOffset))
        return false;
    QByteArray moov = file.read(found.moovSize);
    if (moov.size() != found.moovSize)
        return false;
    Mp4Boxes::setTrackLengths(reinterpret_cast<quint8 *>(moov.data()), std::size_t(moov.size()),
                              found.trackLengths);
    const QByteArray index = Mp4Boxes::fragmentIndex(found.index);
    // Stopped after the index is written, the file still has its old length; if that is too short,
    // inspect() reports Unfinished and repair() can mend it.
    if (!file.seek(found.wholeEnd) || file.write(index) != index.size()
        || !file.seek(found.moovOffset) || file.write(moov) != moov.size() || !syncToDisk(file))
        return false;
    file.close();
    return inspect(path, Depth::Quick).state == Inspection::Finished;
}

// /videos/a.mp4 gives /videos/.a.mp4.repair: in the same folder, so that a plain rename can
// replace the movie, and without the .mp4 ending that quietMovies() looks for.
QString copyPathFor(const QString &path)
{
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".repair");
}

Outcome repair(const QString &path, const Options &options)
{
    Outcome outcome;
    outcome.path = path;
    const QFileInfo before(path);
    const Inspection found = inspect(path);
    outcome.secondsBefore = found.statedSeconds();
    if (found.state != Inspection::Unfinished) {
        outcome.reason = found.problem;
        return outcome;
    }
    outcome.secondsAfter = found.foundSeconds();
    // With 1000000 bytes, wholeEnd at 950000 and no index, 50000 are cut; with an index at 950000,
    // none.
    outcome.bytesCut
        = (found.indexOffset >= 0 ? found.indexOffset : found.fileSize) - found.wholeEnd;

    const QString copyPath = copyPathFor(path);
    QFile copy(copyPath);
    // Failures from here on go through this. The copy is closed first because Windows does not
    // delete a file held open like this; the movie is still untouched, as replacing it is the last
    // step.
    auto fail = [&](const QString &reason) {
        if (copy.isOpen())
            copy.close();
        QFile::remove(copyPath);
        outcome.result = Outcome::Failed;
        outcome.reason = reason;
        return outcome;
    };
    QFile original(path);
    if (!original.open(QIODevice::ReadOnly) || !original.seek(found.moovOffset))
        return fail(original.errorString());
    QByteArray moov = original.read(found.moovSize);
    if (moov.size() != found.moovSize)
        return fail(QStringLiteral("the movie header cannot be read"));
    Mp4Boxes::setTrackLengths(reinterpret_cast<quint8 *>(moov.data()), std::size_t(moov.size()),
                              found.trackLengths);
    const QByteArray index = Mp4Boxes::fragmentIndex(found.index);

    // A copy left by a repair that was cut short is replaced.
    QFile::remove(copyPath);
    // Unbuffered: a write that does not fit (a full disk) says so at once.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return fail(QStringLiteral("no copy can be written beside it: ") + copy.errorString());
    // Hashes the bytes as they are meant to be, so the copy is later compared with these and not
    // with a second read of the movie.
    QCryptographicHash written(QCryptographicHash::Md5);
    if (!original.seek(0))
        return fail(original.errorString());
    for (qint64 at = 0; at < found.wholeEnd;) {
        // Asked once per block; a stop counts as Failed, not as LeftAlone.
        if (options.cancelled && options.cancelled())
            return fail(QStringLiteral("stopped"));
        QByteArray block = original.read(qMin(copyBlock, found.wholeEnd - at));
        // Nothing read before wholeEnd is an error or a movie grown shorter; going on would loop
        // without advancing.
        if (block.isEmpty())
            return fail(original.errorString());
        // The mended movie header in place of the old one.
        const qint64 from = qMax(at, found.moovOffset);
        const qint64 to = qMin(at + block.size(), found.moovOffset + found.moovSize);
        // The header may straddle blocks. With 2000 bytes of it at 1048000, the first block,
        // ending at 1048576, takes 576 of them and the second the other 1424.
        if (from < to)
            block.replace(from - at, to - from, moov.mid(from - found.moovOffset, to - from));
        written.addData(block);
        if (copy.write(block) != block.size())
            return fail(writeFailure(copy));
        at += block.size();
    }
    written.addData(index);
    // The copy has to be on the disk before it takes the movie's place, or a power cut could leave
    // the movie's name on data never stored.
    if (copy.write(index) != index.size() || !syncToDisk(copy))
        return fail(writeFailure(copy));
    copy.setPermissions(original.permissions());
    // The library dates a movie by its file: the repair keeps the recording's time.
    copy.setFileTime(before.lastModified(), QFileDevice::FileModificationTime);
    copy.close();
    // Windows does not replace a file that is still held open like this.
    original.close();
    if (options.afterCopy)
        options.afterCopy(copyPath);

    qint64 copySize = 0;
    if (fileHash(copyPath, &copySize) != written.result()
        || copySize != found.wholeEnd + index.size())
        return fail(QStringLiteral("the copy does not read back as written"));
    const Inspection repaired = inspect(copyPath);
    // Finished alone is not enough: a copy that lost a fragment could also read as whole, so it
    // must match what was found in the movie.
    if (repaired.state != Inspection::Finished || repaired.fragments != found.fragments
        || repaired.trackLengths != found.trackLengths || repaired.wholeEnd != found.wholeEnd)
        return fail(
            QStringLiteral("the copy does not read as a whole movie: %1").arg(repaired.problem));
    // Nobody may have written to the movie meanwhile.
    const QFileInfo now(path);
    if (now.size() != before.size() || now.lastModified() != before.lastModified())
        return fail(QStringLiteral("the movie changed while it was repaired"));
    if (!replaceFile(copyPath, path))
        return fail(QStringLiteral("the repaired copy cannot take the movie's place"));
    outcome.result = Outcome::Repaired;
    outcome.reason = found.problem;
    return outcome;
}

} // namespace MovieRepair
