#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QSslServer>

class QSslSocket;

// The lookup host failing as servers do, on 127.0.0.1:443 inside tests/private_net.sh.
class FaultServer : public QObject
{
    Q_OBJECT

public:
    enum Fault {
        Stall,  // takes the request and never answers
        Empty,  // 200 with nothing in it
        SignIn, // 401, asking for a user name and password
        Answer, // a 200 page that reads "answered"
        Close,  // takes the request and closes the connection without a byte of answer
        ResetInHandshake, // resets the connection in the TLS handshake
        ResetMidAnswer,   // resets it after 100 KiB of a 256 KiB picture
        Trickle,          // a text that never ends, 16 KiB every 50 ms
        HugeHead,         // an answer whose head is larger than a browser takes (300 KiB)
    };
    FaultServer(Fault fault, const QSslConfiguration &tls);

    // The lookups (GET /qr/code/…) that reached it so far.
    int requests() const { return count; }
    // The requests for anything else, such as the window's warm-up.
    int otherRequests() const { return others; }

private:
    void answer(QSslSocket *socket, Fault fault);

    QSslServer server;
    int count = 0;
    int others = 0;
};
