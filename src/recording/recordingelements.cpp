/*
 * Holds the process-wide settings of the recording's elements and registers the two elements with
 * GStreamer. The encoder's settings are copied under `settingsMutex` and the numbers are atomics,
 * so setters and getters may run on different threads. An encoder reads its settings while it is
 * constructed, and a picture input its backlog, so a change reaches only those made later.
 */
#include "recordingelements.h"

#include "recordingencoder.h"
#include "recordingmuxer.h"

#include <QDebug>
#include <QMutex>

#include <algorithm>
#include <atomic>

#ifndef Q_OS_WIN
#include <gst/gst.h>
#endif

namespace RecordingElements {

namespace {

QMutex settingsMutex;
EncoderSettings currentSettings;
bool ownElementsEnabled = true;

bool ownElementsEnabledNow()
{
    QMutexLocker lock(&settingsMutex);
    return ownElementsEnabled;
}

#ifndef Q_OS_WIN
constexpr int rankAboveStock = GST_RANK_PRIMARY + 64;
#endif

} // namespace

bool registerElements()
{
#ifdef Q_OS_WIN
    return false;
#else
    // The first call decides for the whole process, a false result included:
    // setOwnElementsEnabled() changes nothing after it.
    static const bool registered = [] {
        if (!ownElementsEnabledNow())
            return false;
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        const GType encoder = encoderType();
        const GType muxer = muxerType();
        bool ok = true;
        // A missing encoder does not keep the muxer from being registered, nor the other way
        // round; the result is false in both cases.
        if (!encoder || !gst_element_register(nullptr, encoderName(), rankAboveStock, encoder)) {
            qWarning() << "Recording: no x264enc; movies are encoded with Qt's default";
            ok = false;
        }
        if (!muxer || !gst_element_register(nullptr, muxerName(), rankAboveStock, muxer)) {
            qWarning() << "Recording: no mp4mux; movies are written with Qt's default muxer";
            ok = false;
        }
        return ok;
    }();
    return registered;
#endif
}

void setOwnElementsEnabled(bool enabled)
{
    QMutexLocker lock(&settingsMutex);
    ownElementsEnabled = enabled;
}

void setEncoderSettings(const EncoderSettings &settings)
{
    QMutexLocker lock(&settingsMutex);
    currentSettings = settings;
}

EncoderSettings encoderSettings()
{
    QMutexLocker lock(&settingsMutex);
    return currentSettings;
}

namespace {
std::atomic<unsigned> fragmentMs {fragmentDurationMs};
}

unsigned fragmentDuration()
{
    return fragmentMs.load();
}

void setFragmentDuration(unsigned ms)
{
    fragmentMs.store(ms);
}

namespace {
// The check below covers these defaults alone (350 + 100 = 450 ms); values set at run time do not
// pass through it.
std::atomic<int> aimBoundMs {PictureBacklog().aimMs};
std::atomic<int> unmuxedBoundMs {PictureBacklog().unmuxedMs};
std::atomic<bool> binQueueOfOne {PictureBacklog().binQueueOfOne};
// With the fragment the muxer is making, what a crash loses: at most half a second, less a
// frame of each track.
static_assert(PictureBacklog().unmuxedMs + fragmentDurationMs <= 450, "crash loss");
} // namespace

PictureBacklog pictureBacklog()
{
    // Three separate loads: a setPictureBacklog() running meanwhile can give a mix of old and new
    // values.
    return {aimBoundMs.load(), unmuxedBoundMs.load(), binQueueOfOne.load()};
}

void setPictureBacklog(const PictureBacklog &backlog)
{
    // A negative bound becomes 0, which means unbounded.
    aimBoundMs.store(std::max(0, backlog.aimMs));
    unmuxedBoundMs.store(std::max(0, backlog.unmuxedMs));
    binQueueOfOne.store(backlog.binQueueOfOne);
}

const char *encoderName()
{
    return "tarnovexh264enc";
}

const char *muxerName()
{
    return "tarnovexmp4mux";
}

} // namespace RecordingElements
