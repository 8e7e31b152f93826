#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>

// An https proxy on loopback, inside tests/private_net.sh: it tunnels each CONNECT to the
// same port of 127.0.0.1, where the fixtures listen, and asks for a password (407) when it
// has one. GET /proxy.pac answers a PAC file that sends everything to it.
class ConnectProxy : public QObject
{
    Q_OBJECT

public:
    explicit ConnectProxy(quint16 port);

    // "user:password" that a CONNECT must carry; none by default.
    void requireCredentials(const QByteArray &userAndPassword) { required = userAndPassword; }

    struct Connect {
        QByteArray target;        // host:port
        QByteArray authorization; // the Proxy-Authorization header, empty when none
        bool refused = false;     // answered 407
    };
    // Every CONNECT so far, oldest first, answered or not.
    const QList<Connect> &connects() const { return asked; }
    void forget() { asked.clear(); }

private:
    void readHead(QTcpSocket *client);

    QTcpServer server;
    quint16 port;
    QByteArray required;
    QList<Connect> asked;
};
