#pragma once

#include "ProcessSetup.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

#include <unistd.h>

// The engine's sandbox refuses to run as root. Only the tests run as root (in CI),
// so only they switch it off, and only then.
inline void allowEngineAsRoot()
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

// A home of the tests' own, so that they can tell what the program writes there.
inline QTemporaryDir &testHome()
{
    static QTemporaryDir home;
    return home;
}

inline void useTestHome()
{
    qputenv("HOME", QFile::encodeName(testHome().path()));
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        qunsetenv(name);
}

// Everything below the folder, relative to it, but for the system's shared NSS
// certificate store that the web engine opens on its own.
inline QStringList filesUnder(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(dir).relativeFilePath(it.next());
        if (path != QLatin1String(".pki") && !path.startsWith(QLatin1String(".pki/")))
            files << path;
    }
    files.sort();
    return files;
}

// The process and all its descendants (the engine's renderer and helpers).
inline QList<qint64> processTree(qint64 root)
{
    QList<qint64> tree{root};
    for (qsizetype at = 0; at < tree.size(); ++at) {
        // Each thread has its own children: the engine starts its helpers from a worker thread.
        const QString tasks = QStringLiteral("/proc/%1/task").arg(tree.at(at));
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &pid : children.readAll().split(' '))
                if (!pid.trimmed().isEmpty())
                    tree << pid.trimmed().toLongLong();
        }
    }
    return tree;
}

// Proportional set size of the process tree, in KiB.
inline qint64 treePssKiB(qint64 root)
{
    qint64 total = 0;
    for (const qint64 pid : processTree(root)) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                total += line.mid(4).trimmed().split(' ').first().toLongLong();
    }
    return total;
}

// Passed to the web engine through the application's arguments: no name resolves, so
// no lookup can leave the machine, and a name in .invalid stands for one that does not exist.
inline std::string resolveNothing = "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1";

#define QUELMARIN_TEST_MAIN(TestClass)                                                             \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        allowEngineAsRoot();                                                                       \
        useTestHome();                                                                             \
        std::vector<char *> appArgv = prepareProcess(argc, argv);                                  \
        appArgv.push_back(resolveNothing.data());                                                  \
        int appArgc = int(appArgv.size());                                                         \
        QApplication app(appArgc, appArgv.data());                                                 \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
