#pragma once

class QListView;

// The look and behaviour of the file preview panel's thumbnail view "ThumbnailView".
void setUpThumbnailView(QListView *view);
