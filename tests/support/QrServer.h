#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QImage>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <memory>
#include <vector>

// Plays the lookup host and its neighbours on loopback, inside tests/private_net.sh:
// https on port 443 with the certificate that the test home trusts, and plain http on
// port 80. Each name of the private network has a loopback address of its own, so that the
// server sees which name a connection was made to. GET /qr/code/?username=X answers, on any
// host, by the id:
//   "redirect:URL"  a 302 to URL;
//   "page:NAME"     what setPage() gave NAME;
//   "nocontent"     a 204;
//   "download…"     an attachment, application/octet-stream, named dl.exe;
//   "slow…"         the code, after a few seconds;
//   "big…"          the code, in a large picture;
//   "mislabelled…"  the code's PNG, labelled image/jpeg;
//   "jpeg…"         the code as a JPEG, compressed as the real host's are;
//   "huge…"         the code, in a picture of 5000 x 5000 pixels and over 4 MiB;
//   "vast-coming…"  that PNG's first 256 bytes, and then nothing (the connection stays);
//   "vast…"         a PNG of 16000 x 16000 pixels (a gigabyte once decoded), under 1 MiB;
//   "flood:text"    512 MiB of text/plain, as fast as loopback takes it;
//   "flood:gzip"    text/plain gzipped, 8 GiB unpacked from about 50 MiB;
//   "flood:endless" text/plain, chunked, that never ends;
//   "tall…"         the code, at the top of a picture of 3000 x 5000 pixels;
//   "webp…"         the code, as a WebP picture (webpImage);
//   anything else   a PNG of a QR code that reads "username=X".
// Any other path is a 404. An id that ends in "endless", asked again, gets its answer slowly,
// with no length and bytes without end after it.
class QrServer : public QObject
{
    Q_OBJECT

public:
    struct Request {
        QString host;       // from the Host header, without the port
        quint16 port = 0;   // where it came in: 443 or 80
        QByteArray target;  // the request target, byte for byte as sent
        QByteArray method;
        QByteArray headers; // the header lines, as sent
        QByteArray body;
    };
    // A connection made, whether or not a request followed.
    struct Connection {
        QString host;       // the name whose address it was made to
        quint16 port = 0;
    };

    // Listens on both ports of the address (the private network's addresses unless told)
    // with its certificate.
    explicit QrServer(const QHostAddress &address = QHostAddress(QHostAddress::AnyIPv4));
    // Listens on one port; TLS when the configuration has a certificate.
    QrServer(const QSslConfiguration &tls, quint16 port);
    ~QrServer() override;

    static QSslConfiguration fixtureTls();

    // What "page:NAME" answers: a body, its type and any further header lines.
    void setPage(const QString &name, const QByteArray &body, const QByteArray &type = "text/html; charset=utf-8",
                 const QByteArray &headers = {})
    {
        pages.insert(name, {body, type, headers});
    }
    // Stops answering on both ports (connections are refused), or starts again.
    void setListening(bool on);
    // Keeps each connection open for the next request, as a web server does, instead of
    // closing it after one answer.
    void setKeepAlive(bool on) { keepAlive = on; }

    // Forgets what was asked so far.
    void forget()
    {
        asked.clear();
        served.clear();
        connected.clear();
    }
    // Everything asked so far, oldest first.
    const QList<Request> &requests() const { return asked; }
    QList<Request> requestsTo(const QString &host) const;
    // Every connection made so far, oldest first.
    const QList<Connection> &connections() const { return connected; }
    // The lookups (GET /qr/code/…) asked of the lookup host over https, as links.
    QList<QUrl> lookups() const;
    // Decoded usernames of the lookups answered so far, oldest first.
    const QStringList &usernames() const { return served; }

    static QImage qrImage(const QByteArray &content);
    // How hard "jpeg…" codes are compressed.
    static constexpr int jpegQuality = 60;
    static QByteArray webpImage(const QImage &blackAndWhite);

private:
    struct Listener {
        std::unique_ptr<QTcpServer> server;
        QSslConfiguration tls;
        quint16 port;
        QHostAddress address = QHostAddress(QHostAddress::AnyIPv4);
    };
    void listen(Listener &listener);
    void noteConnection(const QTcpSocket *socket, quint16 port);
    void answer(QTcpSocket *socket, quint16 port);

    struct Page {
        QByteArray body, type, headers;
    };
    std::vector<Listener> listeners;
    QHash<QString, Page> pages;
    QHash<QString, QString> hostByAddress;
    QList<Request> asked;
    QList<Connection> connected;
    QStringList served;
    bool keepAlive = false;
};
