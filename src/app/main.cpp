#include "mainwindow.h"
#include "storagefolders.h"
#include "tarnovexsingleapplication.h"
#include "windowplacement.h"

#include <QDebug>
#include <QPixmap>
#include <QScreen>
#include <QSplashScreen>

#include <memory>

// Fixed for every copy of the program: the key of the single-instance channel.
static const QString instanceKey = QStringLiteral("5C3E9A7B-41D2-4F8E-B6A1-2D7C9E0F3B84");

int main(int argc, char **argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Brenholt"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("brenholt.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnovex"));

    auto app = std::make_unique<TarnovexSingleApplication>(instanceKey, argc, argv);
    if (app->sendMessage(QStringLiteral("Wake up!"), 5000))
        return 0;

    // The default root of a first start is stored before the window reads its settings, so
    // that the first session already lists what it stores and shows the root's free space.
    if (!prepareStorageFolders()) {
        app.reset();
        return 0;
    }

    auto window = std::make_unique<MainWindow>();
    auto splash = std::make_unique<QSplashScreen>(QPixmap(QStringLiteral(":/res/brand.png")));

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = window->geometry();
    const QPoint position = centredWindowPosition(screen.size(), frame.size());
    qDebug() << "screen geometry" << screen;
    qDebug() << "window geometry" << frame;
    window->move(position);
    splash->move(splashPositionFor(position));

    splash->show();
    QCoreApplication::processEvents();

    app->setActivationWindow(window.get(), true);
    window->show();
    splash->finish(window.get());
    // finish() handles events while it waits for the window; a window closed meanwhile has
    // already asked to quit, which only a running event loop would honour.
    const int result = window->isVisible() ? app->exec() : 0;
    splash.reset();
    window.reset();
    app.reset();
    return result;
}
