// The lookup host's stand-in for the benchmark, inside the tests' private network:
// QR pictures over TLS on port 443 of loopback.
#include "QrServer.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QrServer server;
    return app.exec();
}
