#include "thumbnailview.h"

#include <QListView>

void setUpThumbnailView(QListView *view)
{
    view->setObjectName(QStringLiteral("ThumbnailView"));
    view->setStyleSheet(QStringLiteral(
        "QListView#ThumbnailView {border: none; border-width: 0; color: rgb(192, 192, 192);"
        "background-color: rgb(58, 58, 58); }"));
    view->setAttribute(Qt::WA_MacShowFocusRect, false);
    view->setViewMode(QListView::IconMode);
    view->setIconSize(QSize(96, 54));
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setTextElideMode(Qt::ElideMiddle);
    // A root of years of files: lay the items out a batch per pass of the event loop, so that
    // the window stays responsive while thousands of rows arrive.
    view->setLayoutMode(QListView::Batched);
}
