#pragma once

#include "mp4boxes.h"

#include <QByteArray>
#include <QHash>
#include <QList>

// Editing the fragments of a fragmented MP4 movie as the muxer writes them: one fragment is a
// header (moof, with one track fragment: tfhd, tfdt, trun) and a sample box (mdat). Used to
// continue a recording in a new file without a gap: the new file gets the movie header again
// and the fragments from a key frame on, moved to start at zero; a sound fragment that spans
// the switch is cut in two at a sample.
namespace Mp4FragmentEdit {

// One track fragment's samples, read from its header.
struct Samples
{
    quint32 trackId = 0;
    quint64 decodeTime = 0; // tfdt, track time scale
    QList<quint32> durations; // per sample, track time scale
    QList<quint32> sizes; // per sample, bytes
    bool firstIsSync = false; // the fragment starts with a key frame (or a sound sample)
    quint64 duration() const;
};

// Reads a fragment header the muxer wrote: exactly one track fragment with a decode time and
// one run. What the run leaves out (each sample's duration, size, flags) comes from the track
// fragment's header, else from `tracks` (the movie header's defaults). False for anything else.
bool readSamples(const QByteArray &moof, Samples *samples,
                 const QList<Mp4Boxes::TrackDefaults> &tracks = {});

// Moves the fragment header's decode time back by `shift` (track time scale), in place; the
// sequence number becomes `sequence`. False when it has no decode time or starts before
// `shift`.
bool moveBack(QByteArray &moof, quint64 shift, quint32 sequence);

// A fragment (its header and its samples' bytes, `payload`) cut after its first `keep` samples
// into two whole fragments, each a header followed by its sample box. False when the header
// cannot be read (see readSamples), `keep` is not inside it, or `payload` does not hold its
// samples.
struct Cut
{
    QByteArray first; // moof + mdat
    QByteArray second; // moof + mdat
};
bool cutFragment(const QByteArray &moof, const QByteArray &payload, int keep, Cut *cut,
                 const QList<Mp4Boxes::TrackDefaults> &tracks = {});

// A whole fragment (header and sample box) from a header and its samples' bytes; the header's
// data offset points past the sample box's header.
QByteArray wholeFragment(const QByteArray &moof, const QByteArray &payload);

} // namespace Mp4FragmentEdit
