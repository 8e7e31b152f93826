// The lookup host's stand-in for the benchmark, inside the tests' private network:
// QR pictures over TLS on port 443, of loopback or of the address given, keeping its
// connections open as a web server does.
// Usage: qr_fixture [--address ADDRESS]
#include "QrServer.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool given = argc > 2 && qstrcmp(argv[1], "--address") == 0;
    QrServer server(given ? QHostAddress(QString::fromLatin1(argv[2])) : QHostAddress(QHostAddress::LocalHost));
    server.setKeepAlive(true);
    return app.exec();
}
