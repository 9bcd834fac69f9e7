/*
 * Blocks its own thread, not the caller's, for a second before signalling.
 */
#include "tarnovexdelaytask.h"

#include <QDebug>

TarnovexDelayTask::TarnovexDelayTask(QObject *parent)
    : QThread(parent)
{
}

void TarnovexDelayTask::run()
{
    qDebug() << "emit start";
    QThread::sleep(1);
    qDebug() << "emit stop";
    emit delay_surgical(0);
}
