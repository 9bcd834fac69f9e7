/*
 * Sets a widget up so that Qt erases nothing behind it, while its palette still answers black for
 * the window role.
 */
#include "blackpage.h"

#include <QPalette>
#include <QWidget>

void prepareBlackPage(QWidget *page)
{
    page->setAutoFillBackground(false);
    page->setAttribute(Qt::WA_NoSystemBackground);
    QPalette black = page->palette();
    black.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::black));
    page->setPalette(black);
    page->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
}
