/*
 * Listens with TLS on loopback port 443 and fails each connection in the one way chosen at
 * construction. Most faults start in answer(), once a request's blank line has come;
 * ResetInHandshake strikes earlier, from the handshake signal. Bytes received so far are kept in a
 * property of the socket, so connections do not mix.
 */
#include "FaultServer.h"

#include <QSslSocket>
#include <QTimer>

#include <sys/socket.h>

// A reset, not a close: the peer's next read fails with ECONNRESET.
static void reset(QAbstractSocket *socket)
{
    // Lingering on with a time of zero makes the close drop unsent data and send a reset, so it
    // must be set before abort().
    const linger now{1, 0};
    setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    socket->abort();
}

FaultServer::FaultServer(Fault fault, const QSslConfiguration &tls)
{
    QSslConfiguration serverTls = tls;
    serverTls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setSslConfiguration(serverTls);
    if (fault == ResetInHandshake)
        connect(&server, &QSslServer::startedEncryptionHandshake, this, [](QSslSocket *socket) {
            // Put off to the next event loop turn, so the server is done emitting the signal
            // before its socket is aborted.
            QTimer::singleShot(0, socket, [socket] { reset(socket); });
        });
    connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this, fault] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this,
                    [this, socket, fault] { answer(static_cast<QSslSocket *>(socket), fault); });
        }
    });
    if (!server.listen(QHostAddress::LocalHost, 443))
        qFatal("fault server cannot listen: %s", qPrintable(server.errorString()));
}

void FaultServer::answer(QSslSocket *socket, Fault fault)
{
    // A head may come in pieces: "GET /qr/co" alone is stored, and the next call sees it joined to
    // the rest.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    socket->setProperty("head", head);
    if (!head.contains("\r\n\r\n"))
        return;
    // Lets a further request on the same connection start from nothing.
    socket->setProperty("head", QByteArray());
    ++(head.startsWith("GET /qr/code/") ? count : others);
    QByteArray answer;
    if (fault == Empty)
        answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n";
    else if (fault == SignIn)
        answer = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"qr\"\r\n"
                 "Content-Length: 0\r\n";
    else if (fault == Answer)
        answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 8\r\n";
    else if (fault == HugeHead)
        answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\nX-Padding: "
            + QByteArray(300 * 1024, 'a') + "\r\n";
    if (fault == Close) {
        socket->disconnectFromHost();
    } else if (fault == ResetMidAnswer) {
        // Promises 262144 bytes but sends 8 + 102392 = 102400, so the picture is cut short.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 262144\r\n\r\n"
                      + QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100 * 1024 - 8, 'P'));
        // A reset discards what is unsent, so both the plain and the encrypted buffer must drain
        // first.
        connect(socket, &QSslSocket::encryptedBytesWritten, socket, [socket] {
            if (!socket->bytesToWrite() && !socket->encryptedBytesToWrite())
                reset(socket);
        });
    } else if (fault == Trickle) {
        // At 16385 bytes every 50 ms, this length would take about 51 minutes to fill.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 1000000000\r\n\r\n");
        auto *more = new QTimer(socket);
        connect(more, &QTimer::timeout, socket, [socket] { socket->write(QByteArray(16 * 1024, 'x').append('\n')); });
        more->start(50);
    } else if (!answer.isEmpty()) {
        // Adds the blank line that the heads above leave out; "answered" is the 8 bytes that
        // Answer announces.
        socket->write(answer + "Connection: close\r\n\r\n" + (fault == Answer ? "answered" : ""));
        socket->disconnectFromHost();
    } // Stall, ResetInHandshake: nothing
}
