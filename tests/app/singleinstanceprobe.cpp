// One role of the single-instance tests, run as its own process:
//   singleinstanceprobe KEY serve   stay up until a message arrives, print it
//   singleinstanceprobe KEY send    send "Wake up!", exit 0 when it was received, 3 if not
//   singleinstanceprobe KEY crash   take the instance and die without cleaning up
#include "tarnovexsingleapplication.h"

#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 64;
    const QString key = QString::fromLocal8Bit(argv[1]);
    const QByteArray mode = argv[2];
    TarnovexSingleApplication app(key, argc, argv);
    std::printf("%s\n", app.isPrimary() ? "primary" : "secondary");
    std::fflush(stdout);

    if (mode == "send")
        // Generous: the other instance may be slow to answer on a busy machine.
        return app.sendMessage(QStringLiteral("Wake up!"), 20000) ? 0 : 3;
    if (mode == "crash")
        std::abort();
    if (!app.isPrimary())
        return 4;
    QObject::connect(&app, &TarnovexSingleApplication::messageReceived, &app,
                     [](const QString &message) {
                         std::printf("got:%s\n", qPrintable(message));
                         std::fflush(stdout);
                         QCoreApplication::quit();
                     });
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(2); });
    return app.exec();
}
