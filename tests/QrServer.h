#pragma once

#include <QList>
#include <QString>
#include <QTcpServer>
#include <QUrl>

// Stands in for the lookup host on loopback: GET /qr/code/?username=X answers
// with a PNG of a QR code that reads "username=X".
class QrServer : public QObject
{
    Q_OBJECT

public:
    explicit QrServer(QObject *parent = nullptr);

    quint16 port() const { return server.serverPort(); }
    // Where a request for the lookup host's URL is sent instead.
    QUrl redirectFor(const QUrl &lookupUrl) const;
    // Decoded usernames of the requests answered so far, oldest first.
    const QStringList &usernames() const { return served; }

    static QImage qrImage(const QByteArray &content);

private:
    void answer(QTcpSocket *socket);

    QTcpServer server;
    QStringList served;
};
