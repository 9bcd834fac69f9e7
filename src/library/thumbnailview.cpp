#include "thumbnailview.h"

#include <QFontMetrics>
#include <QListView>
#include <QStyledItemDelegate>

namespace {
// Draws items as the style does, at one size for all.
class FixedSizeDelegate : public QStyledItemDelegate
{
public:
    FixedSizeDelegate(const QSize &size, QObject *parent)
        : QStyledItemDelegate(parent)
        , size(size)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return size;
    }

private:
    QSize size;
};
} // namespace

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
    // Every item the same size in a cell of its own, whatever its thumbnail: one that arrives
    // after the layout (of another shape than the row had without it) moves nothing, and a
    // click lands on the item it is shown on, never on a neighbour a picture grew over.
    const QFontMetrics metrics(view->font());
    // Wide enough for a recording's name with its date and time ("name_yyMMdd_hhmmss.mp4").
    const QSize item(qMax(view->iconSize().width() + 24,
                          metrics.horizontalAdvance(QStringLiteral("knee_250314_093015.mp4")) + 8),
                     view->iconSize().height() + metrics.height() + 8);
    view->setItemDelegate(new FixedSizeDelegate(item, view));
    view->setGridSize(item + QSize(4, 8));
    // A root of years of files: lay the items out a batch per pass of the event loop, so that
    // the window stays responsive while thousands of rows arrive.
    view->setLayoutMode(QListView::Batched);
}
