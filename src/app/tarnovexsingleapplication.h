#pragma once

#include <QApplication>
#include <QPointer>

#include <memory>

class QLocalServer;
class QLockFile;

// One running copy per user. The first instance holds a lock file and listens on a local
// socket in the user's runtime folder (reachable by that user only); later instances send
// it a message and end. A lock or socket left behind by a crashed instance is taken over.
class TarnovexSingleApplication : public QApplication
{
    Q_OBJECT
public:
    TarnovexSingleApplication(const QString &key, int &argc, char **argv);
    ~TarnovexSingleApplication() override;

    // True when this process is the one that holds the instance lock.
    bool isPrimary() const { return primary; }

    // Sends the message to the running instance; true when it was received within timeoutMs.
    // The primary instance has nobody to send to and returns false.
    bool sendMessage(const QString &message, int timeoutMs = 5000);

    // With activateOnMessage, every received message brings the window to the front,
    // restored from minimised.
    void setActivationWindow(QWidget *window, bool activateOnMessage = true);
    QWidget *activationWindow() const { return window; }

    // Where the lock file and the socket of a key live for the current user.
    static QString lockFilePath(const QString &key);
    static QString serverName(const QString &key);

public slots:
    void activateWindow();

signals:
    void messageReceived(const QString &message);

private:
    void listen();
    void readConnection();

    QString key;
    bool primary = false;
    bool activateOnMessage = false;
    QPointer<QWidget> window;
    std::unique_ptr<QLockFile> lock;
    QLocalServer *server = nullptr;
};
