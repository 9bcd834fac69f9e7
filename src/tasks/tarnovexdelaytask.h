#pragma once

#include <QThread>

// A one-second pause in a thread of its own; emits delay_surgical(0) when it is over.
class TarnovexDelayTask : public QThread
{
    Q_OBJECT
public:
    explicit TarnovexDelayTask(QObject *parent = nullptr);

signals:
    void delay_surgical(int);

protected:
    void run() override;
};
