#include "QrServer.h"

#include "identity.h"

#include <QBuffer>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <qrencode.h>

QSslConfiguration QrServer::fixtureTls()
{
    QFile cert(qEnvironmentVariable("FIXTURE_CERT")), key(qEnvironmentVariable("FIXTURE_KEY"));
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        qFatal("no fixture certificate: run the tests through tests/private_net.sh");
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(cert.readAll()));
    tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    return tls;
}

// The names of the private network, by the address that its hosts file gives each.
static QHash<QString, QString> fixtureHosts()
{
    const QStringList names = qEnvironmentVariable("FIXTURE_HOSTS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QHash<QString, QString> hosts;
    QFile file(QStringLiteral("/etc/hosts"));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() == 2 && names.contains(QString::fromLatin1(fields[1])))
                hosts.insert(QString::fromLatin1(fields[0]), QString::fromLatin1(fields[1]));
        }
    }
    return hosts;
}

QrServer::QrServer(const QHostAddress &address) : hostByAddress(fixtureHosts())
{
    listeners.push_back({nullptr, fixtureTls(), 443, address});
    listeners.push_back({nullptr, {}, 80, address});
    setListening(true);
}

QrServer::QrServer(const QSslConfiguration &tls, quint16 port) : hostByAddress(fixtureHosts())
{
    listeners.push_back({nullptr, tls, port});
    setListening(true);
}

QrServer::~QrServer() = default;

void QrServer::setListening(bool on)
{
    for (Listener &listener : listeners) {
        if (on && !listener.server)
            listen(listener);
        else if (!on)
            listener.server.reset();
    }
}

// An answer goes out as soon as it is written, as a web server sends it. Under Nagle's rule a
// small answer that follows unacknowledged bytes (TLS's session tickets, or an earlier answer on
// a kept connection) waits for the client's delayed acknowledgement, some 40 ms; closing the
// connection after each answer used to push it out at once.
static void sendAtOnce(QTcpSocket *socket)
{
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void QrServer::listen(Listener &listener)
{
    if (listener.tls.localCertificate().isNull()) {
        listener.server = std::make_unique<QTcpServer>();
    } else {
        auto *secure = new QSslServer;
        // As a web server: no client certificate is asked for. (Qt's server default asks for
        // one; the engine then drops the connection, picks none and connects again.)
        QSslConfiguration serverTls = listener.tls;
        serverTls.setPeerVerifyMode(QSslSocket::VerifyNone);
        secure->setSslConfiguration(serverTls);
        // Seen as it comes, before the handshake that tells the name once more.
        connect(secure, &QSslServer::startedEncryptionHandshake, this, [this, port = listener.port](QSslSocket *socket) {
            sendAtOnce(socket);
            noteConnection(socket, port);
        });
        listener.server.reset(secure);
    }
    QTcpServer *server = listener.server.get();
    const quint16 port = listener.port;
    const QHostAddress address = listener.address;
    connect(server, &QTcpServer::pendingConnectionAvailable, this, [this, server, port] {
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            if (!qobject_cast<QSslServer *>(server)) {
                sendAtOnce(socket);
                noteConnection(socket, port);
            }
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, port] { answer(socket, port); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    if (!server->listen(address, port))
        qFatal("fixture server cannot listen on %u: %s", port, qPrintable(server->errorString()));
}

void QrServer::noteConnection(const QTcpSocket *socket, quint16 port)
{
    connected << Connection{hostByAddress.value(socket->localAddress().toString()), port};
}

QList<QrServer::Request> QrServer::requestsTo(const QString &host) const
{
    QList<Request> to;
    for (const Request &request : asked)
        if (request.host == host)
            to << request;
    return to;
}

QList<QUrl> QrServer::lookups() const
{
    const QString lookupHost = QStringView(core::LookupHost).toString();
    QList<QUrl> links;
    for (const Request &request : asked)
        if (request.host == lookupHost && request.port == 443 && request.target.startsWith("/qr/code/"))
            links << QUrl::fromEncoded("https://" + lookupHost.toLatin1() + request.target);
    return links;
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
    const int side = (code->width + 2 * quiet) * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                for (int dy = 0; dy < scale; ++dy)
                    std::fill_n(image.scanLine((y + quiet) * scale + dy) + (x + quiet) * scale, scale, 0);
    return image;
}

void QrServer::answer(QTcpSocket *socket, quint16 port)
{
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    const qsizetype headerEnd = request.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QByteArray head = request.left(headerEnd);
    qsizetype length = 0;
    QByteArray host;
    for (const QByteArray &line : head.split('\n')) {
        const QByteArray field = line.trimmed();
        if (field.toLower().startsWith("content-length:"))
            length = field.mid(15).trimmed().toLongLong();
        else if (field.toLower().startsWith("host:"))
            host = field.mid(5).trimmed();
    }
    if (request.size() < headerEnd + 4 + length)
        return; // the body is still coming
    socket->setProperty("request", QByteArray());

    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    Request asking{QString::fromLatin1(host.left(host.lastIndexOf(':') > 0 ? host.lastIndexOf(':') : host.size())),
                   port, requestLine.value(1), requestLine.value(0), head.mid(head.indexOf("\r\n") + 2),
                   request.mid(headerEnd + 4, length)};
    asked << asking;

    const QUrl target(QString::fromLatin1(asking.target));
    QByteArray status = "200 OK", type = "text/plain", body, extra;
    const QString username = QUrlQuery(target).queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded);
    if (target.path() != QLatin1String("/qr/code/")) {
        status = "404 Not Found";
        body = "not found";
    } else if (served << username; username.startsWith(QLatin1String("redirect:"))) {
        status = "302 Found";
        extra = "Location: " + username.mid(9).toUtf8() + "\r\n";
    } else if (username.startsWith(QLatin1String("page:"))) {
        const Page page = pages.value(username.mid(5));
        type = page.type;
        body = page.body;
        extra = page.headers;
    } else if (username == QLatin1String("nocontent")) {
        status = "204 No Content";
    } else if (username.startsWith(QLatin1String("download"))) {
        type = "application/octet-stream";
        extra = "Content-Disposition: attachment; filename=\"dl.exe\"\r\n";
        body = QByteArray(64 * 1024, 'M');
    } else if (QImage image = qrImage("username=" + username.toUtf8()); image.isNull()) {
        status = "414 URI Too Long";
        body = "too long for a QR code";
    } else {
        // "big…" accounts get a large picture, for saves that run out of room; "huge…"
        // ones a picture too large for the program to take in, in pixels and in bytes.
        const bool huge = username.startsWith(QLatin1String("huge"));
        if (huge)
            image = image.scaled(5000, 5000);
        if (huge || username.startsWith(QLatin1String("big"))) {
            QRandomGenerator random(42);
            QByteArray padding(huge ? 8 * 1024 * 1024 : 256 * 1024, Qt::Uninitialized);
            for (char &c : padding)
                c = char('a' + random.bounded(26));
            image.setText(QStringLiteral("padding"), QString::fromLatin1(padding));
        }
        // "mislabelled…" accounts get their PNG as a JPEG, as a careless or hostile server may.
        type = username.startsWith(QLatin1String("mislabelled")) ? "image/jpeg" : "image/png";
        QBuffer png(&body);
        png.open(QIODevice::WriteOnly);
        image.save(&png, "PNG");
    }
    const QByteArray response = "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\n" + extra
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: "
        + (keepAlive ? "keep-alive" : "close") + "\r\n\r\n" + body;
    const QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(username.startsWith(QLatin1String("slow")) ? 4000 : 0, this, [this, guarded, response] {
        if (guarded) {
            guarded->write(response);
            if (!keepAlive)
                guarded->disconnectFromHost();
        }
    });
}
