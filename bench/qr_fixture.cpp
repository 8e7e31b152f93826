// The lookup host's stand-in for the benchmark: QR pictures over TLS on loopback.
// Usage: qr_fixture PORT CERT.pem KEY.pem
#include "QrServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslKey>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        qFatal("usage: qr_fixture PORT CERT.pem KEY.pem");
    QFile cert(args.at(2)), key(args.at(3));
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        qFatal("cannot read the certificate or the key");
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(cert.readAll()));
    tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    QrServer server(tls, quint16(args.at(1).toUInt()));
    return app.exec();
}
