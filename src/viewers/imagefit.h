#pragma once

#include <QRect>
#include <QSize>

// Where a picture of imageSize is drawn on a page of pageSize, in page coordinates.
// Smaller than the page in at least one direction: scaled (keeping its aspect ratio) into the
// box max(page, image), so a picture smaller in both directions is enlarged and one larger in
// one direction only keeps its size there and overflows; at least as large in both: shrunk into
// the page. The result is centred on the page (integer centres, as QRect::center gives them).
QRect fitImageRect(const QSize &pageSize, const QSize &imageSize);
