#include "QrServer.h"

#include "identity.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <qrencode.h>

#include <functional>
#include <memory>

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

// A picture of 16000 x 16000 pixels: about a gigabyte once the engine decodes it, a few KiB on
// the wire.
static const QByteArray &vastPng()
{
    static const QByteArray png = [] {
        QImage image(16000, 16000, QImage::Format_Mono);
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        image.fill(0);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    return png;
}

// A gzip stream of x's, built by hand: one fixed-Huffman deflate block of matches of 258 bytes
// at distance 1, each 13 bits. After the gzip header and the block's first 3 bytes (its header,
// an x and one match), every 13 bytes (8 matches) are the same and unpack to 2064 bytes.
// Returns those two parts. (Zeros would be taken for a download, not text.)
static std::pair<QByteArray, QByteArray> gzipOfText()
{
    QByteArray bits;
    quint32 pending = 0;
    int count = 0;
    const auto put = [&](quint32 value, int width, bool huffman) {
        for (int i = 0; i < width; ++i) {
            const quint32 bit = huffman ? (value >> (width - 1 - i)) & 1 : (value >> i) & 1;
            pending |= bit << count;
            if (++count == 8) {
                bits += char(pending);
                pending = 0;
                count = 0;
            }
        }
    };
    const auto match = [&] {
        put(0xC5, 8, true); // length 258 (symbol 285)
        put(0, 5, true);    // distance 1
    };
    put(0, 1, false);   // not the last block
    put(1, 2, false);   // fixed Huffman codes
    put(0x30 + 'x', 8, true); // the literal x
    match();
    const QByteArray head = QByteArray::fromHex("1f8b0800000000000003") + bits;
    bits.clear();
    for (int i = 0; i < 8; ++i)
        match();
    return {head, bits};
}

// Writes the pieces that next() gives, each once the socket has sent most of the last, so that
// the fixture holds a few MiB whatever it sends; ends the connection after an empty one.
static void stream(QTcpSocket *socket, std::function<QByteArray()> next)
{
    const auto feed = std::make_shared<std::function<void()>>();
    *feed = [socket, next = std::move(next)] {
        const auto *secure = qobject_cast<QSslSocket *>(socket);
        while (socket->bytesToWrite() + (secure ? secure->encryptedBytesToWrite() : 0) < 4 * 1024 * 1024) {
            const QByteArray piece = next();
            if (piece.isEmpty()) {
                socket->disconnectFromHost();
                return;
            }
            socket->write(piece);
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [feed] { (*feed)(); });
    if (auto *secure = qobject_cast<QSslSocket *>(socket))
        QObject::connect(secure, &QSslSocket::encryptedBytesWritten, socket, [feed] { (*feed)(); });
    (*feed)();
}

// The flood that "flood:KIND" answers: its header lines, and its body a piece at a time.
static bool flood(QTcpSocket *socket, const QString &kind)
{
    constexpr qint64 piece = 1024 * 1024;
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n";
    std::function<QByteArray()> next;
    if (kind == QLatin1String("text")) {
        constexpr qint64 total = 512 * piece;
        head += "Content-Length: " + QByteArray::number(total) + "\r\n";
        next = [sent = qint64(0)]() mutable {
            if (sent == total)
                return QByteArray();
            sent += piece;
            return QByteArray(piece, 'x');
        };
    } else if (kind == QLatin1String("gzip")) {
        static const std::pair<QByteArray, QByteArray> bomb = gzipOfText();
        constexpr qint64 units = 8LL * 1024 * 1024 * 1024 / 2064, perPiece = piece / 13;
        head += "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(bomb.first.size() + units * bomb.second.size())
            + "\r\n";
        next = [left = units, started = false]() mutable {
            const qint64 now = qMin(left, qint64(perPiece));
            left -= now;
            return (std::exchange(started, true) ? QByteArray() : bomb.first) + bomb.second.repeated(now);
        };
    } else if (kind == QLatin1String("endless")) {
        head += "Transfer-Encoding: chunked\r\n";
        next = [] { return QByteArray::number(piece, 16) + "\r\n" + QByteArray(piece, 'x') + "\r\n"; };
    } else {
        return false;
    }
    socket->write(head + "\r\n");
    stream(socket, std::move(next));
    return true;
}

// A lossless WebP of a picture in black and white: green alone carries each pixel, one bit
// (red and blue are green's, alpha is opaque), all its other codes hold a single symbol.
QByteArray QrServer::webpImage(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_Grayscale8);
    QByteArray bits;
    quint64 pending = 0;
    int count = 0;
    const auto put = [&](quint32 value, int width) {
        pending |= quint64(value) << count;
        for (count += width; count >= 8; count -= 8, pending >>= 8)
            bits += char(pending & 0xff);
    };
    put(0x2f, 8);
    put(image.width() - 1, 14);
    put(image.height() - 1, 14);
    put(0, 1); // no alpha
    put(0, 3); // version
    put(1, 1); // a transform: subtract green
    put(2, 2);
    put(0, 1); // no more transforms
    put(0, 1); // no colour cache
    put(0, 1); // one set of codes for the whole picture
    // Green: 0 and 255, a bit each.
    put(1, 1);
    put(1, 1);
    put(0, 1);
    put(0, 1);
    put(255, 8);
    // Red, blue, alpha and distance: a single symbol, no bits.
    for (const int symbol : {0, 0, 255, 0}) {
        put(1, 1);
        put(0, 1);
        put(1, 1);
        put(symbol, 8);
    }
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            put(image.constScanLine(y)[x] >= 128, 1);
    if (count > 0)
        put(0, 8 - count);
    const quint32 size = quint32(bits.size());
    if (size % 2)
        bits += '\0';
    const auto le32 = [](quint32 value) {
        const char bytes[] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
        return QByteArray(bytes, 4);
    };
    return "RIFF" + le32(quint32(bits.size()) + 12) + "WEBPVP8L" + le32(size) + bits;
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
    } else if (username.startsWith(QLatin1String("flood:")) && flood(socket, username.mid(6))) {
        return;
    } else if (username.startsWith(QLatin1String("vast-coming"))) {
        // Its first bytes, which tell its size, and then nothing more.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                      + QByteArray::number(vastPng().size()) + "\r\n\r\n" + vastPng().left(256));
        return;
    } else if (username.startsWith(QLatin1String("vast"))) {
        type = "image/png";
        body = vastPng();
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
        if (username.startsWith(QLatin1String("tall"))) {
            QImage tall(3000, 5000, QImage::Format_Grayscale8);
            tall.fill(255);
            QPainter(&tall).drawImage(QRect(0, 0, 3000, 3000), image);
            image = tall;
        }
        if (huge || username.startsWith(QLatin1String("big"))) {
            QRandomGenerator random(42);
            QByteArray padding(huge ? 8 * 1024 * 1024 : 256 * 1024, Qt::Uninitialized);
            for (char &c : padding)
                c = char('a' + random.bounded(26));
            image.setText(QStringLiteral("padding"), QString::fromLatin1(padding));
        }
        if (username.startsWith(QLatin1String("webp"))) {
            type = "image/webp";
            body = webpImage(image);
        } else {
            // "mislabelled…" accounts get their PNG as a JPEG, as a careless or hostile server may.
            const bool jpeg = username.startsWith(QLatin1String("jpeg"));
            type = jpeg || username.startsWith(QLatin1String("mislabelled")) ? "image/jpeg" : "image/png";
            QBuffer file(&body);
            file.open(QIODevice::WriteOnly);
            image.save(&file, jpeg ? "JPEG" : "PNG", jpeg ? jpegQuality : -1);
        }
    }
    // Asked again for an "…endless" account, as a save asks, the picture comes without its
    // length and never ends, as a hostile server sends it: 64 KiB every 10 ms, once the last
    // has gone out, until the client hangs up.
    const bool endless = username.endsWith(QLatin1String("endless")) && served.count(username) > 1;
    const bool close = endless || !keepAlive;
    const QByteArray header = "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\n" + extra
        + (endless ? QByteArray() : "Content-Length: " + QByteArray::number(body.size()) + "\r\n")
        + "Connection: " + (close ? "close" : "keep-alive") + "\r\n\r\n";
    const QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(username.startsWith(QLatin1String("slow")) ? 4000 : 0, this, [guarded, header, body, close, endless] {
        if (!guarded)
            return;
        if (!endless) {
            guarded->write(header + body);
            if (close)
                guarded->disconnectFromHost();
            return;
        }
        guarded->write(header);
        QTcpSocket *socket = guarded;
        auto *more = new QTimer(socket);
        connect(more, &QTimer::timeout, socket, [socket, rest = body]() mutable {
            const auto *secure = qobject_cast<QSslSocket *>(socket);
            if (socket->bytesToWrite() + (secure ? secure->encryptedBytesToWrite() : 0) >= 64 * 1024)
                return;
            constexpr qsizetype piece = 64 * 1024;
            socket->write(rest.isEmpty() ? QByteArray(piece, 'x') : rest.left(piece));
            rest.remove(0, std::min(piece, rest.size()));
        });
        more->start(10);
    });
}
