#pragma once

#include <QFileInfo>
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QString>

#include <utility>

// One listed file of the library, as the gatherer describes it and the thumbnail items keep it.
struct TarnovexMediaInformation
{
    QString displayType; // QFileIconProvider::type of the file
    QIcon icon; // QFileIconProvider::icon of the file
    QFileInfo fileInfo;
};

Q_DECLARE_METATYPE(TarnovexMediaInformation)

// One batch of entries of one folder: (file name, file information).
using TarnovexUpdateFiles = QList<std::pair<QString, QFileInfo>>;

// Registers "TarnovexMediaInformation" and "TarnovexUpdateFiles" with the meta-type system;
// safe to call more than once, must run before a gatherer thread starts.
void registerMediaInformationTypes();
