// The pane on the networks users meet: servers that fail in the usual ways, proxies that
// tunnel or want a password, and the desktop's proxy setting. Through the real window, with
// the real engine, each checked as the user sees it.
#include "ConnectProxy.h"
#include "FaultServer.h"
#include "FormUnderTest.h"
#include "LookupMessages.h"
#include "QrServer.h"
#include "TestEnvironment.h"

#include "Unit1.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSslKey>
#include <QTest>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <map>

namespace {

constexpr quint16 proxyPort = 3128;
// How long the pane waits for a lookup here, instead of its 20 s.
constexpr int stallMs = 3000;
const QString lookupHost = QStringLiteral("open.weixin.qq.com");

using LookupMessages::Cause;

QStringList messages; // everything the process logged
QtMessageHandler nextHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    messages << message;
    nextHandler(type, context, message);
}

// How the process is started for a row of desktopProxy: the desktop it says it runs on, the
// GNOME proxy setting in GSettings' keyfile, and the proxy named in the environment.
struct DesktopSetup {
    const char *row;
    const char *desktop;
    const char *keyfile;
    const char *httpsProxy;
    bool viaProxy; // whether the lookup goes through the test's proxy
    const char *proxyVariable = "https_proxy"; // where httpsProxy goes
};

const DesktopSetup desktopSetups[] = {
    {"manual", "ubuntu:GNOME",
     "[system/proxy]\nmode='manual'\n[system/proxy/https]\nhost='127.0.0.1'\nport=3128\n",
     nullptr, true},
    {"automatic", "GNOME",
     "[system/proxy]\nmode='auto'\nautoconfig-url='http://127.0.0.1:3128/proxy.pac'\n", nullptr, true},
    {"ignored host", "GNOME",
     "[system/proxy]\nmode='manual'\nignore-hosts=['localhost', '*.weixin.qq.com']\n"
     "[system/proxy/https]\nhost='127.0.0.1'\nport=3128\n",
     nullptr, false},
    {"environment wins", "GNOME",
     "[system/proxy]\nmode='manual'\n[system/proxy/https]\nhost='127.0.0.1'\nport=3999\n",
     "http://127.0.0.1:3128", true},
    {"environment wins upper case", "GNOME",
     "[system/proxy]\nmode='manual'\n[system/proxy/https]\nhost='127.0.0.1'\nport=3999\n",
     "http://127.0.0.1:3128", true, "HTTPS_PROXY"},
    {"none", "GNOME", "[system/proxy]\nmode='none'\n[system/proxy/https]\nhost='127.0.0.1'\nport=3128\n",
     nullptr, false},
    {"unreadable", "GNOME", "[system/proxy]\nmode=manual\n[system/proxy/https]\nhost=127.0.0.1\nport=x\n",
     nullptr, false},
    {"not GNOME", "XFCE",
     "[system/proxy]\nmode='manual'\n[system/proxy/https]\nhost='127.0.0.1'\nport=3128\n",
     nullptr, false},
};

// What the command line asks for decides how the process starts: "proxySignIn" behind the
// test's proxy, "desktopProxy:ROW" with that row's setting; anything else, direct.
QString chosenSetup;

void prepareNetwork(int argc, char *argv[])
{
    // An English locale: the engine's pages are Chinese all the same.
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("LANG", "C.UTF-8");
    qunsetenv("LANGUAGE");
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "auto_proxy", "HTTP_PROXY",
                             "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY", "XDG_CURRENT_DESKTOP", "GSETTINGS_BACKEND"})
        qunsetenv(name);
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QLatin1String("proxySignIn")))
            chosenSetup = QStringLiteral("proxySignIn");
        else if (argument.startsWith(QLatin1String("desktopProxy:")))
            chosenSetup = argument;
    }
    if (chosenSetup == QLatin1String("proxySignIn"))
        qputenv("https_proxy", "http://127.0.0.1:3128");
    for (const DesktopSetup &setup : desktopSetups) {
        if (chosenSetup != QLatin1String("desktopProxy:") + QLatin1String(setup.row))
            continue;
        qputenv("XDG_CURRENT_DESKTOP", setup.desktop);
        qputenv("GSETTINGS_BACKEND", "keyfile");
        if (setup.httpsProxy)
            qputenv(setup.proxyVariable, setup.httpsProxy);
        const QString folder = QDir::homePath() + QStringLiteral("/.config/glib-2.0/settings");
        QFile keyfile(folder + QStringLiteral("/keyfile"));
        if (!QDir().mkpath(folder) || !keyfile.open(QIODevice::WriteOnly) || keyfile.write(setup.keyfile) < 0)
            qFatal("cannot write the GSettings keyfile");
    }
}

// A certificate for the lookup host that nothing on the machine trusts, as a company's TLS
// inspection presents.
QSslConfiguration untrustedTls()
{
    const QString dir = QDir::tempPath();
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=Company inspection",
                   "-addext", "subjectAltName=DNS:open.weixin.qq.com", "-keyout", dir + "/untrusted.key", "-out",
                   dir + "/untrusted.pem"});
    if (!openssl.waitForFinished() || openssl.exitCode() != 0)
        qFatal("openssl could not make a certificate");
    QFile cert(dir + "/untrusted.pem"), key(dir + "/untrusted.key");
    cert.open(QIODevice::ReadOnly);
    key.open(QIODevice::ReadOnly);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(cert.readAll()));
    tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    return tls;
}

} // namespace

class TstNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void failureToldInThePane_data();
    void failureToldInThePane();
    void errorPageReloads();
    void warmsTheConnection();
    void noWarmUpWhileALookupLoads();
    void proxySignIn_data();
    void proxySignIn();
    void desktopProxy_data();
    void desktopProxy();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void lookUp(const QString &id);
    void waitForQuietProxy();
    bool paneShowsSomething();
    QVariant inPage(const QString &script);

    QStringList windowsShown;   // every window but the main one, with its texts
    QStringList notices;        // every notification that assistive technology was given
    QStringList proxyAnswers;   // what the user answers each sign-in with: "user:password" or "cancel"
    std::unique_ptr<ConnectProxy> proxy; // behind which proxySignIn runs, from the start
};

void TstNetwork::initTestCase()
{
    if (chosenSetup == QLatin1String("proxySignIn"))
        proxy = std::make_unique<ConnectProxy>(proxyPort);
    nextHandler = qInstallMessageHandler(recordMessage);
    qApp->installEventFilter(this);
}

void TstNetwork::init()
{
    if (proxy)
        proxy->forget();
    openForm1();
    Form1->WebBrowser1->setStallTimeout(stallMs);
    windowsShown.clear();
    notices.clear();
    proxyAnswers.clear();
    messages.clear();
}

void TstNetwork::cleanup()
{
    closeForm1();
}

// A window other than the main one is noted, and a proxy's sign-in answered as the user
// would, with the keyboard; any other is closed at once.
bool TstNetwork::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto *widget = static_cast<QWidget *>(watched);
    if (widget->inherits("AccessibleNotice"))
        notices << widget->accessibleName();
    if (!widget->isWindow() || widget == Form1 || widget->inherits("QMenu"))
        return QObject::eventFilter(watched, event);
    QStringList texts{widget->windowTitle()};
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts << label->text();
    windowsShown << texts.join(QLatin1Char(' '));
    auto *user = widget->findChild<QLineEdit *>(QStringLiteral("Edit_User"));
    auto *password = widget->findChild<QLineEdit *>(QStringLiteral("Edit_Password"));
    const QString answer = proxyAnswers.isEmpty() ? QStringLiteral("cancel") : proxyAnswers.takeFirst();
    QMetaObject::invokeMethod(
        widget,
        [widget, user, password, answer] {
            if (!user || !password || answer == QLatin1String("cancel")) {
                QTest::keyClick(widget, Qt::Key_Escape);
                return;
            }
            // Asked again, the dialog holds the user name already, as typed before.
            user->setFocus();
            user->selectAll();
            QTest::keyClicks(user, answer.section(QLatin1Char(':'), 0, 0));
            QTest::keyClicks(password, answer.section(QLatin1Char(':'), 1));
            QTest::keyClick(password, Qt::Key_Return);
        },
        Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void TstNetwork::lookUp(const QString &id)
{
    Form1->Edit1->setText(id);
    QTest::mouseClick(Form1->Button_Stop, Qt::LeftButton);
}

// Until the proxy has had no CONNECT for a while.
void TstNetwork::waitForQuietProxy()
{
    constexpr int quietMs = 500;
    qsizetype seen = -1;
    QElapsedTimer quiet;
    QVERIFY(waitUntil([&] {
        if (std::exchange(seen, proxy->connects().size()) != seen)
            quiet.start();
        return quiet.hasExpired(quietMs);
    }));
}

// The result of a script in a world of the test's own, in the shown page.
QVariant TstNetwork::inPage(const QString &script)
{
    QVariant result;
    bool done = false;
    Form1->WebBrowser1->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    waitUntil([&] { return done; }, 5000);
    return result;
}

bool TstNetwork::paneShowsSomething()
{
    const QImage pane = grabPane();
    for (int y = 0; y < pane.height(); y += 3)
        for (int x = 0; x < pane.width(); x += 3)
            if (pane.pixel(x, y) != pane.pixel(0, 0))
                return true;
    return false;
}

void TstNetwork::failureToldInThePane_data()
{
    QTest::addColumn<QString>("fault"); // a FaultServer's, "refused" (nothing listens) or "qr" (QrServer)
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("told"); // the message the pane shows and announces
    QTest::addColumn<int>("tries");    // the requests the server gets, when it counts them

    const QString seconds = QString::number(stallMs / 1000);
    const QString redirect = QStringLiteral("redirect:https://");
    QTest::newRow("stall") << "stall" << "stalled" << LookupMessages::text(Cause::NoAnswer, seconds) << 1;
    QTest::newRow("stall with data flowing") << "trickle" << "trickled" << LookupMessages::text(Cause::Unending, seconds)
                                             << 1;
    QTest::newRow("empty 200") << "empty" << "empty" << LookupMessages::text(Cause::EmptyAnswer) << 1;
    QTest::newRow("closed unanswered") << "close" << "closed" << LookupMessages::text(Cause::Empty, lookupHost) << -1;
    QTest::newRow("reset in the handshake")
        << "reset-handshake" << "handshake" << LookupMessages::text(Cause::Broken, lookupHost) << 0;
    QTest::newRow("reset mid-answer") << "reset-mid" << "midway" << LookupMessages::text(Cause::Broken, lookupHost) << -1;
    QTest::newRow("oversized head") << "huge-head" << "oversized" << LookupMessages::text(Cause::TooLarge) << -1;
    QTest::newRow("page sign-in") << "sign-in" << "signin" << LookupMessages::text(Cause::HttpError, "401") << 1;
    QTest::newRow("untrusted certificate")
        << "untrusted" << "inspected" << LookupMessages::text(Cause::Untrusted, lookupHost) << 0;
    QTest::newRow("host refuses") << "refused" << "refused" << LookupMessages::text(Cause::Refused, lookupHost) << -1;
    // A name the private network does not know: with no network beyond loopback, the engine
    // takes that for no network at all.
    QTest::newRow("unknown host") << "qr" << redirect + "unknown.weixin.qq.com/qr/code/?username=x"
                                  << LookupMessages::text(Cause::NoNetwork) << -1;
    QTest::newRow("refused redirect") << "qr" << redirect + "other.example/qr/code/?username=x"
                                      << LookupMessages::text(Cause::RedirectRefused, "https://other.example") << -1;
    QTest::newRow("redirect to plain http")
        << "qr" << "redirect:http://open.weixin.qq.com/qr/code/?username=x"
        << LookupMessages::text(Cause::RedirectRefused, "http://open.weixin.qq.com") << -1;
    QTest::newRow("no content") << "qr" << "nocontent" << LookupMessages::text(Cause::NoPicture) << -1;
}

void TstNetwork::failureToldInThePane()
{
    if (!chosenSetup.isEmpty())
        QSKIP("the direct rows run in a process of their own");
    QFETCH(QString, fault);
    QFETCH(QString, id);
    QFETCH(QString, told);
    QFETCH(int, tries);

    const std::map<QString, FaultServer::Fault> faults{
        {"stall", FaultServer::Stall},
        {"trickle", FaultServer::Trickle},
        {"empty", FaultServer::Empty},
        {"close", FaultServer::Close},
        {"reset-handshake", FaultServer::ResetInHandshake},
        {"reset-mid", FaultServer::ResetMidAnswer},
        {"sign-in", FaultServer::SignIn},
        {"huge-head", FaultServer::HugeHead},
    };
    std::unique_ptr<FaultServer> faulty;
    std::unique_ptr<QrServer> server;
    if (faults.count(fault))
        faulty = std::make_unique<FaultServer>(faults.at(fault), QrServer::fixtureTls());
    else if (fault == QLatin1String("untrusted"))
        faulty = std::make_unique<FaultServer>(FaultServer::Answer, untrustedTls());
    else if (fault == QLatin1String("qr"))
        server = std::make_unique<QrServer>();

    const QStringList homeBefore = filesUnder(testHome());
    lookUp(id);
    // A lookup on its way past a second says so once, over the pane, and the word goes with
    // the message.
    const bool stalls = fault == QLatin1String("stall") || fault == QLatin1String("trickle");
    const QString waiting = LookupMessages::spoken(LookupMessages::text(Cause::Waiting, id, lookupHost));
    // The word over the pane, once there is one.
    const auto word = [] { return Form1->WebBrowser1->findChild<QLabel *>(QStringLiteral("Label_Word")); };
    if (stalls) {
        QVERIFY2(waitUntil([&] { return notices.contains(waiting); }, stallMs), qPrintable(notices.join(QLatin1Char('|'))));
        QVERIFY(word() && word()->isVisible());
        QCOMPARE(word()->text(), LookupMessages::text(Cause::Waiting, id, lookupHost));
        QVERIFY(waitUntil([&] { return paneShowsSomething(); }, stallMs));
    }
    // Each line of the message, as the page's text has it.
    const QStringList lines = told.split(QLatin1Char('\n'));
    QString text;
    const bool shown = waitUntil(
        [&] {
            text = paneText();
            return std::all_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return text.contains(line); });
        },
        stallMs + loadTimeout);
    QVERIFY2(shown, qPrintable(QStringLiteral("the pane reads: ") + text));
    QVERIFY2(!text.contains(QLatin1String("ERR_")) && !text.contains(QLatin1String("net::")), qPrintable(text));
    QVERIFY(waitUntil([&] { return paneShowsSomething(); }));
    QVERIFY(paneQr().isNull());
    // A screen reader hears the same words, the cause with them.
    QVERIFY2(waitUntil([&] { return notices.contains(LookupMessages::spoken(told)); }, 5000),
             qPrintable(notices.join(QLatin1Char('|'))));
    if (faulty && tries >= 0)
        QCOMPARE(faulty->requests(), tries);
    if (stalls) {
        QCOMPARE(notices.count(waiting), 1);
        QVERIFY(notices.indexOf(waiting) < notices.indexOf(LookupMessages::spoken(told)));
    }
    QVERIFY(!word() || !word()->isVisible());
    // The page's own sign-in gets no dialog, nor does anything else here.
    QCOMPARE(windowsShown.join(QLatin1Char(',')), QString());
    QCOMPARE(filesUnder(testHome()).join(QLatin1Char(',')), homeBefore.join(QLatin1Char(',')));

    // Once the server mends, "查看" tries again and shows the code.
    faulty.reset();
    if (!server)
        server = std::make_unique<QrServer>();
    lookUp(QStringLiteral("mended"));
    QCOMPARE(paneQrOnceShown(QStringLiteral("username=mended")), QStringLiteral("username=mended"));
}

// The engine's page for a host that cannot be reached has a reload button of its own.
void TstNetwork::errorPageReloads()
{
    if (!chosenSetup.isEmpty())
        QSKIP("runs with the direct rows");
    lookUp(QStringLiteral("again"));
    const QString refused = LookupMessages::text(Cause::Refused, lookupHost).section(QLatin1Char('\n'), 0, 0);
    QVERIFY(waitUntil([&] { return paneText().contains(refused); }));
    QrServer server;
    QVariantList centre;
    QVERIFY(waitUntil([&] {
        centre = inPage(QStringLiteral(
                            "(() => { const b = document.getElementById('reload-button');"
                            " if (!b || !b.offsetWidth) return null; const r = b.getBoundingClientRect();"
                            " return [r.x + r.width / 2, r.y + r.height / 2]; })()"))
                     .toList();
        return centre.size() == 2;
    }));
    QWidget *surface = Form1->WebBrowser1->focusProxy();
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(centre[0].toInt(), centre[1].toInt()));
    QCOMPARE(paneQrOnceShown(QStringLiteral("username=again")), QStringLiteral("username=again"));
}

// Before the first click, the window asks the lookup host for what the engine asks after
// every lookup, and for nothing else; it shows nothing of it and keeps nothing.
void TstNetwork::warmsTheConnection()
{
    if (!chosenSetup.isEmpty())
        QSKIP("runs with the direct rows");
    // The window that init opened goes first: its own warm-up must not reach this server.
    closeForm1();
    QrServer server;
    const QStringList homeBefore = filesUnder(testHome()), tempBefore = filesUnder(QDir::tempPath());
    openForm1();
    QVERIFY(waitUntil([&] { return !server.requests().isEmpty(); }));
    // Typing at once asks nothing more: one warm-up in a few seconds is enough.
    Form1->Edit1->setFocus();
    Form1->Edit1->clear();
    QTest::keyClicks(Form1->Edit1, QStringLiteral("warm"));
    QTest::qWait(500);
    QCOMPARE(server.requests().size(), 1);
    const QrServer::Request warm = server.requests().first();
    QCOMPARE(warm.host, QStringLiteral("open.weixin.qq.com"));
    QCOMPARE(warm.port, quint16(443));
    QCOMPARE(warm.target, QByteArray("/favicon.ico"));
    QCOMPARE(Form1->WebBrowser1->page()->url(), TWebBrowser::blankUrl());
    QVERIFY(!paneShowsSomething());
    QCOMPARE(windowsShown.join(QLatin1Char(',')), QString());
    QCOMPARE(filesUnder(testHome()).join(QLatin1Char(',')), homeBefore.join(QLatin1Char(',')));
    QCOMPARE(filesUnder(QDir::tempPath()).join(QLatin1Char(',')), tempBefore.join(QLatin1Char(',')));

    QTest::mouseClick(Form1->Button_Stop, Qt::LeftButton);
    QCOMPARE(paneQrOnceShown(QStringLiteral("username=warm")), QStringLiteral("username=warm"));
}

// A warm-up would only queue behind a lookup that has not answered yet.
void TstNetwork::noWarmUpWhileALookupLoads()
{
    if (!chosenSetup.isEmpty())
        QSKIP("runs with the direct rows");
    FaultServer stalling(FaultServer::Stall, QrServer::fixtureTls());
    // The lookup stays on its way for longer than the test waits.
    Form1->WebBrowser1->setStallTimeout(LookupWatch::defaultStallMs);
    lookUp(QStringLiteral("stalled"));
    QVERIFY(waitUntil([&] { return stalling.requests() == 1; }));
    // Past the five seconds after the lookup in which no warm-up goes anyway.
    QTest::qWait(5500);
    QVERIFY(Form1->WebBrowser1->page()->isLoading());
    const int before = stalling.otherRequests(); // the window's own warm-up, as it opened
    Form1->Edit1->setFocus();
    QTest::keyClicks(Form1->Edit1, QStringLiteral("x"));
    QTest::qWait(500);
    QCOMPARE(stalling.otherRequests(), before);
}

void TstNetwork::proxySignIn_data()
{
    QTest::addColumn<QByteArray>("required");  // what the proxy wants, user:password
    QTest::addColumn<QStringList>("answers");  // the user's, one a dialog
    QTest::addColumn<bool>("stalls");          // the lookup host takes the request and never answers
    QTest::addColumn<QString>("says");         // "qr" or what the pane's text contains
    QTest::addColumn<int>("refused");          // the CONNECTs that the proxy answers with a 407

    const QString cancelled = LookupMessages::text(Cause::ProxyCancelled, "127.0.0.1");
    const QString password = LookupMessages::text(Cause::ProxyPassword);
    QTest::newRow("tunnels") << QByteArray() << QStringList() << false << "qr" << 0;
    QTest::newRow("cancelled") << QByteArray("ana:s3cret") << QStringList{"cancel"} << false << cancelled << 1;
    // The proxy refused what the user gave, and the user gave up.
    QTest::newRow("wrong, then cancelled")
        << QByteArray("ana:s3cret") << QStringList{"ana:wr0ng", "cancel"} << false << password << 2;
    QTest::newRow("signs in") << QByteArray("ana:s3cret") << QStringList{"ana:s3cret"} << false << "qr" << 1;
    QTest::newRow("signs in at the second try")
        << QByteArray("ana:s3cret") << QStringList{"ana:wr0ng", "ana:s3cret"} << false << "qr" << 2;
    // The wait for an answer starts again once the user has signed in.
    QTest::newRow("signs in, and the host stalls") << QByteArray("ana:s3cret") << QStringList{"ana:s3cret"} << true
                                                   << LookupMessages::text(Cause::NoAnswer, QString::number(stallMs / 1000))
                                                   << 1;
}

void TstNetwork::proxySignIn()
{
    if (chosenSetup != QLatin1String("proxySignIn"))
        QSKIP("runs behind the test's proxy only: tst_network proxySignIn");
    QFETCH(QByteArray, required);
    QFETCH(QStringList, answers);
    QFETCH(bool, stalls);
    QFETCH(QString, says);
    QFETCH(int, refused);

    std::unique_ptr<QrServer> server;
    std::unique_ptr<FaultServer> stalled;
    if (stalls)
        stalled = std::make_unique<FaultServer>(FaultServer::Stall, QrServer::fixtureTls());
    else
        server = std::make_unique<QrServer>();
    ConnectProxy &proxy = *this->proxy;
    // The window's warm-up goes through the proxy too, and asks nobody when it is refused.
    QVERIFY(waitUntil([&] { return !proxy.connects().isEmpty(); }));
    proxy.requireCredentials(required);
    closeForm1();
    // The closed window's engine may still try once more: a request that its going cut off is
    // sent again, and a refused one asked again, a few milliseconds later. Not counted here.
    waitForQuietProxy();
    proxy.forget();
    openForm1();
    Form1->WebBrowser1->setStallTimeout(stallMs);
    QVERIFY(waitUntil([&] { return !proxy.connects().isEmpty(); }));
    QTest::qWait(200);
    QCOMPARE(windowsShown.join(QLatin1Char(',')), QString());
    const qsizetype warmUps = proxy.connects().size();
    QCOMPARE(warmUps, 1);
    proxyAnswers = answers;
    const QStringList homeBefore = filesUnder(testHome());

    lookUp(QStringLiteral("behind"));
    if (says == QLatin1String("qr")) {
        QCOMPARE(paneQrOnceShown(QStringLiteral("username=behind")), QStringLiteral("username=behind"));
    } else {
        const QStringList lines = says.split(QLatin1Char('\n'));
        QString text;
        QVERIFY2(waitUntil([&] {
                     text = paneText();
                     return std::all_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return text.contains(line); });
                 }),
                 qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("ERR_")) && !text.contains(QLatin1String("net::")), qPrintable(text));
        QVERIFY2(waitUntil([&] { return notices.contains(LookupMessages::spoken(says)); }, 5000),
                 qPrintable(notices.join(QLatin1Char('|'))));
    }
    // Nothing more goes out on its own.
    QTest::qWait(500);
    const QList<ConnectProxy::Connect> tries = proxy.connects().mid(warmUps);
    QCOMPARE(std::count_if(tries.cbegin(), tries.cend(), [](const auto &tried) { return tried.refused; }), refused);
    QCOMPARE(tries.size() > refused, says == QLatin1String("qr") || stalls);
    QCOMPARE(windowsShown.size(), answers.size());
    for (const QString &shown : std::as_const(windowsShown)) {
        QVERIFY2(shown.contains(QStringLiteral("代理服务器 127.0.0.1")), qPrintable(shown));
        // A sign-in that the proxy refused is said in the dialog that follows it, and only there.
        QCOMPARE(shown.contains(QStringLiteral("密码不对")), &shown != &windowsShown.first());
        QVERIFY2(!shown.contains(QLatin1String("s3cret")), qPrintable(shown));
    }
    for (const ConnectProxy::Connect &tried : proxy.connects())
        QCOMPARE(tried.target, QByteArray("open.weixin.qq.com:443"));
    for (const QString &message : std::as_const(messages))
        QVERIFY2(!message.contains(QLatin1String("s3cret")) && !message.contains(QLatin1String("wr0ng")),
                 qPrintable(message));
    QCOMPARE(filesUnder(testHome()).join(QLatin1Char(',')), homeBefore.join(QLatin1Char(',')));

    // Signed in, the next lookup asks nothing; cancelled, "查看" asks again.
    if (stalls) {
        stalled.reset();
        server = std::make_unique<QrServer>();
    }
    const qsizetype dialogs = windowsShown.size();
    proxyAnswers = {QString::fromLatin1(required)};
    lookUp(QStringLiteral("next"));
    QCOMPARE(paneQrOnceShown(QStringLiteral("username=next")), QStringLiteral("username=next"));
    QCOMPARE(windowsShown.size(), dialogs + (says == QLatin1String("qr") || stalls || required.isEmpty() ? 0 : 1));
}

void TstNetwork::desktopProxy_data()
{
    QTest::addColumn<bool>("viaProxy");
    for (const DesktopSetup &setup : desktopSetups)
        QTest::newRow(setup.row) << setup.viaProxy;
}

void TstNetwork::desktopProxy()
{
    QFETCH(bool, viaProxy);
    if (chosenSetup != QLatin1String("desktopProxy:") + QLatin1String(QTest::currentDataTag()))
        QSKIP("each row runs in a process of its own: tst_network desktopProxy:ROW");
    QrServer server;
    ConnectProxy proxy(proxyPort);
    lookUp(QStringLiteral("desktop"));
    QCOMPARE(paneQrOnceShown(QStringLiteral("username=desktop")), QStringLiteral("username=desktop"));
    QCOMPARE(!proxy.connects().isEmpty(), viaProxy);
}

int main(int argc, char *argv[])
{
    prepareNetwork(argc, argv);
    const auto app = startApplication(argc, argv);
    TstNetwork test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_network.moc"
