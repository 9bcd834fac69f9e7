/*
 * Holds a bounded number of icons in a list ordered by age, with a hash from each name to its
 * place in the list, so that finding, moving and removing need no search. Both must hold the same
 * names after every change.
 */
#include "thumbnailmemorycache.h"

#include <iterator>

ThumbnailMemoryCache::ThumbnailMemoryCache(int capacity)
    : limit(qMax(1, capacity))
{
}

void ThumbnailMemoryCache::setCapacity(int capacity)
{
    limit = qMax(1, capacity);
    trim();
}

QIcon ThumbnailMemoryCache::take(const QString &name)
{
    const auto found = index.constFind(name);
    if (found == index.cend())
        return QIcon();
    // Splicing moves the node itself, so the iterator kept in the hash stays valid.
    entries.splice(entries.begin(), entries, found.value());
    return entries.front().second;
}

void ThumbnailMemoryCache::insert(const QString &name, const QIcon &icon)
{
    remove(name);
    entries.emplace_front(name, icon);
    index.insert(name, entries.begin());
    trim();
}

void ThumbnailMemoryCache::insertOldest(const QString &name, const QIcon &icon)
{
    remove(name);
    entries.emplace_back(name, icon);
    index.insert(name, std::prev(entries.end()));
    // When the cache is already full, the icon just added is the last one and goes again here.
    trim();
}

void ThumbnailMemoryCache::remove(const QString &name)
{
    const auto found = index.constFind(name);
    if (found == index.cend())
        return;
    entries.erase(found.value());
    index.erase(found);
}

void ThumbnailMemoryCache::clear()
{
    entries.clear();
    index.clear();
}

void ThumbnailMemoryCache::trim()
{
    while (int(entries.size()) > limit) {
        index.remove(entries.back().first);
        entries.pop_back();
    }
}
