#pragma once

#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <memory>

// Stands in for the lookup host on loopback: GET /qr/code/?username=X answers
// with a PNG of a QR code that reads "username=X". Ids that begin with "slow" are
// answered after a few seconds, ids that begin with "big" with a large picture.
// Speaks TLS when given a configuration with a certificate.
class QrServer : public QObject
{
    Q_OBJECT

public:
    explicit QrServer(const QSslConfiguration &tls = {}, quint16 port = 0, QObject *parent = nullptr);

    quint16 port() const { return server->serverPort(); }
    // Where a request for the lookup host's URL is sent instead.
    QUrl redirectFor(const QUrl &lookupUrl) const;
    // Decoded usernames of the requests answered so far, oldest first.
    const QStringList &usernames() const { return served; }

    static QImage qrImage(const QByteArray &content);

private:
    void answer(QTcpSocket *socket);

    std::unique_ptr<QTcpServer> server;
    QStringList served;
};
