/*
 * Gives a storage root its long form and shows folders in the platform's explorer, each with a
 * Windows variant and a general one chosen at compile time.
 */
#include "libraryplatform.h"

#include <QDir>

#ifdef Q_OS_WIN
#include <QProcess>
#include <qt_windows.h>

#include <string>
#else
#include <QDesktopServices>
#include <QUrl>
#endif

QString longPathForm(const QString &path)
{
    if (path.isEmpty() || path == QLatin1String(".") || path == QLatin1String(".."))
        return path;
#ifdef Q_OS_WIN
    // A bare drive only has its letter raised, "c:" to "C:", and skips the file system lookup.
    if (path.size() == 2 && path.at(1) == QLatin1Char(':'))
        return path.toUpper();
    const QString absolute = QDir(path).absolutePath();
    if (absolute.startsWith(QLatin1String("//")) || absolute.startsWith(QLatin1String("\\\\")))
        return QDir::fromNativeSeparators(absolute);
    if (absolute.startsWith(QLatin1Char('/')))
        return QString();
    const std::wstring input
        = (QStringLiteral("\\\\?\\") + QDir::toNativeSeparators(absolute)).toStdWString();
    std::wstring buffer(260, L'\0');
    DWORD length = GetLongPathNameW(input.c_str(), buffer.data(), DWORD(buffer.size()));
    // A result above the buffer size is the size needed, terminator included, so the call is
    // repeated once.
    if (length > buffer.size()) {
        buffer.resize(length);
        length = GetLongPathNameW(input.c_str(), buffer.data(), DWORD(buffer.size()));
    }
    if (length > 4 && length <= buffer.size()) {
        QString result = QString::fromWCharArray(buffer.data() + 4, int(length) - 4);
        result[0] = result.at(0).toUpper();
        return QDir::fromNativeSeparators(result);
    }
    return QDir::fromNativeSeparators(path);
#else
    return QDir::cleanPath(QDir(path).absolutePath());
#endif
}

void openFolderInFileExplorer(const QString &folder)
{
#ifdef Q_OS_WIN
    QProcess::startDetached(QStringLiteral("explorer.exe"),
                            {QStringLiteral("/e,"), QDir::toNativeSeparators(folder)});
#else
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
#endif
}
