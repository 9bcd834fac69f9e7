#pragma once

class QWidget;

// A player page that paints every pixel itself: no background fill, a black palette and
// room to grow in both directions.
void prepareBlackPage(QWidget *page);
