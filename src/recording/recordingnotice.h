#pragma once

class QString;
class QWidget;

// A notice about the recording in the window: shown without taking the focus, so the record
// and stop keys keep working, and closed by its OK button. `name` is its object name.
void showRecordingNotice(QWidget *window, const QString &name, const QString &text);
