// The real program as a separate process, seen and driven from the X server.
#include "FormUnderTest.h"
#include "QrDecode.h"
#include "QrServer.h"
#include "TestEnvironment.h"
#include "X11Session.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <X11/keysym.h>

namespace {

const QString mainTitle = QStringLiteral("Quelmarin" WINDOW_VERSION);
constexpr int startTimeout = 30000;

// The command lines of the engine's zygote processes that the program started itself.
QStringList zygotesOf(qint64 pid)
{
    QStringList zygotes;
    for (const qint64 child : processTree(pid)) {
        QFile status(QStringLiteral("/proc/%1/stat").arg(child)), cmdline(QStringLiteral("/proc/%1/cmdline").arg(child));
        if (!status.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        // Field 4 of stat, after the name in parentheses, is the parent.
        const QByteArray stat = status.readAll();
        const qint64 parent = stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
        const QString command = QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' '));
        if (parent == pid && command.contains(QLatin1String("--type=zygote")))
            zygotes << command;
    }
    return zygotes;
}

} // namespace

class TstProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsWithItsCaptionCentredAndFixed();
    void staysOnTheScreenWhenLargerThanIt();
    void endsWithExitCodeZero_data();
    void endsWithExitCodeZero();
    void missingStyleShowsOneBoxBeforeTheWindow();
    void missingStyleBoxComesBeforeTheEngine();
    void rapidPressesLeaveItResponsive();

private:
    // The program, with the environment it would get from the desktop and these NAME=VALUE settings.
    void start(const QString &program, const QStringList &settings = {});
    // Polls the process's mapped windows until one satisfies the predicate.
    X11Session::TopLevel waitForWindow(const std::function<bool(const X11Session::TopLevel &)> &wanted);
    // Clicks the button once the user could see it.
    void clickWhenDrawn(const X11Session::TopLevel &window, const ButtonOnScreen &button)
    {
        const QPoint origin = window.geometry.topLeft();
        QVERIFY2(QTest::qWaitFor([&] { return x11.pixel(origin + button.probe) == button.drawn; }, startTimeout),
                 "the button was never drawn");
        x11.click(origin + button.centre);
    }
    // The command lines of the processes that the program has started, and they in turn.
    QStringList helpers() const
    {
        QStringList lines;
        for (const qint64 pid : processTree(process.processId()).mid(1)) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly))
                lines << QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' ').left(120)).trimmed();
        }
        return lines;
    }
    // Keeps this process's event loop, and with it the proxy, running meanwhile.
    bool waitForExit()
    {
        return QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, startTimeout);
    }
    // A normal run prints nothing, on either channel.
    void checkPrintedNothing()
    {
        const QByteArray errors = process.readAllStandardError(), output = process.readAllStandardOutput();
        QVERIFY2(errors.isEmpty(), qPrintable(QStringLiteral("the program wrote to stderr:\n") + QString::fromLocal8Bit(errors.left(3000))));
        QVERIFY2(output.isEmpty(), qPrintable(QStringLiteral("the program wrote to stdout:\n") + QString::fromLocal8Bit(output.left(3000))));
    }

    X11Session x11;
    QrServer server;
    // Where the program's buttons sit, measured on an identical window.
    FormButtons layout;
    std::unique_ptr<QTemporaryDir> home, runtime;
    QProcess process;
    QList<X11Session::TopLevel> seen;
};

void TstProcess::initTestCase()
{
    const std::optional<FormButtons> measured = measureFormButtons();
    QVERIFY(measured);
    layout = *measured;
}

void TstProcess::init()
{
    home = std::make_unique<QTemporaryDir>();
    runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid() && runtime->isValid());
    QVERIFY(trustFixtureIn(home->path()));
    seen.clear();
    server.forget();
}

void TstProcess::cleanup()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

void TstProcess::start(const QString &program, const QStringList &settings)
{
    // What this process was started with, not what its own set-up changed since: the program
    // must take its own start-up path.
    QProcessEnvironment environment = programEnvironment(home->path(), runtime->path());
    for (const QString &setting : settings)
        environment.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, rootOnlyArguments());
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
}

X11Session::TopLevel
TstProcess::waitForWindow(const std::function<bool(const X11Session::TopLevel &)> &wanted)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < startTimeout && process.state() == QProcess::Running) {
        for (const auto &window : x11.mappedWindowsOf(process.processId())) {
            if (std::none_of(seen.cbegin(), seen.cend(), [&](const auto &s) { return s.id == window.id; }))
                seen << window;
            if (wanted(window))
                return window;
        }
        QTest::qWait(20);
    }
    return {};
}

// At 2x the window is taller than a 1280 x 1024 screen: centred, its top (and a window
// manager's title bar above it) would be off the screen.
void TstProcess::staysOnTheScreenWhenLargerThanIt()
{
    start(QStringLiteral(PROGRAM), {QStringLiteral("QT_SCALE_FACTOR=2")});
    const auto main = waitForWindow([](const auto &) { return true; });
    QVERIFY2(main.id, "the main window never appeared");
    QCOMPARE(main.geometry.size(), QSize(497, 592) * 2);
    QVERIFY2(main.geometry.top() >= 0 && main.geometry.left() >= 0,
             qPrintable(QStringLiteral("the window is placed at %1, %2").arg(main.geometry.left()).arg(main.geometry.top())));
    QVERIFY2(qAbs(main.geometry.left() + main.geometry.width() / 2 - x11.screenSize().width() / 2) <= 2,
             "the window is not centred across the screen");
}

void TstProcess::startsWithItsCaptionCentredAndFixed()
{
    start(QStringLiteral(PROGRAM));
    // The caption is set before the window shows: the first window tells.
    const auto main = waitForWindow([](const auto &) { return true; });
    QVERIFY2(main.id, "the main window never appeared");
    QCOMPARE(main.title, mainTitle);
    QCOMPARE(seen.size(), 1); // no box came first
    QCOMPARE(main.wmClass, QStringLiteral("Morlaven Quelmarin"));
    QCOMPARE(main.geometry.size(), QSize(497, 592));
    QCOMPARE(main.minSize, QSize(497, 592));
    QCOMPARE(main.maxSize, QSize(497, 592));
    QVERIFY2(main.iconSizes.contains(QSize(16, 16)), "the window shows no 16 x 16 icon");
    const QPoint offCentre = main.geometry.center() - QRect(QPoint(), x11.screenSize()).center();
    QVERIFY2(offCentre.manhattanLength() <= 2, qPrintable(QString::number(offCentre.manhattanLength())));
    // The engine runs with the program's own switches: nothing in the environment replaces
    // them, and of its two zygotes only the sandboxed one starts.
    const QByteArray environment = [&] {
        QFile file(QStringLiteral("/proc/%1/environ").arg(process.processId()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QVERIFY(!environment.isEmpty());
    QVERIFY(!environment.contains("QTWEBENGINE_CHROMIUM_FLAGS="));
    QStringList zygotes;
    QTRY_VERIFY_WITH_TIMEOUT(!(zygotes = zygotesOf(process.processId())).isEmpty(), startTimeout);
    QCOMPARE(zygotes.size(), 1);
    QVERIFY2(!zygotes.first().contains(QLatin1String("--no-zygote-sandbox")), qPrintable(zygotes.first()));

    // The same window stays: nothing rebuilds it once it is up.
    QTest::qWait(1000);
    const auto later = x11.mappedWindowsOf(process.processId());
    QCOMPARE(later.size(), 1);
    QCOMPARE(later.first().id, main.id);
    x11.requestClose(main.id);
    QVERIFY(waitForExit());
    checkPrintedNothing();
}

void TstProcess::endsWithExitCodeZero_data()
{
    QTest::addColumn<bool>("exitButton");
    QTest::newRow("退出") << true;
    QTest::newRow("close box") << false;
}

void TstProcess::endsWithExitCodeZero()
{
    QFETCH(bool, exitButton);
    start(QStringLiteral(PROGRAM));
    const auto main = waitForWindow([](const auto &) { return true; });
    QVERIFY2(main.id, "the main window never appeared");
    QCOMPARE(main.title, mainTitle);

    // A lookup runs the engine's whole network stack, which must keep nothing either.
    clickWhenDrawn(main, layout.view);
    QTRY_COMPARE_WITH_TIMEOUT(decodeQr(x11.grab(main.geometry)), QStringLiteral("username=quorblentix"),
                              startTimeout);
    QCOMPARE(server.lookups(), QList<QUrl>{QUrl(QStringLiteral("https://open.weixin.qq.com/qr/code/?username=quorblentix"))});
    QCOMPARE(process.state(), QProcess::Running);

    if (exitButton)
        clickWhenDrawn(main, layout.exit);
    else
        x11.requestClose(main.id);
    QVERIFY(waitForExit());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    checkPrintedNothing();
    QCOMPARE(filesUnder(home->path()), QStringList());
    QCOMPARE(filesUnder(runtime->path()), QStringList());
}

void TstProcess::missingStyleShowsOneBoxBeforeTheWindow()
{
    start(QStringLiteral(UNSTYLED_PROGRAM));
    const auto box = waitForWindow([](const auto &) { return true; });
    QVERIFY2(box.id, "no box appeared");
    QVERIFY2(box.dialog, qPrintable(QStringLiteral("a window came before the box: ") + box.title));
    QCOMPARE(seen.size(), 1); // the main window is not there yet
    QTest::qWait(300);
    QCOMPARE(x11.mappedWindowsOf(process.processId()).size(), 1);

    x11.pressKey(box.id, XK_Escape);
    // The box itself, while it goes, may show for a moment without its dialog type.
    const auto main = waitForWindow([&box](const auto &w) { return w.id != box.id && !w.dialog; });
    QVERIFY2(main.id, "the main window never appeared after the box");
    QCOMPARE(main.title, mainTitle);
    QTest::qWait(300);
    const auto windows = x11.mappedWindowsOf(process.processId());
    QVERIFY(std::none_of(windows.cbegin(), windows.cend(), [](const auto &w) { return w.dialog; }));
    QCOMPARE(std::count_if(seen.cbegin(), seen.cend(), [](const auto &w) { return w.dialog; }), 1);

    x11.requestClose(main.id);
    QVERIFY(waitForExit());
    QCOMPARE(process.exitCode(), 0);
}

void TstProcess::missingStyleBoxComesBeforeTheEngine()
{
    // The style is set before the window is built, and building the window starts the web
    // engine and its processes: while the box about the style is up, none runs yet.
    start(QStringLiteral(UNSTYLED_PROGRAM));
    const auto box = waitForWindow([](const auto &) { return true; });
    QVERIFY2(box.id && box.dialog, "no box came first");
    const QStringList early = helpers();
    QVERIFY2(early.isEmpty(), qPrintable(QStringLiteral("with the box up, the program already runs ") + early.join(QStringLiteral("; "))));

    // Once the window is built they are there, where the check above would have seen them.
    x11.pressKey(box.id, XK_Escape);
    // The box itself, while it goes, may show for a moment without its dialog type.
    const auto main = waitForWindow([&box](const auto &w) { return w.id != box.id && !w.dialog; });
    QVERIFY2(main.id, "the main window never appeared after the box");
    // The engine starts them as the window is built, and they come up in a moment of their own.
    QVERIFY2(QTest::qWaitFor([this] { return !helpers().isEmpty(); }, startTimeout),
             "the window's engine runs no process of its own");

    x11.requestClose(main.id);
    QVERIFY(waitForExit());
    QCOMPARE(process.exitCode(), 0);
}

void TstProcess::rapidPressesLeaveItResponsive()
{
    start(QStringLiteral(PROGRAM));
    const auto main = waitForWindow([](const auto &) { return true; });
    QVERIFY2(main.id, "the main window never appeared");
    QCOMPARE(main.title, mainTitle);
    clickWhenDrawn(main, layout.view);
    QTRY_VERIFY_WITH_TIMEOUT(!server.lookups().isEmpty(), startTimeout);
    for (int press = 0; press < 200; ++press) {
        x11.click(main.geometry.topLeft() + layout.view.centre);
        QTest::qWait(5);
    }
    QTest::qWait(1000);
    qInfo("PSS of the program and the engine's processes after 201 presses: %lld KiB",
          treePssKiB(process.processId()));
    QCOMPARE(process.state(), QProcess::Running);
    clickWhenDrawn(main, layout.exit);
    QVERIFY(waitForExit());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    checkPrintedNothing();
}

QUELMARIN_TEST_MAIN(TstProcess)
#include "tst_process.moc"
