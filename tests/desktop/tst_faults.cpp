// The real program as a separate process, as a normal user runs it: with the engine's
// sandbox on (run it through as_user.sh when root, who can only run it unsandboxed), its
// engine's processes ended under it, and what it leaves behind.
#include "FormUnderTest.h"
#include "QrDecode.h"
#include "QrServer.h"
#include "RendererSandbox.h"
#include "TestEnvironment.h"
#include "X11Session.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

#include <X11/keysym.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

const QString expectedQr = QStringLiteral("username=quorblentix");
constexpr int startTimeout = 30000;

QByteArray statusField(qint64 pid, const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

// Clock ticks after boot that the process started, or 0 once it is gone.
qint64 startTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // Field 22; those after the name in parentheses start at 3.
    const QByteArray fields = stat.readAll();
    return fields.mid(fields.lastIndexOf(')') + 2).split(' ').value(22 - 3).toLongLong();
}

// The engine's zygote and the renderers that it forked, oldest first. Forked, they keep the
// zygote's command line. In the sandbox the zygote is the first process of a PID namespace
// of its own, and its first child is the one that forks the renderers.
struct Engine {
    qint64 zygote = 0;
    QList<qint64> renderers;
};

Engine engineOf(qint64 program)
{
    Engine engine;
    for (const qint64 pid : processTree(program).mid(1)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains("--type=zygote")) {
            engine.zygote = pid;
            break;
        }
    }
    if (!engine.zygote)
        return engine;
    QList<qint64> forked = processTree(engine.zygote).mid(1);
    std::sort(forked.begin(), forked.end(), [](qint64 a, qint64 b) { return startTime(a) < startTime(b); });
    if (statusField(engine.zygote, "NSpid").endsWith("\t1") && !forked.isEmpty())
        forked.removeFirst();
    engine.renderers = forked;
    return engine;
}

// Every renderer of the program's, from the moment it is forked: the zygote's children, or in
// the sandbox, where the zygote is the first process of a PID namespace of its own, the
// children of its first child; started as a process of its own without the zygote.
QList<qint64> renderersOf(qint64 program)
{
    QList<qint64> renderers;
    for (const qint64 pid : processTree(program).mid(1)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        if (arguments.contains("--type=renderer")) {
            renderers << pid;
        } else if (arguments.contains("--type=zygote") && !childrenOf(pid).isEmpty()) {
            if (!statusField(pid, "NSpid").endsWith("\t1"))
                return renderers + childrenOf(pid);
            // Its first child forks the renderers; it may fork a helper of its own too.
            const QList<qint64> forkers = childrenOf(pid);
            for (const qint64 forker : forkers)
                renderers << childrenOf(forker);
            return renderers;
        }
    }
    return renderers;
}

// The processor time that the program and all its processes have used, those that ended too,
// in clock ticks.
qint64 treeCpuTicks(qint64 program)
{
    qint64 ticks = 0;
    for (const qint64 pid : processTree(program)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray fields = stat.readAll();
        const QList<QByteArray> after = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
        for (const int field : {14, 15, 16, 17}) // utime, stime, cutime, cstime
            ticks += after.value(field - 3).toLongLong();
    }
    return ticks;
}

// The environment that the process's program was started with, as the kernel keeps it.
QByteArray environmentOf(qint64 pid)
{
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    return environ.open(QIODevice::ReadOnly) ? environ.readAll() : QByteArray();
}

QString userNamespace(qint64 pid)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/user").arg(pid));
}

// Some text, and no code: what the pane shows of the program's own word.
bool showsAWordOnly(const QImage &pane)
{
    int dark = 0;
    for (int y = 0; y < pane.height(); ++y)
        for (int x = 0; x < pane.width(); ++x)
            dark += qGray(pane.pixel(x, y)) < 128;
    return dark > 20 && decodeQr(pane).isNull();
}

} // namespace

class TstFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void renderersRunSandboxed();
    void lookupAfterAnEngineProcessEnds_data();
    void lookupAfterAnEngineProcessEnds();
    void rendererThatDiesAsItStarts();
    void homeAndTemporaryFolderStayAsTheyWere();
    void weakSandboxIsSaidOnce_data();
    void weakSandboxIsSaidOnce();
    void sandboxShortfallIsNamed_data();
    void sandboxShortfallIsNamed();

private:
    void start(const QProcessEnvironment &extra = {});
    // Starts the program, and returns before its window shows.
    void launch(const QProcessEnvironment &extra = {});
    X11Session::TopLevel waitForMainWindow();
    QImage grabPane() const { return x11.grab(layout.pane.translated(main.geometry.topLeft())); }
    // Presses "查看" and waits for the code, from a lookup that the server answered.
    void lookUp(const QString &qr = expectedQr);
    // Empties the id's field with a double-click, as the window offers, and types the id.
    void typeId(const QString &id);
    void clickWhenDrawn(const ButtonOnScreen &button)
    {
        const QPoint origin = main.geometry.topLeft();
        QVERIFY2(QTest::qWaitFor([&] { return x11.pixel(origin + button.probe) == button.drawn; }, startTimeout),
                 "the button was never drawn");
        x11.click(origin + button.centre);
    }
    // Ends the program as the user does, and checks that it went well.
    void exitProgram();

    X11Session x11;
    QrServer server;
    FormButtons layout;
    std::unique_ptr<QTemporaryDir> home, runtime, temporary;
    QProcess process;
    QByteArray errors; // what the program wrote to its error output
    X11Session::TopLevel main;
    bool freshWindow = false; // its 查看 not pressed yet
};

void TstFaults::initTestCase()
{
    const std::optional<FormButtons> measured = measureFormButtons();
    QVERIFY(measured);
    layout = *measured;
    connect(&process, &QProcess::readyReadStandardError, this, [this] {
        const QByteArray text = process.readAllStandardError();
        errors += text;
        std::fputs(text.constData(), stderr);
    });
}

void TstFaults::init()
{
    home = std::make_unique<QTemporaryDir>();
    runtime = std::make_unique<QTemporaryDir>();
    temporary = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid() && runtime->isValid() && temporary->isValid());
    QVERIFY(trustFixtureIn(home->path()));
    errors.clear();
    main = {};
    server.forget();
}

void TstFaults::cleanup()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

void TstFaults::start(const QProcessEnvironment &extra)
{
    launch(extra);
    main = waitForMainWindow();
    QVERIFY2(main.id, "the main window never appeared");
}

void TstFaults::launch(const QProcessEnvironment &extra)
{
    QProcessEnvironment env = programEnvironment(home->path(), runtime->path());
    env.insert(QStringLiteral("TMPDIR"), temporary->path());
    env.insert(extra);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PROGRAM), rootOnlyArguments());
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
}

X11Session::TopLevel TstFaults::waitForMainWindow()
{
    QElapsedTimer timer;
    timer.start();
    freshWindow = true;
    while (timer.elapsed() < startTimeout && process.state() == QProcess::Running) {
        const auto windows = x11.mappedWindowsOf(process.processId());
        if (!windows.isEmpty())
            return windows.first();
        QTest::qWait(20);
    }
    return {};
}

void TstFaults::lookUp(const QString &qr)
{
    const qsizetype before = server.lookups().size();
    // Once pressed, the button is drawn otherwise (hovered, focused).
    if (std::exchange(freshWindow, false))
        clickWhenDrawn(layout.view);
    else
        x11.click(main.geometry.topLeft() + layout.view.centre);
    QTRY_COMPARE_WITH_TIMEOUT(server.lookups().size(), before + 1, startTimeout);
    waitUntil([&] { return decodeQr(grabPane()) == qr; }, startTimeout);
    QCOMPARE(decodeQr(grabPane()), qr);
    QCOMPARE(process.state(), QProcess::Running);
}

void TstFaults::typeId(const QString &id)
{
    const QPoint field = main.geometry.topLeft() + layout.field.center();
    x11.click(field);
    x11.click(field);
    QTest::qWait(100);
    for (const QChar c : id)
        x11.pressKey(main.id, c.unicode()); // a Latin-1 letter's keysym is its code
}

void TstFaults::exitProgram()
{
    clickWhenDrawn(layout.exit);
    QVERIFY(QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, startTimeout));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TstFaults::renderersRunSandboxed()
{
    if (geteuid() == 0)
        QSKIP("root runs the engine without its sandbox; run this through as_user.sh");
    start();
    lookUp();
    const qint64 program = process.processId();
    // The shown page's renderer and the spare's.
    Engine engine;
    QTRY_COMPARE_WITH_TIMEOUT((engine = engineOf(program)).renderers.size(), 2, startTimeout);
    const QString own = userNamespace(program);
    QVERIFY(!own.isEmpty());
    for (const qint64 pid : QList<qint64>{engine.zygote} + engine.renderers) {
        const QString theirs = userNamespace(pid);
        QVERIFY2(!theirs.isEmpty() && theirs != own, qPrintable(theirs));
        QCOMPARE(statusField(pid, "NoNewPrivs"), QByteArray("1"));
        QVERIFY2(statusField(pid, "NSpid").contains('\t'), "no PID namespace of its own");
    }
    for (const qint64 pid : std::as_const(engine.renderers))
        QCOMPARE(statusField(pid, "Seccomp"), QByteArray("2"));
    exitProgram();
    QVERIFY2(errors.isEmpty(), errors.constData());
}

void TstFaults::lookupAfterAnEngineProcessEnds_data()
{
    QTest::addColumn<QString>("ended");
    QTest::addColumn<QString>("typed"); // an id typed before, not yet looked up
    QTest::newRow("spare renderer") << QStringLiteral("spare") << QString();
    QTest::newRow("shown renderer") << QStringLiteral("shown") << QString();
    QTest::newRow("zygote") << QStringLiteral("zygote") << QString();
    // As the kernel's OOM killer leaves it, then "查看".
    QTest::newRow("zygote and renderers, an id typed") << QStringLiteral("engine") << QStringLiteral("typedid");
}

void TstFaults::lookupAfterAnEngineProcessEnds()
{
    QFETCH(QString, ended);
    QFETCH(QString, typed);
    start();
    lookUp();
    const qint64 program = process.processId();
    // Once the code shows, a spare page's renderer waits for the next lookup.
    Engine engine;
    QTRY_COMPARE_WITH_TIMEOUT((engine = engineOf(program)).renderers.size(), 2, startTimeout);
    const QList<qint64> victims = ended == QLatin1String("spare")    ? QList<qint64>{engine.renderers.last()}
                                  : ended == QLatin1String("shown")  ? QList<qint64>{engine.renderers.first()}
                                  : ended == QLatin1String("zygote") ? QList<qint64>{engine.zygote}
                                                                     : QList<qint64>{engine.zygote} + engine.renderers;
    if (!typed.isEmpty())
        typeId(typed);
    const QString qr = typed.isEmpty() ? expectedQr : QStringLiteral("username=") + typed;
    const QByteArray environmentBefore = environmentOf(program);
    for (const qint64 victim : victims)
        QCOMPARE(::kill(pid_t(victim), SIGKILL), 0);
    if (!typed.isEmpty())
        x11.click(main.geometry.topLeft() + layout.view.centre);
    for (const qint64 victim : victims)
        QTRY_VERIFY_WITH_TIMEOUT(!processTree(program).contains(victim), startTimeout);

    if (ended == QLatin1String("spare")) {
        // A new spare takes its place.
        QTRY_VERIFY_WITH_TIMEOUT((engine = engineOf(program)).renderers.size() == 2
                                     && engine.renderers.last() != victims.first(),
                                 startTimeout);
    } else if (ended == QLatin1String("shown")) {
        QVERIFY2(waitUntil([this] { return showsAWordOnly(grabPane()); }, startTimeout), "the pane shows no word");
    } else {
        // No renderer starts without the zygote, and the engine never starts another: the
        // program starts again, in the same process, with a new window, and the environment
        // it was started with. It looks up the id that was typed, once.
        QTRY_VERIFY_WITH_TIMEOUT(x11.mappedWindowsOf(program).isEmpty(), startTimeout);
        const qsizetype lookupsBefore = server.lookups().size();
        main = waitForMainWindow();
        QVERIFY2(main.id, "no new window came");
        freshWindow = false;
        waitUntil([&] { return decodeQr(grabPane()) == qr; }, startTimeout);
        QCOMPARE(decodeQr(grabPane()), qr);
        QCOMPARE(server.lookups().size(), lookupsBefore + 1);
        QCOMPARE(server.lookups().last().query(), QStringLiteral("username=") + qr.mid(9));
        // Only the restart's word of where the id waits may differ, and the new start removed
        // it from its own environment before anything read it.
        const QByteArrayList restarted = environmentOf(program).split('\0'), before = environmentBefore.split('\0');
        QByteArrayList differ;
        for (const QByteArray &variable : restarted)
            if (!before.contains(variable) && !variable.startsWith("QUELMARIN_LOOKUP_FD="))
                differ << "+" + variable;
        for (const QByteArray &variable : before)
            if (!restarted.contains(variable))
                differ << "-" + variable;
        QVERIFY2(differ.isEmpty(), differ.join(' ').constData());
    }
    QCOMPARE(process.state(), QProcess::Running);
    lookUp(qr);
    lookUp(qr);
    exitProgram();
}

// Each renderer is killed as it appears, from the program's start, for 10 s: as when the
// sandbox is broken or a memory limit ends each at once.
void TstFaults::rendererThatDiesAsItStarts()
{
    constexpr int killingMs = 10000;
    std::atomic<qint64> program = 0;
    std::atomic<bool> killing = true;
    std::atomic<int> killed = 0;
    std::thread killer([&] {
        QSet<qint64> seen;
        while (killing) {
            for (const qint64 pid : program ? renderersOf(program) : QList<qint64>()) {
                if (seen.contains(pid))
                    continue;
                seen.insert(pid);
                if (::kill(pid_t(pid), SIGKILL) == 0)
                    ++killed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto stopKilling = qScopeGuard([&] {
        killing = false;
        killer.join();
    });
    QElapsedTimer sinceStart;
    sinceStart.start();
    launch();
    program = process.processId();
    main = waitForMainWindow();
    QVERIFY2(main.id, "the main window never appeared");
    const qint64 ticksBefore = treeCpuTicks(program);
    QElapsedTimer measured;
    measured.start();

    // The pane says that the code cannot be shown; "查看" tries once more, and it says so again.
    QVERIFY2(waitUntil([this] { return showsAWordOnly(grabPane()); }, startTimeout), "the pane says nothing");
    const int killedBefore = killed;
    clickWhenDrawn(layout.view);
    freshWindow = false;
    QTRY_VERIFY_WITH_TIMEOUT(killed > killedBefore, startTimeout);
    QVERIFY2(waitUntil([this] { return showsAWordOnly(grabPane()); }, startTimeout), "the pane says nothing");
    QVERIFY(QTest::qWaitFor([&] { return sinceStart.hasExpired(killingMs); }, killingMs));

    const double cores = double(treeCpuTicks(program) - ticksBefore) / sysconf(_SC_CLK_TCK) / (measured.elapsed() / 1000.0);
    qInfo("renderers started and killed: %d; the tree used %.2f cores", int(killed), cores);
    // A page's start may take a few of the engine's: a few starts, not the hundreds a second of
    // a pane that tries again at once.
    QVERIFY2(killed <= 20, qPrintable(QString::number(killed)));
    QVERIFY2(cores < 0.3, qPrintable(QString::number(cores)));
    QCOMPARE(process.state(), QProcess::Running);
    killing = false;
    lookUp();
    exitProgram();
}

void TstFaults::homeAndTemporaryFolderStayAsTheyWere()
{
    const QStringList homeBefore = filesUnder(home->path());
    start();
    lookUp();
    // The menu: copy the picture, then its address, as the clipboard tells.
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    const QPoint centre = main.geometry.topLeft() + layout.pane.center();
    const auto chooseInMenu = [&](unsigned long key) {
        x11.click(centre, 3);
        QTest::qWait(300);
        x11.pressKey(main.id, key);
    };
    chooseInMenu(XK_c);
    waitUntil([&] { return decodeQr(clipboard->image()) == expectedQr; }, startTimeout);
    QCOMPARE(decodeQr(clipboard->image()), expectedQr);
    chooseInMenu(XK_a);
    QTRY_VERIFY_WITH_TIMEOUT(clipboard->text().endsWith(expectedQr), startTimeout);
    // A drag of the code out of the pane, dropped on the window's tab bar.
    x11.press(centre);
    const auto released = qScopeGuard([this] { x11.release(); });
    for (int step = 1; step <= 20; ++step) {
        x11.moveTo(centre - QPoint(step * 10, step * 12));
        QTest::qWait(20);
    }
    QCOMPARE(filesUnder(temporary->path()), QStringList());
    x11.release();
    QTest::qWait(300);
    QCOMPARE(filesUnder(temporary->path()), QStringList());
    lookUp();
    exitProgram();
    QCOMPARE(filesUnder(home->path()), homeBefore);
    QCOMPARE(filesUnder(temporary->path()), QStringList());
}

void TstFaults::weakSandboxIsSaidOnce_data()
{
    QTest::addColumn<bool>("sandboxOff");
    QTest::newRow("as started") << false;
    QTest::newRow("QTWEBENGINE_DISABLE_SANDBOX") << true;
}

void TstFaults::weakSandboxIsSaidOnce()
{
    QFETCH(bool, sandboxOff);
    QProcessEnvironment extra;
    if (sandboxOff)
        extra.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    start(extra);
    lookUp();
    lookUp();
    exitProgram();
    // Root can only run the engine unsandboxed, as asked on its command line: no news to it.
    const int expected = sandboxOff && geteuid() != 0 ? 1 : 0;
    const QStringList lines = QString::fromLocal8Bit(errors).split(QLatin1Char('\n'));
    QCOMPARE(lines.filter(QStringLiteral("沙箱")).size(), expected);
}

void TstFaults::sandboxShortfallIsNamed_data()
{
    QTest::addColumn<QByteArray>("rendererNamespace"); // the program's is user:[4026531837]
    QTest::addColumn<QByteArray>("seccomp");
    QTest::addColumn<QString>("said"); // nothing when the sandbox is whole
    const QByteArray own = "user:[4026531837]", theirs = "user:[4026532410]";
    QTest::newRow("whole") << theirs << QByteArray("2") << QString();
    QTest::newRow("no user namespace") << own << QByteArray("2")
                                       << QStringLiteral("系统不允许普通用户建立用户命名空间，只剩系统调用过滤");
    QTest::newRow("no system call filter") << theirs << QByteArray("0") << QStringLiteral("没有系统调用过滤");
    QTest::newRow("strict mode, no filter") << theirs << QByteArray("1") << QStringLiteral("没有系统调用过滤");
    QTest::newRow("neither") << own << QByteArray("0") << QStringLiteral("沙箱已关闭");
}

// What the program says of a renderer, from what /proc tells of it.
void TstFaults::sandboxShortfallIsNamed()
{
    QFETCH(QByteArray, rendererNamespace);
    QFETCH(QByteArray, seccomp);
    QFETCH(QString, said);
    QCOMPARE(RendererSandbox::shortfall("user:[4026531837]", rendererNamespace, seccomp), said);
}

QUELMARIN_TEST_MAIN(TstFaults)
#include "tst_faults.moc"
