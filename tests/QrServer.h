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
// port 80. GET /qr/code/?username=X answers, on any host, by the id:
//   "redirect:URL"  a 302 to URL;
//   "page:NAME"     the HTML page that setPage() gave NAME;
//   "nocontent"     a 204;
//   "download…"     an attachment, application/octet-stream, named dl.exe;
//   "slow…"         the code, after a few seconds;
//   "big…"          the code, in a large picture;
//   anything else   a PNG of a QR code that reads "username=X".
// Any other path is a 404.
class QrServer : public QObject
{
    Q_OBJECT

public:
    struct Request {
        QString host;       // from the Host header, without the port
        quint16 port = 0;   // where it came in: 443 or 80
        QByteArray target;  // the request target, byte for byte as sent
        QByteArray method;
        QByteArray body;
    };

    // Listens on both ports of the address (127.0.0.1 unless told) with the private network's
    // certificate.
    explicit QrServer(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    // Listens on one port; TLS when the configuration has a certificate.
    QrServer(const QSslConfiguration &tls, quint16 port);
    ~QrServer() override;

    static QSslConfiguration fixtureTls();

    void setPage(const QString &name, const QByteArray &html) { pages.insert(name, html); }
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
    }
    // Everything asked so far, oldest first.
    const QList<Request> &requests() const { return asked; }
    QList<Request> requestsTo(const QString &host) const;
    // The lookups (GET /qr/code/…) asked of the lookup host over https, as links.
    QList<QUrl> lookups() const;
    // Decoded usernames of the lookups answered so far, oldest first.
    const QStringList &usernames() const { return served; }

    static QImage qrImage(const QByteArray &content);

private:
    struct Listener {
        std::unique_ptr<QTcpServer> server;
        QSslConfiguration tls;
        quint16 port;
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    };
    void listen(Listener &listener);
    void answer(QTcpSocket *socket, quint16 port);

    std::vector<Listener> listeners;
    QHash<QString, QByteArray> pages;
    QList<Request> asked;
    QStringList served;
    bool keepAlive = false;
};
