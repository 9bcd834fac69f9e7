/*
 * Decides by a lock file which process for a key is the primary, and carries text from the others
 * to it over a local socket. The constructor tries the lock, and only its holder starts listening.
 * Another process calls sendMessage, which connects, writes one QDataStream string and waits for
 * the ack byte; the primary's readConnection sends that byte and then emits messageReceived. The
 * two sides meet because both derive the paths from the same key and folder.
 */
#include "tarnovexsingleapplication.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

namespace {

// The user's own runtime folder (XDG_RUNTIME_DIR on Linux, owned by the user with mode 0700).
QString runtimeFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

QString keyStem(const QString &key)
{
    // Keys are fixed GUID strings; hashing keeps arbitrary keys file-name safe as well.
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1);
    // 16 hex digits are the first 8 bytes of the hash; they keep the name short, as Unix limits
    // the length of a socket path.
    return QStringLiteral("tarnovex-") + QString::fromLatin1(hash.toHex().left(16));
}

constexpr char ack = '\x06';

} // namespace

TarnovexSingleApplication::TarnovexSingleApplication(const QString &key, int &argc, char **argv)
    : QApplication(argc, argv)
    , key(key)
{
    lock = std::make_unique<QLockFile>(lockFilePath(key));
    // A lock whose owner process is gone counts as stale at once; age alone never does.
    lock->setStaleLockTime(0);
    primary = lock->tryLock(0);
    if (primary)
        listen();
}

TarnovexSingleApplication::~TarnovexSingleApplication()
{
    // Close before unlocking: closing removes the socket file, which after an unlock could already
    // be the next primary's.
    if (server)
        server->close();
    if (lock && primary)
        lock->unlock();
}

QString TarnovexSingleApplication::lockFilePath(const QString &key)
{
    return runtimeFolder() + QLatin1Char('/') + keyStem(key) + QStringLiteral(".lock");
}

QString TarnovexSingleApplication::serverName(const QString &key)
{
    return runtimeFolder() + QLatin1Char('/') + keyStem(key) + QStringLiteral(".socket");
}

void TarnovexSingleApplication::listen()
{
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = serverName(key);
    // We hold the lock, so a socket file still there belongs to a crashed instance.
    QLocalServer::removeServer(name);
    // On failure this process stays primary without receiving anything, and sendMessage in later
    // instances returns false.
    if (!server->listen(name)) {
        qWarning() << "single instance: cannot listen on" << name << server->errorString();
        return;
    }
    connect(server, &QLocalServer::newConnection, this, &TarnovexSingleApplication::readConnection);
}

void TarnovexSingleApplication::readConnection()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            QDataStream in(socket);
            // A message may arrive in pieces. A failed commit rewinds the stream, so the next
            // readyRead reads again from the length field.
            in.startTransaction();
            QString message;
            in >> message;
            if (!in.commitTransaction())
                return; // wait for the rest
            // Acknowledge before emitting, so that a slow slot or a dialog it opens does not use
            // up the sender's timeout.
            socket->write(&ack, 1);
            socket->flush();
            emit messageReceived(message);
            if (activateOnMessage)
                activateWindow();
        });
    }
}

bool TarnovexSingleApplication::sendMessage(const QString &message, int timeoutMs)
{
    if (primary)
        return false;
    // One deadline covers connecting, writing and the wait for the ack.
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The lock holder may still be starting up: keep trying until it listens.
    while (true) {
        socket.connectToServer(serverName(key));
        if (socket.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return false;
        // Connecting to a socket that does not exist fails at once; without the pause this loop
        // would spin.
        QThread::msleep(50);
        if (deadline.hasExpired())
            return false;
    }
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out << message;
    socket.write(block);
    if (!socket.waitForBytesWritten(int(qMax<qint64>(0, deadline.remainingTime()))))
        return false;
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return socket.read(1) == QByteArray(1, ack);
}

void TarnovexSingleApplication::setActivationWindow(QWidget *window, bool activateOnMessage)
{
    this->window = window;
    this->activateOnMessage = activateOnMessage;
}

void TarnovexSingleApplication::activateWindow()
{
    if (!window)
        return;
    // Only the minimised flag is cleared, so a maximised window comes back maximised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
