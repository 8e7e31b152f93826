/*
 * Takes each client from accepted socket to answered request or running relay, all through signals
 * on one event loop. Until a tunnel starts, a connection's state lives in dynamic properties on
 * its own socket: "head" gathers a request that arrives in pieces, "tunnel" hands reading over to
 * the relay, and "open" records that the far side was reached. Requests that get no tunnel are
 * answered once and closed.
 */
#include "ConnectProxy.h"

#include <QTcpSocket>

ConnectProxy::ConnectProxy(quint16 port) : port(port)
{
    connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *client = server.nextPendingConnection()) {
            connect(client, &QTcpSocket::readyRead, this, [this, client] { readHead(client); });
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    });
    if (!server.listen(QHostAddress::LocalHost, port))
        qFatal("proxy cannot listen on %u: %s", port, qPrintable(server.errorString()));
}

void ConnectProxy::readHead(QTcpSocket *client)
{
    // This slot stays connected for the socket's whole life, so without the return it would
    // swallow tunnelled bytes before the relay's slot sees them.
    if (client->property("tunnel").toBool())
        return; // the relay reads it
    QByteArray head = client->property("head").toByteArray() + client->readAll();
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        client->setProperty("head", head);
        return;
    }
    // Bytes past the blank line already belong to the tunnel, so they are kept until upstream
    // connects.
    const QByteArray rest = head.mid(end + 4);
    head.truncate(end);
    client->setProperty("head", QByteArray());
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    QByteArray authorization;
    for (const QByteArray &line : lines) {
        // The name is matched in any case, but the value is cut from the untouched line because
        // base64 is case-sensitive; 20 is the length of the name with its colon.
        if (line.toLower().startsWith("proxy-authorization:"))
            authorization = line.mid(20).trimmed();
    }

    if (requestLine.value(0) == "GET" && requestLine.value(1).endsWith("/proxy.pac")) {
        const QByteArray pac = "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:"
            + QByteArray::number(port) + "\"; }\n";
        client->write("HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nContent-Length: "
                      + QByteArray::number(pac.size()) + "\r\nConnection: close\r\n\r\n" + pac);
        client->disconnectFromHost();
        return;
    }
    if (requestLine.value(0) != "CONNECT") {
        client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    const QByteArray target = requestLine.value(1);
    const bool refused = !required.isEmpty() && authorization != "Basic " + required.toBase64();
    asked << Connect{target, authorization, refused};
    if (refused) {
        client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                      "Proxy-Authenticate: Basic realm=\"company\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        client->disconnectFromHost();
        return;
    }

    // The tunnel: bytes both ways until either side closes.
    client->setProperty("tunnel", true);
    // As a child of the client, upstream is deleted with it.
    auto *upstream = new QTcpSocket(client);
    // Only the port is used: "example.com:443" gives 443, dialled on loopback.
    const quint16 targetPort = target.mid(target.lastIndexOf(':') + 1).toUShort();
    connect(upstream, &QTcpSocket::connected, client, [client, upstream, rest] {
        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        if (!rest.isEmpty())
            upstream->write(rest);
        // Whatever arrived during the connect is still buffered, and must follow rest to keep the
        // byte order.
        if (client->bytesAvailable())
            upstream->write(client->readAll());
    });
    connect(upstream, &QTcpSocket::errorOccurred, client, [client, upstream] {
        // Once the tunnel has opened, a 502 would land inside the client's relayed stream, so
        // later errors only close it.
        if (upstream->state() != QAbstractSocket::ConnectedState && !client->property("open").toBool()) {
            client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        client->disconnectFromHost();
    });
    connect(upstream, &QTcpSocket::connected, client, [client] { client->setProperty("open", true); });
    connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
    connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
        if (upstream->state() == QAbstractSocket::ConnectedState)
            upstream->write(client->readAll());
    });
    connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
    connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
    upstream->connectToHost(QHostAddress::LocalHost, targetPort);
}
