#pragma once

// Qt 6.4's GStreamer back end lists every camera present when it starts twice: once from the
// device monitor's initial list and once from the "device added" message the provider posts
// while starting. Only one of the two entries is ever removed, so a camera pulled out would
// leave a ghost behind. Starting the video providers beforehand, and keeping them running,
// means they are already started when Qt's monitor starts them: no start-up messages, one entry.
//
// Call before anything creates a Qt Multimedia object; later calls do nothing.
void startVideoDeviceProviders();
