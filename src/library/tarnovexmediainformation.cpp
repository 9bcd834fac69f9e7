/*
 * Registers two types by name, so that queued signals can carry them.
 */
#include "tarnovexmediainformation.h"

void registerMediaInformationTypes()
{
    qRegisterMetaType<TarnovexMediaInformation>("TarnovexMediaInformation");
    qRegisterMetaType<TarnovexUpdateFiles>("TarnovexUpdateFiles");
}
