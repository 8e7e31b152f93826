// Bad input and bad networks, through the real window with the real engine.
#include "FormUnderTest.h"
#include "LookupMessages.h"
#include "QrDecode.h"
#include "QrServer.h"
#include "TestEnvironment.h"

#include "StyleManager.h"
#include "Unit1.h"
#include "identity.h"

#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSslKey>
#include <QTcpServer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

QString lookupLink(const QString &id)
{
    return QStringView(core::LookupPrefix).toString() + id;
}

// What reaches the network of a link: all but the fragment, compared decoded, as
// QUrl and the engine may choose differently which characters to percent-encode.
QString onTheWire(const QUrl &url)
{
    return QUrl::fromPercentEncoding(url.toEncoded(QUrl::RemoveFragment));
}

} // namespace

class TstRobustness : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void oddIdsGoOutExactlyAsTyped_data();
    void oddIdsGoOutExactlyAsTyped();
    void signsInTheIdReachTheServerAsTyped_data();
    void signsInTheIdReachTheServerAsTyped();
    void aMegabyteIdIsSentWhole();
    void rapidPressesStayResponsiveAndBounded();
    void networkFaultsSayWhatHappened_data();
    void networkFaultsSayWhatHappened();
    void aSlowAnswerIsReplacedByTheNextPress();
    void aBadCertificateIsNeverAccepted();

private:
    void paste(const QString &text);
    void clickView() { QTest::mouseClick(Form1->Button_Stop, Qt::LeftButton); }

    QrServer server;
};

void TstRobustness::init()
{
    server.forget();
    // Up again should a failed test have left it down.
    server.setListening(true);
    openForm1();
}

void TstRobustness::cleanup()
{
    // Whatever a test put it through, "退出" still ends the window.
    if (!QTest::currentTestFailed()) {
        QTest::mouseClick(Form1->Button2, Qt::LeftButton);
        QVERIFY(!Form1->isVisible());
    }
    closeForm1();
}

void TstRobustness::paste(const QString &text)
{
    QApplication::clipboard()->setText(text);
    QTest::mouseClick(Form1->Edit1, Qt::LeftButton);
    QTest::keyClick(Form1->Edit1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Form1->Edit1, Qt::Key_V, Qt::ControlModifier);
}

void TstRobustness::oddIdsGoOutExactlyAsTyped_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("outside the BMP") << QStringLiteral("😀𝔘𠀀");
    QTest::newRow("right to left") << QStringLiteral("שלום مرحبا");
    QTest::newRow("control characters") << QStringLiteral("a\u0001b\u007fc\u200bd");
    QTest::newRow("percent") << QStringLiteral("100%25%zz%");
    QTest::newRow("ampersand") << QStringLiteral("a&username=other&x");
    QTest::newRow("hash") << QStringLiteral("a#b?c");
    QTest::newRow("blanks kept") << QStringLiteral("  gh 1  ");
    QTest::newRow("quotes and brackets") << QStringLiteral("\"<script>'{}|\\^`");
}

void TstRobustness::oddIdsGoOutExactlyAsTyped()
{
    QFETCH(QString, id);
    paste(id);
    QCOMPARE(Form1->Edit1->text(), id);
    clickView();
    waitForPane([&] { return server.lookups().size() == 1; });
    QCOMPARE(server.lookups().size(), 1);
    QCOMPARE(onTheWire(server.lookups().first()), onTheWire(QUrl(lookupLink(id))));
    QCOMPARE(server.lookups().first().scheme(), QStringLiteral("https"));
}

void TstRobustness::signsInTheIdReachTheServerAsTyped_data()
{
    // The request target, byte for byte, after "/qr/code/?username=": the id as typed, where a
    // link as text keeps '&', '+' and '=', ends at '#', and escapes blanks and non-ASCII; a '%'
    // that begins an escape stays one, and once one '%' does not, every '%' is sent as "%25".
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("ampersand") << QStringLiteral("a&username=other&x") << QByteArray("a&username=other&x");
    QTest::newRow("escaped ampersand") << QStringLiteral("a%26b") << QByteArray("a%26b");
    QTest::newRow("plus and equals") << QStringLiteral("a+b=c") << QByteArray("a+b=c");
    QTest::newRow("hash") << QStringLiteral("a#b?c") << QByteArray("a");
    QTest::newRow("hash first") << QStringLiteral("#x") << QByteArray();
    QTest::newRow("percent") << QStringLiteral("100%25%zz%") << QByteArray("100%2525%25zz%25");
    QTest::newRow("lone percent") << QStringLiteral("100%") << QByteArray("100%25");
    QTest::newRow("blanks") << QStringLiteral("  gh 1  ") << QByteArray("%20%20gh%201%20%20");
    QTest::newRow("ideographic blank") << QStringLiteral("微信\u3000号")
                                       << QByteArray("%E5%BE%AE%E4%BF%A1%E3%80%80%E5%8F%B7");
}

void TstRobustness::signsInTheIdReachTheServerAsTyped()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, sent);
    paste(id);
    QCOMPARE(Form1->Edit1->text(), id);
    clickView();
    waitForPane([&] { return !server.lookups().isEmpty(); });
    QList<QByteArray> targets;
    for (const QrServer::Request &request : server.requestsTo(QStringLiteral("open.weixin.qq.com")))
        if (request.target.startsWith("/qr/code/"))
            targets << request.target;
    QCOMPARE(targets, QList<QByteArray>{"/qr/code/?username=" + sent});
}

void TstRobustness::aMegabyteIdIsSentWhole()
{
    QString id;
    id.reserve(1 << 20);
    while (id.size() < (1 << 20))
        id += QStringLiteral("gh_0123456789abcdef");
    id.truncate(1 << 20);
    paste(id);
    QCOMPARE(Form1->Edit1->text().size(), id.size());

    clickView();
    waitForPane([&] { return server.lookups().size() == 1; });
    QCOMPARE(server.lookups().size(), 1);
    QCOMPARE(server.lookups().first().toString(), lookupLink(id));
    // Too long for a QR code: the fixture says so, and that is what the pane shows.
    QCOMPARE(server.usernames().last().size(), id.size());
    const QString tooLong = QStringLiteral("too long for a QR code");
    waitForPane([&] { return paneText().contains(tooLong); });
    QVERIFY2(paneText().contains(tooLong), qPrintable(paneText()));
}

void TstRobustness::rapidPressesStayResponsiveAndBounded()
{
    clickView();
    QCOMPARE(paneQrOnceShown(QStringLiteral("username=quorblentix")), QStringLiteral("username=quorblentix"));
    const qint64 before = treePssKiB(QCoreApplication::applicationPid());

    QList<QUrl> composed;
    for (int press = 0; press < 200; ++press) {
        Form1->Edit1->setText(QStringLiteral("press_%1").arg(press));
        clickView();
        composed << QUrl(lookupLink(Form1->Edit1->text()));
        QCoreApplication::processEvents();
    }
    QCOMPARE(paneQrOnceShown(QStringLiteral("username=press_199")), QStringLiteral("username=press_199"));
    // Each press replaces the load before it; those that got as far as the network asked
    // for exactly what was typed. (The fixture sees them in the order their connections are
    // read, which for requests sent close together need not be the order they were sent.)
    const QList<QUrl> asked = server.lookups().mid(1);
    QVERIFY(asked.contains(composed.last()));
    for (const QUrl &url : asked)
        QVERIFY2(composed.contains(url), qPrintable(url.toString()));
    qInfo("%lld of 200 rapid presses reached the network before the next replaced them", qlonglong(asked.size()));

    const qint64 after = treePssKiB(QCoreApplication::applicationPid());
    qInfo("PSS of the test process and the engine's processes: %lld KiB before, %lld KiB after 200 presses",
          before, after);
    QVERIFY2(after - before < 200 * 1024, qPrintable(QString::number(after - before)));
}

void TstRobustness::networkFaultsSayWhatHappened_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error"); // the heading of the pane's word for it
    const auto heading = [](LookupMessages::Cause cause) { return LookupMessages::text(cause).section(QLatin1Char('\n'), 0, 0); };
    QTest::newRow("connection refused") << QStringLiteral("refused") << heading(LookupMessages::Cause::Refused);
    // Nothing resolves the name on a machine with no network but loopback.
    QTest::newRow("name does not resolve") << QStringLiteral("unresolved") << heading(LookupMessages::Cause::NoNetwork);
}

void TstRobustness::networkFaultsSayWhatHappened()
{
    QFETCH(QString, fault);
    QFETCH(QString, error);
    if (fault == QLatin1String("refused"))
        server.setListening(false);
    else // a WeChat name that the private network does not know
        Form1->Edit1->setText(QStringLiteral("redirect:https://unknown.weixin.qq.com/qr/code/?username=x"));
    QSignalSpy loads(Form1->WebBrowser1, &QWebEngineView::loadFinished);
    clickView();
    QVERIFY2(waitForPane([&] { return !loads.isEmpty(); }), "the lookup never finished loading");
    QCOMPARE(loads.first().first().toBool(), false);
    waitForPane([&] { return paneText().contains(error); });
    QVERIFY2(paneText().contains(error), qPrintable(paneText()));
    QVERIFY2(!paneText().contains(QStringLiteral("ERR_")), qPrintable(paneText()));

    // Still working: the next lookup, to a sound server, shows its code.
    server.setListening(true);
    Form1->Edit1->setText(QStringLiteral("quorblentix"));
    clickView();
    QCOMPARE(paneQrOnceShown(QStringLiteral("username=quorblentix")), QStringLiteral("username=quorblentix"));
}

void TstRobustness::aSlowAnswerIsReplacedByTheNextPress()
{
    Form1->Edit1->setText(QStringLiteral("slow_account"));
    clickView();
    waitForPane([&] { return server.lookups().size() == 1; });
    QCOMPARE(server.lookups().size(), 1);
    Form1->Edit1->setText(QStringLiteral("quick_account"));
    clickView();
    QCOMPARE(paneQrOnceShown(QStringLiteral("username=quick_account")), QStringLiteral("username=quick_account"));
    // Long after the slow answer was due, the pane still shows the later lookup.
    QTest::qWait(5000);
    QCOMPARE(paneQr(), QStringLiteral("username=quick_account"));
}

void TstRobustness::aBadCertificateIsNeverAccepted()
{
    // A throw-away certificate for another name, signed by nobody the engine trusts.
    QTemporaryDir keys;
    const QString certPath = keys.filePath(QStringLiteral("cert.pem")), keyPath = keys.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    openssl.setStandardOutputFile(QProcess::nullDevice());
    openssl.setStandardErrorFile(QProcess::nullDevice());
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=wrong.example"), QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"),
                   certPath});
    QVERIFY(openssl.waitForFinished() && openssl.exitCode() == 0);
    QFile certFile(certPath), keyFile(keyPath);
    QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(certFile.readAll()));
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    server.setListening(false);
    const auto listenAgain = qScopeGuard([this] { server.setListening(true); });
    QrServer tlsServer(tls, 443);
    QSignalSpy certificateErrors(Form1->WebBrowser1->page(), &QWebEnginePage::certificateError);
    QSignalSpy loads(Form1->WebBrowser1, &QWebEngineView::loadFinished);
    clickView();
    QVERIFY2(waitForPane([&] { return !loads.isEmpty(); }), "the lookup never finished loading");
    QCOMPARE(loads.first().first().toBool(), false);
    QVERIFY(!certificateErrors.isEmpty());
    const QString untrusted = LookupMessages::text(LookupMessages::Cause::Untrusted).section(QLatin1Char('\n'), 0, 0);
    waitForPane([&] { return paneText().contains(untrusted); });
    QVERIFY2(paneText().contains(untrusted) && !paneText().contains(QStringLiteral("ERR_")), qPrintable(paneText()));
    QVERIFY(paneQr().isNull());
    QVERIFY(tlsServer.requests().isEmpty()); // no request ever went over that connection
    QVERIFY(server.requests().isEmpty());    // nor anywhere else, in the clear
}

QUELMARIN_TEST_MAIN(TstRobustness)
#include "tst_robustness.moc"
