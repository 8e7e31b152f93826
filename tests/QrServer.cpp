/*
 * Answers lookups on the loopback address, over HTTP or HTTPS, with a PNG of a QR code that
 * carries the username asked for. redirectFor turns a lookup's URL into one that reaches this
 * server. From there, answer gathers the socket's bytes until the headers are complete, has
 * qrImage draw the code, and sends one response before closing the connection. A username asked
 * for under the code path is noted in served even when it is too long for a code.
 */
#include "QrServer.h"

#include <QBuffer>
#include <QPointer>
#include <QSslServer>
#include <QTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrlQuery>

#include <qrencode.h>

#include <memory>

QrServer::QrServer(const QSslConfiguration &tls, quint16 port, QObject *parent) : QObject(parent)
{
    // The certificate alone decides between plain HTTP and TLS; redirectFor later tells which by
    // the server's type.
    if (tls.localCertificate().isNull()) {
        server = std::make_unique<QTcpServer>();
    } else {
        auto *secure = new QSslServer;
        // As a web server: no client certificate is asked for. (Qt's server default asks for
        // one; the engine then drops the connection, picks none and connects again.)
        QSslConfiguration serverTls = tls;
        serverTls.setPeerVerifyMode(QSslSocket::VerifyNone);
        secure->setSslConfiguration(serverTls);
        server.reset(secure);
    }
    connect(server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    if (!server->listen(QHostAddress::LocalHost, port))
        qFatal("fixture server cannot listen: %s", qPrintable(server->errorString()));
}

QUrl QrServer::redirectFor(const QUrl &lookupUrl) const
{
    QUrl url = lookupUrl;
    url.setScheme(qobject_cast<QSslServer *>(server.get()) ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    return url;
}

QImage QrServer::qrImage(const QByteArray &content)
{
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(content.size()), reinterpret_cast<const unsigned char *>(content.constData()),
                          0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return {}; // more than a QR code holds
    constexpr int scale = 6, quiet = 4;
    // The quiet zone is counted in modules, on both sides: a code 21 modules wide gives (21 + 8) *
    // 6 = 174 pixels.
    const int side = (code->width + 2 * quiet) * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    // The lowest bit of a module's byte says whether it is dark. Rows are reached through scanLine
    // because QImage pads them to four bytes: 174 pixels take 176.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                for (int dy = 0; dy < scale; ++dy)
                    std::fill_n(image.scanLine((y + quiet) * scale + dy) + (x + quiet) * scale, scale, 0);
    return image;
}

void QrServer::answer(QTcpSocket *socket)
{
    // A request may arrive in several pieces, so what has come so far stays on the socket until
    // the blank line that ends the headers.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;

    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const QUrl target(QString::fromLatin1(requestLine.value(1)));
    QByteArray status = "200 OK", type = "image/png", body;
    const QString username = QUrlQuery(target).queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded);
    if (target.path() != QLatin1String("/qr/code/")) {
        status = "404 Not Found";
        type = "text/plain";
        body = "not found";
    } else if (QImage image = qrImage("username=" + username.toUtf8()); image.isNull()) {
        served << username;
        status = "414 URI Too Long";
        type = "text/plain";
        body = "too long for a QR code";
    } else {
        served << username;
        // "big…" accounts get a large picture, for saves that run out of room.
        if (username.startsWith(QLatin1String("big"))) {
            // The fixed seed gives the same padding each time. Random letters carry about 4.7 bits
            // each, so even compressed they keep some 150 KiB.
            QRandomGenerator random(42);
            QByteArray padding(256 * 1024, Qt::Uninitialized);
            for (char &c : padding)
                c = char('a' + random.bounded(26));
            image.setText(QStringLiteral("padding"), QString::fromLatin1(padding));
        }
        QBuffer png(&body);
        png.open(QIODevice::WriteOnly);
        image.save(&png, "PNG");
    }
    const QByteArray response = "HTTP/1.1 " + status + "\r\nContent-Type: " + type
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    // The client may hang up during the delay, and the socket then deletes itself; the guard turns
    // null and nothing is written.
    const QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(username.startsWith(QLatin1String("slow")) ? 4000 : 0, this, [guarded, response] {
        if (guarded) {
            guarded->write(response);
            // Closes only after the bytes still waiting have been written.
            guarded->disconnectFromHost();
        }
    });
}
