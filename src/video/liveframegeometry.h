#pragma once

#include <QImage>
#include <QRect>

// The centred 16:9 box of a W x H live view (int arithmetic, truncating).
QRect liveFrameRect(int width, int height);

// Where a picture of that size is shown in the 16:9 box of a W x H live view: as large as fits
// with its own aspect ratio, centred (a 4:3 picture pillarboxed); the whole box for a picture
// within a pixel of it, and for an empty size.
QRect livePictureRect(int width, int height, QSize picture);

// The live picture turned by a rotation mode: 0 none, 1 rotated 180 degrees,
// 2 rows reversed (upside down), 3 rotated then rows reversed (a left-right mirror image).
QImage orientedImage(const QImage &image, int rotationMode);
