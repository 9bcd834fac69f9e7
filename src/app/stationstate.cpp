/*
 * Keeps the station's state apart from the widgets: the page on show, whose values the fields
 * hold, the phase of a recording, and the camera, mute and full-screen flags. Events from the
 * window change that state; allows() and view() only read it and work out what may be used and how
 * it looks. The window therefore reports an event first and then applies the answers to its
 * controls. Page and recording phase move independently, so a stored file can be reviewed while a
 * recording runs.
 */
#include "stationstate.h"

// The recording phase is left alone, so a set-up in the middle of a recording does not end it;
// setupIdleUIState calls recordingEnded separately.
void StationState::cameraSetUp()
{
    camera = true;
    live();
}

void StationState::cameraLost()
{
    // Cleared before live(), which picks the waiting page from this flag.
    camera = false;
    // The recording ends with the camera; its file is finished apart from the window.
    recordingPhase = Recording::Stopped;
    live();
}

void StationState::review(Page page, const QString &path, const EntryValues &fieldsNow)
{
    if (page != Page::Image && page != Page::Movie)
        return;
    // Typed values are set aside only on the way out of entry. Opening a second file from the
    // first would otherwise overwrite them with the first file's values.
    if (fieldsHold == Fields::Entry)
        entry = fieldsNow;
    fieldsHold = Fields::Reviewed;
    shownPage = page;
    shownPath = path;
}

void StationState::live()
{
    shownPage = camera ? Page::Live : Page::Waiting;
    shownPath.clear();
    // From here the fields count as entry again, so callers check fields() and put the set-aside
    // values back before they get here.
    fieldsHold = Fields::Entry;
}

void StationState::editStarted()
{
    if (shownPage == Page::Movie && fieldsHold == Fields::Reviewed)
        fieldsHold = Fields::EditingReviewed;
}

void StationState::editEnded()
{
    if (fieldsHold == Fields::EditingReviewed)
        fieldsHold = Fields::Reviewed;
}

void StationState::recordingStarted(const EntryValues &values)
{
    recorded = values;
    recordingPhase = Recording::Running;
}

// A step that arrives in any other phase is ignored, so a late or repeated report cannot revive a
// stopped recording.
void StationState::change(Recording from, Recording to)
{
    if (recordingPhase == from)
        recordingPhase = to;
}

void StationState::paused()
{
    change(Recording::Running, Recording::Paused);
}

void StationState::resumed()
{
    change(Recording::Paused, Recording::Running);
}

void StationState::splitPaused()
{
    change(Recording::Running, Recording::Splitting);
}

void StationState::splitResumed()
{
    change(Recording::Splitting, Recording::Running);
}

void StationState::stopRequested()
{
    if (recordingActive())
        recordingPhase = Recording::Finishing;
}

void StationState::recorderStopped()
{
    change(Recording::Finishing, Recording::Stopped);
}

void StationState::recordingEnded()
{
    recordingPhase = Recording::Stopped;
}

// After stopRequested the phase is Finishing and stays so, leaving recorderStopped to complete it.
// Ended is not cleared by recorderStopped, but by recordingEnded.
void StationState::recorderEndedRecording()
{
    if (recordingActive())
        recordingPhase = Recording::Ended;
}

void StationState::fullScreenEntered(Qt::WindowStates before)
{
    // Entering is reported twice, by toggleFullScreenMode and then by changeEvent; only the first
    // report counts. A maximized window thus stays remembered as maximized.
    if (!full)
        beforeFullScreen = before & ~Qt::WindowFullScreen;
    full = true;
}

void StationState::fullScreenLeft()
{
    full = false;
}

void StationState::setMuted(bool on)
{
    muted = on;
}

bool StationState::recordingActive() const
{
    return recordingPhase == Recording::Running || recordingPhase == Recording::Paused
        || recordingPhase == Recording::Splitting;
}

bool StationState::allows(Action action) const
{
    const bool onLive = shownPage == Page::Live;
    // Whatever changes the camera or the recording's set-up waits for a quiet camera.
    const bool quietCamera = camera && recordingPhase == Recording::Stopped && onLive;
    switch (action) {
    case Action::RecordStart:
        return quietCamera;
    case Action::RecordStop:
        return recordingActive();
    // Splitting is left out: that pause belongs to the change of file, not to the user.
    case Action::RecordPause:
        return recordingPhase == Recording::Running || recordingPhase == Recording::Paused;
    case Action::RecordButton:
        return quietCamera || recordingActive();
    case Action::Snapshot:
        return camera && onLive;
    case Action::Live:
        return reviewing();
    case Action::Resolution:
    case Action::Rotation:
    case Action::SizeLimit:
    case Action::RecordDevice:
        return quietCamera;
    case Action::VideoQuality:
        return camera;
    // Unlike quietCamera, this does not ask for the live page.
    case Action::StoragePath:
        // The parts of one recording stay under one root.
        return camera && recordingPhase == Recording::Stopped;
    case Action::FullScreenMenu:
        // Testing full first keeps the way out open when the camera is lost.
        return full || camera;
    case Action::FullScreenWindow:
        return full || (camera && !reviewing());
    case Action::LeaveFullScreen:
        return full;
    case Action::EntryEdit:
        return quietCamera && fieldsHold == Fields::Entry;
    case Action::ReviewEdit:
        return shownPage == Page::Movie && fieldsHold != Fields::Entry;
    case Action::Mute:
        return camera && !reviewing();
    case Action::Volume:
        if (reviewing())
            return false;
        // Muting locks the slider only with a camera: muted without one still gives true.
        return !camera || !muted;
    }
    return false;
}

StationState::View StationState::view() const
{
    View v;
    // During a recording entry fields are locked, yet a reviewed movie's fields can still be
    // edited.
    v.fieldsEnabled = allows(Action::EntryEdit) || fieldsHold == Fields::EditingReviewed;
    v.editButtonShown = allows(Action::ReviewEdit);
    v.refreshButtonShown = fieldsHold == Fields::EditingReviewed;
    switch (recordingPhase) {
    case Recording::Stopped:
        v.recordLook = RecordLook::Idle;
        break;
    case Recording::Running:
    case Recording::Splitting:
        v.recordLook = RecordLook::Recording;
        break;
    case Recording::Paused:
        v.recordLook = RecordLook::Paused;
        break;
    case Recording::Finishing:
    case Recording::Ended:
        v.recordLook = RecordLook::Finishing;
        break;
    }
    v.recordButtonChecked = recordingActive();
    v.animationRunning
        = recordingPhase == Recording::Running || recordingPhase == Recording::Splitting;
    v.timeShown = recordingPhase != Recording::Stopped;
    return v;
}
