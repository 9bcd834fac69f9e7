#pragma once

#include <QHash>
#include <QIcon>
#include <QString>

#include <list>

// The thumbnails held in memory, by file name, at most `capacity` of them: the ones the view
// asked for last stay, the oldest go first. The desktop's cache on disk holds the rest.
class ThumbnailMemoryCache
{
public:
    explicit ThumbnailMemoryCache(int capacity = 400);

    void setCapacity(int capacity); // at least 1; the oldest go at once when it shrinks
    int capacity() const { return limit; }
    int size() const { return int(entries.size()); }
    bool isFull() const { return size() >= limit; }

    // The icon of name, made the newest; null when it is not held.
    QIcon take(const QString &name);
    // Whether name is held, without making it the newest.
    bool contains(const QString &name) const { return index.contains(name); }
    // Holds icon as the newest, dropping the oldest beyond the capacity.
    void insert(const QString &name, const QIcon &icon);
    // Holds icon as the oldest, the first to go: one nobody has asked for yet (a row near the
    // view), so that it never pushes out the rows on screen.
    void insertOldest(const QString &name, const QIcon &icon);
    void remove(const QString &name);
    void clear();

private:
    using Entry = std::pair<QString, QIcon>;
    void trim();

    int limit;
    std::list<Entry> entries; // newest first
    QHash<QString, std::list<Entry>::iterator> index;
};
