#pragma once

#include <QString>
#include <Qt>

// The five information values: typed for the next recording, or read from a stored file.
struct EntryValues
{
    QString fileName, doctor, patient, hospital, comment; // comment as plain text
    bool operator==(const EntryValues &other) const
    {
        return fileName == other.fileName && doctor == other.doctor && patient == other.patient
            && hospital == other.hospital && comment == other.comment;
    }
    bool operator!=(const EntryValues &other) const { return !(*this == other); }
};

// What the station is doing, without widgets: the recording, the player stack's page, whose
// values the information fields hold, the camera, full screen. The window reports what happens
// and asks it which actions are open and what its controls show.
class StationState
{
public:
    enum class Recording {
        Stopped,
        Running, // from Record (also while the first picture is awaited) to Stop
        Paused,
        Splitting, // between two parts of a split recording, the recorder stopped
        Finishing, // stopped by the user; the file's end is not on the disk yet
        Ended, // by the recorder itself (an error, a pulled camera) until the user is told why
    };
    // The same numbers as the player stack's pages.
    enum class Page { Waiting = 0, Live = 1, Image = 2, Movie = 3 };
    enum class Fields {
        Entry, // the values for the next recording
        Reviewed, // a stored file's (empty for an image)
        EditingReviewed, // a stored movie's, being edited
    };
    enum class Action {
        RecordStart,
        RecordStop,
        RecordPause, // pause or resume
        RecordButton, // the record button: start, stop, or resume when paused
        Snapshot,
        Live,
        Resolution,
        Rotation,
        SizeLimit,
        RecordDevice,
        VideoQuality,
        StoragePath,
        FullScreenMenu, // F9, the Screen menu: on and off
        FullScreenWindow, // Ctrl+Meta+F: on and off
        LeaveFullScreen, // Escape
        EntryEdit, // typing the next recording's values
        ReviewEdit, // the edit button of a stored movie's values
        Mute,
        Volume,
    };
    static constexpr int actionCount = int(Action::Volume) + 1;

    enum class RecordLook { Idle, Recording, Paused, Finishing };
    // What the controls that are not plain actions show.
    struct View
    {
        bool fieldsEnabled = false;
        bool editButtonShown = false;
        bool refreshButtonShown = false;
        RecordLook recordLook = RecordLook::Idle;
        bool recordButtonChecked = false;
        bool animationRunning = false;
        bool timeShown = false;
    };

    // Events.
    void cameraSetUp(); // a session is up: the live page, the entry values in the fields
    void cameraLost(); // a running recording ends with it; the waiting page
    // A stored file is shown; `fieldsNow` is what the fields hold, set aside when they hold
    // the entry values.
    void review(Page page, const QString &path, const EntryValues &fieldsNow);
    void live(); // back from a stored file: the live (or waiting) page, the entry values
    void editStarted();
    void editEnded();
    void recordingStarted(const EntryValues &values);
    void paused();
    void resumed();
    void splitPaused(); // the recorder stopped between two parts
    void splitResumed(); // the next part is being written
    void stopRequested(); // by the user: finishing until the recorder has stopped
    void recorderStopped();
    // With nothing begun, or the user told why the recorder ended it: stopped at once.
    void recordingEnded();
    void recorderEndedRecording(); // its error or its own stop: ended until the user is told
    void fullScreenEntered(Qt::WindowStates before);
    void fullScreenLeft();
    void setMuted(bool muted);

    // Questions.
    bool allows(Action action) const;
    View view() const;
    Recording recording() const { return recordingPhase; }
    bool recordingActive() const; // running, paused or between parts
    Page page() const { return shownPage; }
    bool reviewing() const { return shownPage == Page::Image || shownPage == Page::Movie; }
    Fields fields() const { return fieldsHold; }
    bool cameraPresent() const { return camera; }
    // The Record Device choice may be applied: on a quiet camera, or with none present (it
    // then falls back as after a pull).
    bool devicesMayChange() const
    {
        return allows(Action::RecordDevice)
            || (!camera && recordingPhase == Recording::Stopped && !reviewing());
    }
    bool fullScreen() const { return full; }
    // The window state to go back to when full screen ends (without the full-screen flag).
    Qt::WindowStates stateBeforeFullScreen() const { return beforeFullScreen; }
    const QString &reviewedPath() const { return shownPath; } // empty unless reviewing
    // The entry values set aside while a stored file is reviewed.
    const EntryValues &setAsideValues() const { return entry; }
    // The values of the running recording: its every part carries them.
    const EntryValues &recordingValues() const { return recorded; }

private:
    void change(Recording from, Recording to); // only from that phase
    Recording recordingPhase = Recording::Stopped;
    Page shownPage = Page::Waiting;
    Fields fieldsHold = Fields::Entry;
    bool camera = false;
    bool full = false;
    bool muted = false;
    Qt::WindowStates beforeFullScreen = Qt::WindowNoState;
    QString shownPath;
    EntryValues entry;
    EntryValues recorded;
};
