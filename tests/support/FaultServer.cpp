#include "FaultServer.h"

#include <QSslSocket>

FaultServer::FaultServer(Fault fault, const QSslConfiguration &tls)
{
    QSslConfiguration serverTls = tls;
    serverTls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setSslConfiguration(serverTls);
    connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this, fault] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, fault] {
                QByteArray head = socket->property("head").toByteArray() + socket->readAll();
                socket->setProperty("head", head);
                if (!head.contains("\r\n\r\n"))
                    return;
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
                if (answer.isEmpty())
                    return; // Stall
                socket->write(answer + "Connection: close\r\n\r\n" + (fault == Answer ? "answered" : ""));
                socket->disconnectFromHost();
            });
        }
    });
    if (!server.listen(QHostAddress::LocalHost, 443))
        qFatal("fault server cannot listen: %s", qPrintable(server.errorString()));
}
