#pragma once

#include <QString>

// The five values a movie's information file holds, group "Tarnovex".
struct SidecarValues
{
    QString fileName; // "Filename": the base name typed, without time stamp and suffix
    QString doctor; // "Doctor"
    QString patient; // "Patient"
    QString hospital; // "Hospital"
    QString comment; // "Comment": plain text, may hold line breaks
};

// The information file of a media file: ".mp4"/".mov" (exact case) replaced by ".ini",
// anything else gets ".ini" appended. Touches no file.
QString sidecarPathFor(const QString &mediaPath);

// Writes all five keys in INI format beside the media file. False when the file could not be
// written (folder missing or read-only, disk full); then *error, when given, holds the cause.
bool writeSidecar(const QString &mediaPath, const SidecarValues &values,
                  QString *error = nullptr);

// Reads the five keys; a missing file, group or key reads as an empty string.
SidecarValues readSidecar(const QString &mediaPath);

// Removes the information file. True when it is gone afterwards (also when there was none).
bool removeSidecar(const QString &mediaPath);
