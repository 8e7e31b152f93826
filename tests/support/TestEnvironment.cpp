/*
 * Prepares the process that runs the tests and looks at what it and the programs it starts leave
 * behind. startApplication() has to come first: it puts a recording xdg-open on PATH and takes a
 * snapshot of the environment, on which desktopLaunches() and programEnvironment() then rely. The
 * remaining functions read the file system and /proc afresh on each call, so their results are
 * only a picture of that moment.
 */
#include "TestEnvironment.h"

#include "ProcessSetup.h"
#include "StyleManager.h"
#include "identity.h"

#include <QDirIterator>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <unistd.h>

QString testHome()
{
    return QDir::homePath();
}

QStringList rootOnlyArguments()
{
    if (geteuid() != 0)
        return {};
    // Qt WebEngine passes what follows --webEngineArgs on to Chromium, so these go after the
    // program's own arguments.
    return {QStringLiteral("--webEngineArgs"), QStringLiteral("--no-sandbox")};
}

static QTemporaryDir &desktop()
{
    // Created on first use and removed, with its logs, when the process exits normally.
    static QTemporaryDir folder;
    return folder;
}

QList<DesktopLaunch> desktopLaunches()
{
    QList<DesktopLaunch> launches;
    QFile log(desktop().filePath(QStringLiteral("launches")));
    if (!log.open(QIODevice::ReadOnly))
        return launches;
    int n = 0;
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // The handler numbers its environment files from 1 in the order of the log's lines, so the
        // second line belongs to env-2. A file that can't be opened leaves that launch with an
        // empty environment.
        QFile env(desktop().filePath(QStringLiteral("env-%1").arg(++n)));
        QStringList environment;
        if (env.open(QIODevice::ReadOnly))
            environment = QString::fromLocal8Bit(env.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        launches << DesktopLaunch{QString::fromLocal8Bit(line), environment};
    }
    return launches;
}

static QStringList &environmentAtStart()
{
    static QStringList environment;
    return environment;
}

const QStringList &startEnvironment()
{
    // Empty until startApplication() has run.
    return environmentAtStart();
}

std::unique_ptr<QApplication> startApplication(int &argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("FIXTURE_CERT"))
        qFatal("run the tests through tests/private_net.sh");
    if (qEnvironmentVariableIsEmpty("QUELMARIN_PRIVATE_DISPLAY"))
        qFatal("run the tests on a display of their own (tests/x11_session.sh), never on yours");
    // Unset before the snapshot below, so that programs started from it don't get these folders
    // either.
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        qunsetenv(name);
    // A stand-in for the desktop's URL handler, part of the environment the program gets.
    QFile handler(desktop().filePath(QStringLiteral("xdg-open")));
    // The script counts the lines logged so far and adds one: with two launches logged, the third
    // writes env-3. It writes the environment before the log line, so a launch that shows in the
    // log already has its file.
    if (!handler.open(QIODevice::WriteOnly)
        || handler.write("#!/bin/sh\n"
                         "n=$(( $(cat \"$(dirname \"$0\")/launches\" 2>/dev/null | wc -l) + 1 ))\n"
                         "env >\"$(dirname \"$0\")/env-$n\"\n"
                         "echo \"$*\" >>\"$(dirname \"$0\")/launches\"\n") < 0
        || !handler.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        qFatal("cannot write the stand-in URL handler");
    handler.close();
    qputenv("PATH", QFile::encodeName(desktop().path()) + ':' + qgetenv("PATH"));
    environmentAtStart() = QProcessEnvironment::systemEnvironment().toStringList();

    // QApplication keeps a reference to the count and the pointer to the arguments, so both are
    // static and outlive this function. The sandbox switch is added before the count is taken.
    static std::vector<char *> arguments;
    arguments = prepareProcess(argc, argv);
    static char noSandbox[] = "--no-sandbox";
    if (geteuid() == 0)
        arguments.push_back(noSandbox);
    static int count;
    count = int(arguments.size());
    auto app = std::make_unique<QApplication>(count, arguments.data());
    prepareApplication();
    TStyleManager::TrySetStyle(QStringLiteral("Metropolis UI Blue"), false);
    QApplication::setApplicationName(QStringView(core::Title).toString());
    return app;
}

bool trustFixtureIn(const QString &home)
{
    const QString certificates = QStringLiteral("/.pki/nssdb");
    if (!QDir().mkpath(home + certificates))
        return false;
    for (const QString &file : QDir(testHome() + certificates).entryList(QDir::Files)) {
        // QFile::copy() doesn't overwrite, so a home that already holds one of these files makes
        // this return false.
        if (!QFile::copy(testHome() + certificates + QLatin1Char('/') + file, home + certificates + QLatin1Char('/') + file))
            return false;
    }
    return true;
}

QProcessEnvironment programEnvironment(const QString &home, const QString &runtime)
{
    QProcessEnvironment env;
    for (const QString &variable : startEnvironment()) {
        // Splits at the first equals sign only, so A=b=c gives the name A and the value b=c.
        const qsizetype equals = variable.indexOf(QLatin1Char('='));
        env.insert(variable.left(equals), variable.mid(equals + 1));
    }
    // Inserted after the copied variables, so these two replace the values from the start.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return env;
}

QStringList filesUnder(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(dir).relativeFilePath(it.next());
        if (path != QLatin1String(".pki") && !path.startsWith(QLatin1String(".pki/")))
            files << path;
    }
    // Directory order isn't defined; sorting lets a test compare the list with a fixed one.
    files.sort();
    return files;
}

QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    // Each thread has its own children: the engine starts its helpers from a worker thread.
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
        // A thread that has ended since the listing has no file to open and is passed over.
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &child : file.readAll().split(' '))
                if (!child.trimmed().isEmpty())
                    children << child.trimmed().toLongLong();
    }
    return children;
}

QList<qint64> processTree(qint64 root)
{
    QList<qint64> tree{root};
    // The list grows while it is walked: each process appends its children, which get their turn
    // later, until none adds more. The index stays valid when the list reallocates, as an iterator
    // would not.
    for (qsizetype at = 0; at < tree.size(); ++at)
        tree << childrenOf(tree.at(at));
    return tree;
}

qint64 treePssKiB(qint64 root)
{
    qint64 total = 0;
    for (const qint64 pid : processTree(root)) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        // A process that has ended, or whose figures this user may not read, adds nothing to the
        // total.
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                total += line.mid(4).trimmed().split(' ').first().toLongLong();
    }
    return total;
}
